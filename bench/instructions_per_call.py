#!/usr/bin/env python3
"""Instructions per call of functions of a benchmark run, counted by callgrind.

    bench/instructions_per_call.py BENCH FILTER FUNCTION [FUNCTION...]

runs BENCH (the benchmarks' program) under valgrind's callgrind with
--benchmark_filter=FILTER and prints, for each FUNCTION (the start of its demangled
name, e.g. "quillon::LookupValue("), its calls and its inclusive instructions per call;
and, with --sqlite, how many of those went to SQLite's interface functions (sqlite3_*)
called from outside SQLite, so that the rest is the caller's own work. The cases mark
what they measure with out-of-line functions (LibraryPass, FloorPass, RawLookup).
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile


def parse(path):
    """Edges (caller, callee) -> [calls, inclusive cost], from an uncompressed callgrind file."""
    edges = collections.defaultdict(lambda: [0, 0])
    caller = callee = None
    pending = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("fn="):
                caller = line[3:]
            elif line.startswith("cfn="):
                callee = line[4:]
            elif line.startswith("calls="):
                pending = int(line[6:].split()[0])
            elif pending is not None and line and (line[0].isdigit() or line[0] in "+-*"):
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                edge = edges[(caller, callee)]
                edge[0] += pending
                edge[1] += cost
                pending = None
    return edges


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("filter")
    parser.add_argument("functions", nargs="+")
    parser.add_argument("--sqlite", action="store_true")
    parser.add_argument("--min-time", default="0.05")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--compress-strings=no", "--compress-pos=no",
             "--callgrind-out-file=" + out, args.bench, "--benchmark_filter=" + args.filter,
             "--benchmark_min_time=" + args.min_time],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        edges = parse(out)
    for name in args.functions:
        calls = sum(c for (_, callee), (c, _) in edges.items() if callee and callee.startswith(name))
        cost = sum(i for (caller, callee), (_, i) in edges.items()
                   if callee and callee.startswith(name) and not (caller or "").startswith(name))
        if calls == 0:
            print(f"{name}: not called", file=sys.stderr)
            sys.exit(1)
        line = f"{name} calls={calls} instructions/call={cost / calls:.0f}"
        if args.sqlite:
            sqlite = sum(i for (caller, callee), (_, i) in edges.items()
                         if callee and callee.startswith("sqlite3_") and caller and not caller.startswith("sqlite3")
                         and "sqlite" not in caller.split("(")[0].lower().replace("quillon::db::sqlite", ""))
            line += f" (sqlite3 interface, whole run: {sqlite})"
        print(line)


if __name__ == "__main__":
    main()
