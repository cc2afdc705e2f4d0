"""Runs every case of the differential table with CPython's own `re`, in one process.

Input on stdin: a JSON list of {"e": expression, "s": subject, "g", "m", "cs": options,
"r": replacement or null}. Output: one string per case in the form the test compares,
"!" for a refused expression, "=text" for a replace, otherwise matches joined by ";", each
its groups' "start-end" (code points) joined by ",", "-" for an unset group.
"""
import json
import re
import sys
import warnings

warnings.simplefilter("ignore")


def run(c):
    flags = (re.MULTILINE if c["m"] else 0) | (0 if c["cs"] else re.IGNORECASE)
    try:
        p = re.compile(c["e"], flags)
        if c["r"] is not None:
            return "=" + p.sub(c["r"], c["s"], count=0 if c["g"] else 1)
        ms = p.finditer(c["s"]) if c["g"] else [m for m in [p.search(c["s"])] if m]
        return ";".join(",".join("-" if a < 0 else "%d-%d" % (a, b) for a, b in m.regs) for m in ms)
    except (re.error, IndexError):
        return "!"


json.dump([run(c) for c in json.load(sys.stdin)], sys.stdout)
