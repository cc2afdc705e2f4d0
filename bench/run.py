#!/usr/bin/env python3
"""Runs every benchmark case beside its peers, rounds interleaved, and prints medians and ratios.

Called by bench/run.sh after the build and the corpus; see README.md, "Benchmarks".
Every command runs under /usr/bin/time -v for its peak memory; the output of a peer always goes
through a pipe (wc or our own reader), never to /dev/null.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PATTERNS = [
    # name, pattern, ignore case
    ("\\w+", r"\w+", False),
    ("\\b\\w+ing\\b", r"\b\w+ing\b", False),
    ("email groups", r"(\w+)@(\w+)\.com", False),
    ("date groups", r"(\d{4})-(\d{2})-(\d{2})", False),
    ("5-word alternation /i", r"alpha|river|storm|garden|silver", True),
    ("literal", r"Nimra", False),
]

PY_FINDITER = ("import re,sys\n"
               "s=open(sys.argv[1],encoding='utf-8').read()\n"
               "f=re.ASCII|(re.I if sys.argv[3]=='i' else 0)\n"
               "print(sum(1 for _ in re.finditer(sys.argv[2],s,f)))")
PY_SUB = ("import re,sys\n"
          "s=open(sys.argv[1],encoding='utf-8').read()\n"
          "sys.stdout.write(re.sub(r'\\w+',r'[\\g<0>]',s,flags=re.ASCII))")
NODE_MATCHALL = ("const fs=require('fs');const [,f,p,i]=process.argv;"
                 "const s=fs.readFileSync(f,'utf8');let n=0;"
                 "for(const _ of s.matchAll(new RegExp(p,i==='i'?'gi':'g')))n++;console.log(n)")


def timed(argv, env=None, shell=False):
    """Runs one command; returns (wall ms, peak RSS MiB, stdout)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        cmd = ["/usr/bin/time", "-v", "-o", tf.name] + (["sh", "-c", argv] if shell else argv)
        t0 = time.perf_counter()
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        wall = (time.perf_counter() - t0) * 1000
        rss = None
        for line in open(tf.name):
            if "Maximum resident set size" in line:
                rss = int(line.split(":")[1]) / 1024
        if out.returncode != 0:
            raise RuntimeError("failed (%d): %s\n%s" % (out.returncode, argv, out.stderr.decode(errors="replace")))
        return wall, rss, out.stdout.decode("utf-8", errors="replace").strip()


class Case:
    def __init__(self, name):
        self.name = name
        self.commands = []  # (label, function returning dict of metrics)
        self.samples = {}   # label -> list of dicts

    def add(self, label, fn):
        self.commands.append((label, fn))
        self.samples[label] = []


def engine_cases(b, corpus):
    cases = []
    text = os.path.join(corpus, "corpus-10m.txt")
    for name, pattern, icase in PATTERNS:
        c = Case("engine find-all %s, 10 MiB" % name)
        flag = "i" if icase else "c"
        q = shlex.quote(pattern)

        def ours(which, pattern=pattern, flag=flag):
            wall, rss, out = timed([os.path.join(b, "bench_findall"), which, pattern, flag, text])
            count, ms = out.split()
            return {"ms": wall, "search_ms": float(ms), "rss": rss, "count": int(count)}

        def pipe(cmd):
            def run():
                wall, rss, out = timed(cmd, shell=True)
                return {"ms": wall, "rss": rss, "count": int(out.split()[0])}
            return run

        # Bound now: the loop defines a new `ours` for every pattern.
        c.add("RegexObject (process)", lambda f=ours: f("ours"))
        c.add("bare PCRE2-JIT (process)", lambda f=ours: f("pcre2"))
        c.add("rg -o", pipe("rg -o --no-unicode %s -e %s %s | wc -l" % ("-i" if icase else "", q, text)))
        c.add("grep -oP", pipe("LC_ALL=C.UTF-8 grep -oP %s -e %s %s | wc -l" % ("-i" if icase else "", q, text)))
        c.add("python re.finditer", pipe("python3 -c %s %s %s %s" % (shlex.quote(PY_FINDITER), text, q, flag)))
        c.add("node matchAll", pipe("node -e %s %s %s %s" % (shlex.quote(NODE_MATCHALL), text, q, flag)))
        cases.append(c)
    return cases


