#!/usr/bin/env python3
"""CPython's own `re`, serving the program over stdin/stdout.

The frame layout is the one engines/HelperProtocol.h describes: every frame is a little-endian
u32 length and that many bytes. Texts travel as UTF-8; offsets go back in code points, Python's
own unit, and the program turns them into bytes.
"""
import re
import struct
import sys
from array import array
from itertools import islice

HELLO = b"NIMRA-HELPER 1"
UNSET = 0xFFFFFFFF
GLOBAL, MULTILINE, CASE_SENSITIVE, KEPT_SUBJECT = 1, 2, 4, 8
OK, REFUSED, FAILED, PART = 0, 1, 2, 3
CODE_POINTS = 1
# Matches per part of an answer: the program lists a part's matches while the next are found.
PART_MATCHES = 1 << 15


def read_exact(stream, n):
    data = stream.read(n)
    if data is None or len(data) != n:
        raise EOFError
    return data


def read_frame(stream):
    (n,) = struct.unpack("<I", read_exact(stream, 4))
    return read_exact(stream, n)


def write_frame(stream, *parts):
    stream.write(struct.pack("<I", sum(len(p) for p in parts)))
    for p in parts:
        stream.write(p)
    stream.flush()


def parse_request(body):
    op, flags = body[0:1], body[1]
    pos, fields = 2, []
    for _ in range(3):
        (n,) = struct.unpack_from("<I", body, pos)
        pos += 4
        fields.append(bytes(body[pos:pos + n]))
        pos += n
    return op, flags, fields


def text_field(data):
    return struct.pack("<I", len(data)) + data


def search(pattern, text, flags, send_part):
    matches = pattern.finditer(text) if flags & GLOBAL else filter(None, [pattern.search(text)])
    out = array("I")
    count = 0
    if pattern.groups == 0:
        # A part at a time, so that the loop over the matches takes no extra step per match.
        while True:
            for m in islice(matches, PART_MATCHES):
                out.extend(m.span())
            if len(out) < 2 * PART_MATCHES:
                break
            send_part(bytes([PART, CODE_POINTS]) + struct.pack("<II", 0, PART_MATCHES), little_endian(out))
            out = array("I")
        count = len(out) // 2
    else:
        for m in matches:
            for a, b in m.regs:
                out.append(UNSET if a < 0 else a)
                out.append(UNSET if b < 0 else b)
            count += 1
    names = [b""] * (pattern.groups + 1)
    for name, index in pattern.groupindex.items():
        names[index] = name.encode("utf-8")
    head = bytes([OK, CODE_POINTS]) + struct.pack("<I", pattern.groups) + b"".join(text_field(n) for n in names[1:])
    return head + struct.pack("<I", count), little_endian(out)


def little_endian(offsets):
    if sys.byteorder != "little":
        offsets.byteswap()
    return offsets.tobytes()


def serve(stdin, stdout, handle):
    """Answers requests until stdin ends; handle(body, send_part) gives an answer's parts."""
    write_frame(stdout, HELLO)
    while True:
        try:
            body = read_frame(stdin)
        except EOFError:
            return
        write_frame(stdout, *handle(body, lambda *part: write_frame(stdout, *part)))


# The subject of the last request that carried one, decoded: a request with KEPT_SUBJECT means
# it again, and is spared sending and decoding megabytes.
kept = [None]


def handle(body, send_part):
    op, flags, (expression, subject, replacement) = parse_request(body)
    try:
        # Kept before the expression is looked at: a refused expression still leaves it held.
        if not flags & KEPT_SUBJECT:
            kept[0] = None
            kept[0] = subject.decode("utf-8")
        text = kept[0]
        if text is None:
            return (bytes([FAILED]), text_field(b"no subject kept"))
        re_flags = (re.MULTILINE if flags & MULTILINE else 0) | (0 if flags & CASE_SENSITIVE else re.IGNORECASE)
        pattern = re.compile(expression.decode("utf-8"), re_flags)
        if op == b"S":
            return search(pattern, text, flags, send_part)
        result = pattern.sub(replacement.decode("utf-8"), text, count=0 if flags & GLOBAL else 1)
        return (bytes([OK]), text_field(result.encode("utf-8")))
    except (re.error, IndexError, UnicodeError) as e:
        return (bytes([REFUSED]), text_field(str(e).encode("utf-8", "replace")))
    except (MemoryError, RecursionError, OverflowError) as e:
        return (bytes([FAILED]), text_field(("%s: %s" % (type(e).__name__, e)).encode("utf-8", "replace")))


if __name__ == "__main__":
    serve(sys.stdin.buffer, sys.stdout.buffer, handle)
