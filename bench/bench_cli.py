#!/usr/bin/env python3
"""nimra-re against ripgrep: `match -g -o` beside `rg -o` on the 10 MiB corpus, and the peak memory
of `-o` and `--count` over a 2 GiB file.

    python3 bench/bench_cli.py --nimra-re build/cli/nimra-re --corpus bench/corpus [--rounds 5]
        [--big /tmp/nimra-2g.txt] [--no-big]

Rounds of the two programs are interleaved and the medians compared; output goes to a pipe read
to its end (what `| wc -l` does), so writing costs what it costs in a shell. ripgrep's \\w is
Unicode while the program's dialect reads \\w as ASCII, as JavaScript does: the \\w+ case is also
run against `rg -o '(?-u)\\w+'`, which finds the same matches.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

CASES = [
    # name, nimra-re arguments, rg arguments
    ("date", ["-g", "-o", r"(\d{4})-(\d{2})-(\d{2})"], ["-o", r"(\d{4})-(\d{2})-(\d{2})"]),
    ("e-mail", ["-g", "-o", r"(\w+)@(\w+)\.com"], ["-o", r"(\w+)@(\w+)\.com"]),
    ("5-word alternation /i", ["-g", "-i", "-o", "alpha|river|storm|garden|silver"],
     ["-o", "-i", "alpha|river|storm|garden|silver"]),
    (r"\w+", ["-g", "-o", r"\w+"], ["-o", r"\w+"]),
    (r"\w+ (rg ASCII \w)", ["-g", "-o", r"\w+"], ["-o", r"(?-u)\w+"]),
]


def timed(argv):
    """Wall time, processor time (user and system) and lines written."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = 0
    for block in iter(lambda: proc.stdout.read(1 << 20), b""):
        lines += block.count(b"\n")
    proc.wait()
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, lines


def peak_rss_kib(argv):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=False)
    return int(out.stderr.strip().splitlines()[-1])


def make_big(path, source, size):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    with open(source, "rb") as f:
        block = f.read()
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(block)
            written += len(block)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nimra-re", default="build/cli/nimra-re")
    ap.add_argument("--corpus", default="bench/corpus")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--big", default="/tmp/nimra-bench-2g.txt")
    ap.add_argument("--no-big", action="store_true")
    args = ap.parse_args()
    corpus = os.path.join(args.corpus, "corpus-10m.txt")
    rg = "rg"

    print(f"nimra-re match -o against rg -o, {corpus}, median of {args.rounds} rounds")
    print("wall time, and processor time (user + system), which a busy machine disturbs less")
    print(f"{'case':28} {'nimra-re':>10} {'rg':>10} {'ratio':>7}   {'cpu ours':>9} {'cpu rg':>9} {'ratio':>7} "
          f"{'lines':>18}")
    for name, ours, theirs in CASES:
        a, b, ca, cb = [], [], [], []
        for _ in range(args.rounds):
            t, c, ours_lines = timed([args.nimra_re, "match"] + ours[:-1] + ["--", ours[-1], corpus])
            a.append(t)
            ca.append(c)
            t, c, their_lines = timed([rg, "--no-config"] + theirs[:-1] + ["--", theirs[-1], corpus])
            b.append(t)
            cb.append(c)
        ma, mb = statistics.median(a), statistics.median(b)
        mca, mcb = statistics.median(ca), statistics.median(cb)
        print(f"{name:28} {ma * 1000:8.1f}ms {mb * 1000:8.1f}ms {ma / mb:6.2f}x   {mca * 1000:7.1f}ms "
              f"{mcb * 1000:7.1f}ms {mca / max(mcb, 1e-6):6.2f}x {ours_lines:>8}/{their_lines:<8}")

    if args.no_big:
        return
    make_big(args.big, corpus, 2 << 30)
    size = os.path.getsize(args.big)
    print(f"\npeak memory over {size / (1 << 30):.2f} GiB ({args.big})")
    for name, argv in (("-o date", ["match", "-g", "-o", r"\d{4}-\d{2}-\d{2}"]),
                       ("--count \\w+", ["match", "-g", "--count", r"\w+"]),
                       ("-o \\w+", ["match", "-g", "-o", r"\w+"])):
        start = time.perf_counter()
        kib = peak_rss_kib([args.nimra_re] + argv + [args.big])
        print(f"  nimra-re {name:14} {kib / 1024:8.1f} MiB  ({time.perf_counter() - start:.1f} s)")
    rg_kib = peak_rss_kib([rg, "-o", r"\d{4}-\d{2}-\d{2}", args.big])
    print(f"  rg -o date      {rg_kib / 1024:8.1f} MiB")


if __name__ == "__main__":
    sys.exit(main())
