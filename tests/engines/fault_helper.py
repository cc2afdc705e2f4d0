"""A helper that misbehaves on request, speaking the real protocol otherwise.

Run as: python3 fault_helper.py <folder of nimra_python.py>. The expression picks the fault:
crash (dies by SIGSEGV), hang (never answers), flood (endless bytes), overrun (a valid answer
followed by more bytes), garbage (a frame that is not an answer), hog (allocates far beyond the
memory cap), parts (endless parts of an answer, each valid), parthang (one part, then never
the rest); any other expression gets an answer with no matches.
"""
import os
import signal
import sys
import time

sys.path.insert(0, sys.argv[1])
import nimra_python as helper  # noqa: E402


def handle(body, send_part):
    _, _, (expression, _, _) = helper.parse_request(body)
    out = sys.stdout.buffer
    if expression == b"crash":
        os.kill(os.getpid(), signal.SIGSEGV)
    if expression == b"hang":
        time.sleep(3600)
    if expression == b"flood":
        while True:
            out.write(b"\x7f" * 65536)
    if expression == b"overrun":
        answer = bytes([0, 0]) + b"\x00\x00\x00\x00" * 2
        out.write(len(answer).to_bytes(4, "little") + answer + b"trailing")
        out.flush()
        time.sleep(3600)
    if expression in (b"parts", b"parthang"):
        part = bytes([3, 0]) + (0).to_bytes(4, "little") + (1).to_bytes(4, "little") + bytes(8)
        while True:
            helper.write_frame(out, part)
            if expression == b"parthang":
                time.sleep(3600)
    if expression == b"garbage":
        return (b"\x00\x05",)
    if expression == b"hog":
        block = bytearray(1 << 30)
        return (bytes([0]), helper.text_field(bytes(len(block) & 1)))
    return (bytes([0, 0]), b"\x00\x00\x00\x00", b"\x00\x00\x00\x00")


helper.serve(sys.stdin.buffer, sys.stdout.buffer, handle)
