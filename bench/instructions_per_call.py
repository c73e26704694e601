#!/usr/bin/env python3
"""Instructions per call of a function of a benchmark run, counted by callgrind.

    bench/instructions_per_call.py BENCH FILTER FUNCTION [--min-time SECONDS]

runs BENCH (the benchmarks' program) under valgrind's callgrind with
--benchmark_filter=FILTER, counting only inside FUNCTION (the start of its demangled
name, e.g. "quillon::LookupValue(", or an out-of-line function a case marks what it
measures with: LibraryPass, FloorPass, RawLookup, LookupsInCall), and prints its calls,
its instructions per call, and how they split between SQLite (its interface functions,
sqlite3_*, called from outside SQLite, with all they call: the collation and functions
the library registers among them) and the rest: the caller's own work.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile


def parse(path):
    """Edges (caller, callee) -> [calls, inclusive cost], and the total, of an uncompressed callgrind file."""
    edges = collections.defaultdict(lambda: [0, 0])
    total = 0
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
            elif line.startswith("summary:"):
                total = int(line.split()[1])
            elif pending is not None and line and (line[0].isdigit() or line[0] in "+-*"):
                parts = line.split()
                edge = edges[(caller, callee)]
                edge[0] += pending
                edge[1] += int(parts[1]) if len(parts) > 1 else 0
                pending = None
    return edges, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("filter")
    parser.add_argument("function")
    parser.add_argument("--min-time", default="1")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--compress-strings=no", "--compress-pos=no",
             "--collect-atstart=no", "--toggle-collect=" + args.function + "*",
             "--callgrind-out-file=" + out, args.bench, "--benchmark_filter=" + args.filter,
             "--benchmark_min_time=" + args.min_time],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        edges, total = parse(out)
    calls = sum(c for (caller, callee), (c, _) in edges.items()
                if callee and callee.startswith(args.function) and not (caller or "").startswith(args.function))
    if calls == 0:
        print(f"{args.function}: not called", file=sys.stderr)
        sys.exit(1)
    sqlite = sum(i for (caller, callee), (_, i) in edges.items()
                 if callee and callee.startswith("sqlite3_") and caller and not caller.startswith(("sqlite3", "0x")))
    print(f"{args.function} calls={calls} instructions/call={total / calls:.0f} "
          f"sqlite={sqlite / calls:.0f} own={(total - sqlite) / calls:.0f}")


if __name__ == "__main__":
    main()
