#!/usr/bin/env python3
"""What one call sends to PostgreSQL, counted from outside the library.

    bench/run-with-postgres build python3 bench/pg_round_trips.py build     (make bench-pg-round-trips)

bench/run-with-postgres starts the server and names it in QUILLON_BENCH_POSTGRES. For
each PostgreSQL case this runs build/quillon_bench twice, with a fixed number of
iterations (QUILLON_BENCH_PG_ITERATIONS, 100 and then 200), under
`strace -f -c -e trace=sendto`, while the server logs every statement it runs
(log_statement = all for the benchmarks' role). Whatever a run does besides its
iterations (making its database, connecting, preparing) is the same in both runs, so
the difference between them over the 100 extra calls is what one call sends:

  round trips        the bench process's sendto calls: libpq sends each request (a
                     statement's bind and execute, a BEGIN) in one and waits for the answer
  server statements  the statements the server's log shows it ran
  library statements db::ThreadStatementCount over the case's calls (its db_visits
                     counter), beside the embedded database's for the same call

and the statements of one call are listed, as the server received them. Needs strace.
"""

import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FEWER, MORE = 100, 200

# (PostgreSQL case, the embedded database's case for the same call or None, list the statements)
# The replacement's library statements are the amendment's; what the server ran in each
# call also holds the case's own look-up of the owner's open link before it (one
# statement), and the amendment's transaction (BEGIN, COMMIT), which the library's
# count leaves out.
CASES = [
    ("BM_PG_LookupValue", None, False),
    ("BM_PG_RawLookup", None, False),
    ("BM_PG_ExecuteSql_DateText", None, False),
    ("BM_PG_RawDateUpdate", None, False),
    ("BM_PG_InsertReturningIdentity", None, False),
    ("BM_PG_RawInsertReturning", None, False),
    ("BM_PG_BuildAddress_Dictionaries/3", "BM_BuildAddress_Dictionaries/3", True),
    ("BM_PG_BuildAddress_RawFloor/3", None, False),
    ("BM_PG_BuildAddress_Database/3", "BM_BuildAddress_Database/3", True),
    ("BM_PG_AmmendLocationReplace", "BM_AmmendLocationReplace", True),
]

# A statement the server ran, as log_statement = all writes it: "execute NAME: SQL" for a
# prepared statement, "statement: SQL" for a simple query.
LOGGED = re.compile(r"LOG:  (?:execute [^:]*|statement): (.*)$")


def fail(message):
    print("pg_round_trips: " + message, file=sys.stderr)
    sys.exit(1)


def host_of(connection_string):
    for entry in connection_string.split(";"):
        key, _, value = entry.partition("=")
        if key.strip().lower() == "host":
            return value.strip()
    fail("QUILLON_BENCH_POSTGRES names no Host")


def exact(name):
    """A filter for the one case (a fixed count of iterations shows in its name)."""
    return "^" + re.escape(name) + "(/iterations:[0-9]+)?$"


def run_bench(bench, name, iterations=None, strace_out=None):
    """One run of one case: its JSON report's entry."""
    command = [bench, "--benchmark_filter=" + exact(name), "--benchmark_format=json"]
    env = dict(os.environ)
    if iterations is not None:
        env["QUILLON_BENCH_PG_ITERATIONS"] = str(iterations)
    else:
        command.append("--benchmark_min_time=0.05")
    if strace_out is not None:
        command = ["strace", "-f", "-qq", "-c", "-e", "trace=sendto", "-o", strace_out] + command
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0 or not done.stdout.strip():
        fail("%s failed:\n%s%s" % (name, done.stdout[-2000:], done.stderr[-2000:]))
    runs = [b for b in json.loads(done.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    if len(runs) != 1:
        fail("%s: expected one run, got %d" % (name, len(runs)))
    if iterations is not None and runs[0]["iterations"] != iterations:
        fail("%s ran %d iterations, not %d" % (name, runs[0]["iterations"], iterations))
    return runs[0]


def sendto_calls(strace_out):
    with open(strace_out) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "sendto":
                return int(fields[3])
    return 0


def logged_statements(log, start):
    with open(log, errors="replace") as f:
        f.seek(start)
        return collections.Counter(m.group(1) for m in map(LOGGED.search, f) if m)


def measure(bench, log, name, scratch):
    """Round trips and the server's statements for `iterations` calls, per count of calls."""
    counts = {}
    for iterations in (FEWER, MORE):
        strace_out = os.path.join(scratch, "strace.txt")
        start = os.path.getsize(log)
        report = run_bench(bench, name, iterations, strace_out)
        counts[iterations] = (sendto_calls(strace_out), logged_statements(log, start), report)
    extra = MORE - FEWER
    round_trips = (counts[MORE][0] - counts[FEWER][0]) / extra
    statements = counts[MORE][1]
    statements.subtract(counts[FEWER][1])
    per_call = {sql: n / extra for sql, n in statements.items() if n != 0}
    return round_trips, per_call, counts[MORE][2].get("db_visits")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bench = os.path.join(build, "quillon_bench")
    server = os.environ.get("QUILLON_BENCH_POSTGRES")
    if not server:
        fail("QUILLON_BENCH_POSTGRES is not set: run under bench/run-with-postgres")
    if shutil.which("strace") is None:
        fail("strace is needed to count the round trips (apt-get install strace)")
    host = host_of(server)
    log = os.path.join(host, "server.log")
    setting = subprocess.run(
        ["psql", "-X", "-q", "-h", host, "-p", "5432", "-U", "postgres", "-d", "postgres", "-c",
         "ALTER ROLE quillon SET log_statement = 'all'"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if setting.returncode != 0:
        fail("cannot make the server log its statements: " + setting.stderr)

    rows = []
    listings = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, embedded, listed in CASES:
            round_trips, per_call, library = measure(bench, log, name, scratch)
            embedded_statements = run_bench(bench, embedded).get("db_visits") if embedded else None
            rows.append((name, embedded_statements, library, sum(per_call.values()), round_trips))
            if listed:
                listings.append((name, per_call))

    def shown(value):
        return "-" if value is None else ("%g" % value)

    header = ("case", "embedded stmts", "library stmts", "server stmts", "round trips")
    width = max(len(r[0]) for r in rows)
    print("%-*s %15s %14s %13s %12s" % ((width,) + header))
    for name, embedded, library, server_statements, round_trips in rows:
        print("%-*s %15s %14s %13s %12s" % (width, name, shown(embedded), shown(library), shown(server_statements),
                                           shown(round_trips)))
    for name, per_call in listings:
        print("\n%s, one call, as the server ran it:" % name)
        for sql, n in sorted(per_call.items(), key=lambda item: -item[1]):
            print("  %4g x  %s" % (n, sql))


if __name__ == "__main__":
    main()