def window_cases(b, corpus, env):
    text = os.path.join(corpus, "corpus-10m.txt")
    cases = []

    def window(*args, run_env=None):
        def run():
            wall, rss, out = timed([os.path.join(b, "bench_window")] + list(args), env=dict(env, **(run_env or {})))
            m = json.loads(out.splitlines()[-1])
            return {"ms": m["click_to_status_ms"], "idle_ms": m["click_to_idle_ms"], "pause_ms": m["max_pause_ms"],
                    "above_idle": m["above_idle_mib"], "rss": rss, "count": m["rows"] or m["replaced_bytes"]}
        return run

    def pipe(cmd):
        def run():
            wall, rss, out = timed(cmd, shell=True)
            return {"ms": wall, "rss": rss, "count": int(out.split()[0])}
        return run

    # The window's start state ignores case (忽略大小 unchecked); the alternation is the run
    # where that matters, and its peer is told so.
    for name, pattern, rg_flags in ((r"\w+", r"\w+", ""), ("date", r"(\d{4})-(\d{2})-(\d{2})", ""),
                                    ("email", r"(\w+)@(\w+)\.com", ""),
                                    ("5-word alternation /i", "alpha|river|storm|garden|silver", "-i ")):
        c = Case("match run %s, 10 MiB, 全局模式 (click to finished status)" % name)
        c.add("window offscreen", window("match", text, pattern))
        if name != r"\w+":
            c.add("window, clicked as the text went in", window("match", text, pattern,
                                                                run_env={"NIMRA_BENCH_NO_PAUSE": "1"}))
        c.add("rg -o", pipe("rg -o %s--no-unicode -e %s %s | wc -l" % (rg_flags, shlex.quote(pattern), text)))
        if name == r"\w+":
            c.add("python re.findall", pipe("python3 -c %s %s" % (shlex.quote(
                "import re,sys\nprint(len(re.findall(r'\\w+',open(sys.argv[1],encoding='utf-8').read(),re.ASCII)))"),
                text)))
        cases.append(c)

    # One huge line: a replace whose result is a single line of about 50 MB, and pasted lines
    # of 2 and 10 MiB. The figure that counts is the longest pause of the window.
    small = os.path.join(corpus, "corpus-280k.txt")
    with open(os.path.join(corpus, "corpus-1m.txt"), "rb") as f:
        head = f.read(280 * 1024)
    with open(small, "wb") as f:
        f.write(head[:head.rfind(b"\n") + 1])
    c = Case("replace run [^x]{1,3} -> 500 x, 280 KiB: one ~50 MB line (longest pause)")
    c.add("window offscreen", window("replace", small, "[^x]{1,3}", "x" * 500))
    c.add("python re.sub", pipe("python3 -c %s %s | wc -c" % (shlex.quote(
        "import re,sys\nsys.stdout.write(re.sub(r'[^x]{1,3}','x'*500,open(sys.argv[1],encoding='utf-8').read()))"), small)))
    cases.append(c)
    for mib in (2, 10):
        line = os.path.join(corpus, "line-%dm.txt" % mib)
        if not os.path.exists(line):
            with open(os.path.join(corpus, "corpus-10m.txt"), "rb") as f:
                data = f.read(mib << 20)
            with open(line, "wb") as f:
                f.write(data.replace(b"\r", b" ").replace(b"\n", b" "))
        c = Case("paste one %d MiB line into the source (key press to painted)" % mib)
        c.add("window offscreen", window("paste", line))
        c.add("cp", pipe("cp %s /dev/null && wc -c < %s" % (line, line)))
        cases.append(c)

    c = Case("replace run \\w+ -> [$&], 10 MiB (click to finished status)")
    c.add("window offscreen", window("replace", text, r"\w+", "[$&]"))
    c.add("sed -E", pipe("LC_ALL=C sed -E 's/[[:alnum:]_]+/[&]/g' %s | wc -c" % text))
    c.add("python re.sub", pipe("python3 -c %s %s | wc -c" % (shlex.quote(PY_SUB), text)))
    cases.append(c)
    return cases


