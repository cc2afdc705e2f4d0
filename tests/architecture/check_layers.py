#!/usr/bin/env python3
"""Checks that every folder of the program includes only the folders below it.

The rooms and who may use whom are drawn in the README ("Who may use whom"); this keeps the
drawing true. A folder may include itself and the folders listed for it; the plain rooms may
not include Qt at all. A folder that is not listed here fails, so a new room must say where it
stands. Prints one line per fault and exits 1 when there is any.
"""
import os
import re
import sys

CORE = ["text", "expression", "dialect", "regex", "trace"]
ALLOWED = {
    "text": set(),
    "expression": {"text"},
    "dialect": {"text", "expression"},
    "regex": {"text", "expression", "dialect"},
    "trace": {"text", "expression", "dialect", "regex", "engines"},
    "engines": {"text", "expression", "dialect", "regex"},
    "codegen": set(),
    "platform": {"text"},
    "web": {"platform", "text"},
    "json": {"platform", "text"},
    "library": set(CORE) | {"engines", "platform"},
    "cli": set(CORE) | {"engines", "codegen", "library", "platform"},
    "update": {"platform", "web", "json", "text"},
    "ui": set(CORE) | {"engines", "codegen", "platform"},
    "runs": set(CORE) | {"engines", "codegen", "platform", "ui", "library"},
    "debugger": set(CORE) | {"engines", "codegen", "platform", "ui", "runs", "library"},
    "app": set(CORE) | {"engines", "codegen", "platform", "ui", "runs", "debugger", "update", "library"},
}
# Plain C++: no Qt header of any kind. codegen's window files are the one exception of their room.
NO_QT = set(CORE) | {"engines", "library"}
NO_QT_FILES = {"codegen/CodeTemplates.h", "codegen/CodeTemplates.cpp", "codegen/Snippet.h", "codegen/Snippet.cpp"}
NOT_PROGRAM = {"tests", "bench", "fuzz", "build", "cmake", "packaging", "scripts", ".git", ".ci"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def main(root):
    faults = []
    folders = sorted(d for d in os.listdir(root)
                     if os.path.isdir(os.path.join(root, d)) and d not in NOT_PROGRAM
                     and not d.startswith(("build", ".")))
    for folder in folders:
        sources = []
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            sources += [os.path.join(dirpath, f) for f in files if f.endswith((".h", ".cpp"))]
        if not sources:
            continue
        if folder not in ALLOWED:
            faults.append(f"{folder}/: a room the layering does not know; add it to {__file__}")
            continue
        for path in sorted(sources):
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    bracket, target = m.groups()
                    if bracket == "<":
                        if (folder in NO_QT or rel in NO_QT_FILES) and re.match(r"Q|Qt|Qsci", target):
                            faults.append(f"{rel}:{number}: plain C++ room includes Qt: <{target}>")
                        continue
                    if "/" not in target:
                        continue  # beside the includer
                    room = target.split("/")[0]
                    if room == folder or room not in ALLOWED:
                        continue
                    if room not in ALLOWED[folder]:
                        faults.append(f"{rel}:{number}: {folder}/ may not include {target}")
    for fault in faults:
        print(fault)
    print(f"{len(folders)} folders checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