def program_cases(b, corpus, env):
    big = os.path.join(corpus, "corpus-50m.gbk")
    cases = []

    def startup(source):
        def run():
            with tempfile.TemporaryDirectory() as home:
                folder = os.path.join(home, "ReStr")
                if source:
                    os.makedirs(folder)
                    shutil.copyfile(source, os.path.join(folder, "ReStd.ini"))
                    inode = os.stat(os.path.join(folder, "ReStd.ini")).st_ino
                e = dict(env, XDG_CONFIG_HOME=home, NIMRA_BENCH_SPAWN_NS=str(time.time_ns()))
                wall, rss, out = timed([os.path.join(b, "bench_startup")], env=e)
                m = json.loads(out.splitlines()[-1])
                same = True
                if source:
                    with open(source, "rb") as a, open(os.path.join(folder, "ReStd.ini"), "rb") as s:
                        same = a.read() == s.read()
                    # The program writes a new file and renames it over the old one.
                    same = same and os.stat(os.path.join(folder, "ReStd.ini")).st_ino != inode
                # With a source the case compares the save with cp; without, it is the start-up.
                return {"ms": m["save_ms"] if source else m["spawn_to_first_paint_ms"],
                        "first_paint_ms": m["spawn_to_first_paint_ms"], "load_ms": m["create_window_ms"],
                        "save_ms": m["save_ms"], "rss": rss, "count": m["source_utf8_bytes"], "roundtrip": same}
        return run

    def cp():
        with tempfile.TemporaryDirectory() as d:
            wall, rss, _ = timed(["cp", big, os.path.join(d, "copy")])
            return {"ms": wall, "rss": rss, "count": os.path.getsize(big)}

    c = Case("50 MiB source: load at start-up, save at shut-down (median ms = save)")
    c.add("program", startup(big))
    c.add("cp", cp)
    cases.append(c)
    c = Case("start-up to first paint, off line, empty state")
    c.add("program", startup(None))
    cases.append(c)
    return cases


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def print_case(c):
    print("\n## %s" % c.name)
    ours_label = c.commands[0][0]
    ours = med([s["ms"] for s in c.samples[ours_label]])
    print("| %-34s | %10s | %8s | %10s | %12s | %s" % ("who", "median ms", "ours/x", "peak MiB", "count", "extra (medians)"))
    for label, _ in c.commands:
        ss = c.samples[label]
        if not ss:
            continue
        m = med([s["ms"] for s in ss])
        spread = (min(s["ms"] for s in ss), max(s["ms"] for s in ss))
        extra = []
        for key in ("search_ms", "idle_ms", "pause_ms", "above_idle", "first_paint_ms", "load_ms", "save_ms"):
            if key in ss[0]:
                extra.append("%s %.1f" % (key, med([s[key] for s in ss])))
        if "roundtrip" in ss[0]:
            extra.append("bytes identical" if all(s["roundtrip"] for s in ss) else "BYTES DIFFER")
        extra.append("range %.0f-%.0f" % spread)
        ratio = "" if label == ours_label else "%.2f" % (ours / m if m else float("nan"))
        counts = sorted(set(s["count"] for s in ss))
        print("| %-34s | %10.1f | %8s | %10.1f | %12s | %s" % (label, m, ratio, med([s["rss"] for s in ss]),
                                                                ",".join(map(str, counts)), "; ".join(extra)))


def run_gbench(b, corpus, rounds):
    # Many short repetitions, interleaved: a loop's own cost is best seen in its fastest
    # repetition (a stall of the machine only ever adds), its median is beside it.
    out = subprocess.run([os.path.join(b, "bench_regex"), "--benchmark_repetitions=%d" % max(3 * rounds, 10),
                          "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
                         env=dict(os.environ, NIMRA_BENCH_CORPUS=os.path.join(corpus, "corpus-10m.txt")),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    data = json.loads(out.stdout)
    times = {}
    for bm in data["benchmarks"]:
        if bm.get("run_type") == "iteration":
            times.setdefault(bm["run_name"], []).append((bm["real_time"], bm["cpu_time"]))
    print("\n## RegexObject loop vs bare PCRE2-JIT loop, in process (Google Benchmark, interleaved)")
    print("| %-22s | %12s | %12s | %12s | %12s | %9s | %9s | %12s | %12s | %9s |" % (
        "pattern", "ours real ms", "bare real ms", "ours cpu ms", "bare cpu ms", "real x", "cpu x",
        "ours min ms", "bare min ms", "min x"))
    for name in ("word", "ing", "email", "date", "alternation_i", "literal"):
        o = times.get("RegexObject/%s/real_time" % name)
        p = times.get("BarePcre2/%s/real_time" % name)
        if o and p:
            om, pm = [med([t[0] for t in o]), med([t[1] for t in o])], [med([t[0] for t in p]), med([t[1] for t in p])]
            omin, pmin = min(t[0] for t in o), min(t[0] for t in p)
            print("| %-22s | %12.2f | %12.2f | %12.2f | %12.2f | %9.2f | %9.2f | %12.2f | %12.2f | %9.2f |" % (
                name, om[0], pm[0], om[1], pm[1], om[0] / pm[0], om[1] / pm[1], omin, pmin, omin / pmin))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", default="", help="comma-separated: engine,window,program,gbench,model,highlight,stalls,typing,live")
    args = parser.parse_args()
    b = os.path.join(args.build, "bench")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="nimra-bench-runtime-"))
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    only = set(filter(None, args.only.split(",")))
    cases = []
    if not only or "engine" in only:
        cases += engine_cases(b, args.corpus)
    if not only or "window" in only:
        cases += window_cases(b, args.corpus, env)
    if not only or "program" in only:
        cases += program_cases(b, args.corpus, env)

    print("machine: %s, %d cores, load average %s" % (os.uname().machine, os.cpu_count(),
                                                     " ".join("%.2f" % x for x in os.getloadavg())))
    for r in range(args.rounds):
        for c in cases:
            for k in range(len(c.commands)):
                label, fn = c.commands[(k + r) % len(c.commands)]
                c.samples[label].append(fn())
        print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)
    print("rounds: %d, interleaved; load average after: %s" % (
        args.rounds, " ".join("%.2f" % x for x in os.getloadavg())))
    for c in cases:
        print_case(c)
    if not only or "gbench" in only:
        run_gbench(b, args.corpus, args.rounds)
    model = os.path.join(b, "bench_expressionmodel")
    if os.path.exists(model) and (not only or "model" in only):
        print("\n## expression model: read and describe, facts, beside pcre2_compile (bench_expressionmodel)")
        subprocess.run([model, "--benchmark_repetitions=%d" % max(args.rounds, 3),
                        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"],
                       check=False)
    highlight = os.path.join(b, "bench_highlight")
    if os.path.exists(highlight) and (not only or "highlight" in only):
        print("\n## highlighting (bench_highlight)")
        subprocess.run([highlight], env=env, check=False)
    stalls = os.path.join(b, "bench_stalls")
    if os.path.exists(stalls) and (not only or "stalls" in only):
        print("\n## the machine's own stalls: longest unit of a busy loop that cannot take long (bench_stalls)")
        print("Every longest-pause figure above and below includes what this machine does to a busy thread.")
        subprocess.run([stalls, "15"], check=False)
    typing = os.path.join(b, "bench_typing")
    if os.path.exists(typing) and (not only or "typing" in only):
        print("\n## typing in a 10,000-character expression (bench_typing; peer: the bare editor)")
        subprocess.run([typing], env=env, check=False)
    live = os.path.join(b, "bench_live")
    if os.path.exists(live) and (not only or "live" in only):
        print("\n## live matching (bench_live): live keystroke 1 MB, live typing 10 MB, live memory")
        for case, text in (("keystroke", "corpus-1m.txt"), ("typing", "corpus-10m.txt"), ("memory", "corpus-1m.txt")):
            subprocess.run([live, case, os.path.join(args.corpus, text)], env=env, check=False)


if __name__ == "__main__":
    main()
