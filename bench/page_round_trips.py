#!/usr/bin/env python3
"""What one page of the demo site sends to its database, with and without the site's
settings and labels cache (apps/site/label_cache.h).

    bench/run-with-postgres build python3 bench/page_round_trips.py build [--list]
                                                      (make bench-page-round-trips)

For each page, build/quillon_page_statements answers it in process, on a fresh demo
database of the embedded kind and then on the PostgreSQL server bench/run-with-postgres
names in QUILLON_BENCH_POSTGRES, with the cache off (QUILLON_LABEL_CACHE=off) and on.
The library's statements per page come from the tool (db::ThreadStatementCount). On
PostgreSQL the tool runs twice, 20 and 40 requests, under `strace -f -c -e
trace=sendto` while the server logs every statement (as bench/pg_round_trips.py does):
the difference over the 20 extra requests is what one page sends, in round trips and in
statements the server ran. The cache runs as the server runs it by default (the change
counter read on every page) and with the counter read once a second
(QUILLON_LABEL_CACHE_SECONDS=1). --list prints each page's statements as the server ran
them.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pg_round_trips as pg  # noqa: E402

FEWER, MORE = 20, 40
PAGES = ["/person/4/address", "/person/4/details", "/person/4/telephones", "/person/4/complete",
         "/organisation/1", "/members/new", "/mail?group=1"]


# The cache's settings measured: off, the counter read on every page, once a second.
MODES = [("without the cache", {"QUILLON_LABEL_CACHE": "off"}),
         ("cache, counter every page", {}),
         ("cache, counter once a second", {"QUILLON_LABEL_CACHE_SECONDS": "1"})]


def run_pages(tool, connection, path, requests, mode, strace_out=None):
    """The library's statements per request for one page."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("QUILLON_LABEL_CACHE")}
    env.update(mode)
    command = [tool, connection, "--requests", str(requests), path]
    if strace_out is not None:
        command = ["strace", "-f", "-qq", "-c", "-e", "trace=sendto", "-o", strace_out] + command
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        pg.fail("%s %s failed:\n%s%s" % (tool, path, done.stdout[-2000:], done.stderr[-2000:]))
    return float(done.stdout.strip().split("\n")[-1].split()[-1])


def measure_pg(tool, connection, log, path, mode, scratch):
    counts = {}
    for requests in (FEWER, MORE):
        strace_out = os.path.join(scratch, "strace.txt")
        start = os.path.getsize(log)
        library = run_pages(tool, connection, path, requests, mode, strace_out)
        counts[requests] = (pg.sendto_calls(strace_out), pg.logged_statements(log, start), library)
    extra = MORE - FEWER
    statements = counts[MORE][1]
    statements.subtract(counts[FEWER][1])
    per_page = {sql: n / extra for sql, n in statements.items() if n != 0}
    return (counts[MORE][0] - counts[FEWER][0]) / extra, per_page, counts[MORE][2]


def main():
    args = [a for a in sys.argv[1:] if a != "--list"]
    listed = "--list" in sys.argv[1:]
    build = args[0] if args else "build"
    tool = os.path.join(build, "quillon_page_statements")
    cli = os.path.join(build, "quillon")
    server = os.environ.get("QUILLON_BENCH_POSTGRES")
    if not server:
        pg.fail("QUILLON_BENCH_POSTGRES is not set: run under bench/run-with-postgres")
    host = pg.host_of(server)
    log = os.path.join(host, "server.log")
    for sql in ("ALTER ROLE quillon SET log_statement = 'all'",):
        done = subprocess.run(["psql", "-X", "-q", "-h", host, "-p", "5432", "-U", "postgres", "-d", "postgres",
                               "-c", sql], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            pg.fail("cannot make the server log its statements: " + done.stderr)
    connection = server + ";Database=quillon_pages"
    with tempfile.TemporaryDirectory() as scratch:
        embedded = "Provider=SQLite;Data Source=" + os.path.join(scratch, "members.db")
        for target in (os.path.join(scratch, "members.db"), connection):
            done = subprocess.run([cli, "init-db", "--force", target], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                pg.fail("init-db failed: " + done.stderr)
        rows, listings = [], []
        for path in PAGES:
            row = [path]
            for name, mode in MODES:
                row.append(run_pages(tool, embedded, path, FEWER, mode))
                round_trips, per_page, library = measure_pg(tool, connection, log, path, mode, scratch)
                row += [library, sum(per_page.values()), round_trips]
                if listed:
                    listings.append(("%s, %s" % (path, name), per_page))
            rows.append(row)
    print("%-20s" % "" + "".join(" | %-43s" % name for name, _ in MODES))
    header = " | %10s %10s %10s %10s" % ("sqlite", "pg library", "pg server", "pg trips")
    print("%-20s" % "page" + header * len(MODES))
    for row in rows:
        print("%-20s" % row[0] + "".join(" | %10g %10g %10g %10g" % tuple(row[1 + 4 * i:5 + 4 * i])
                                         for i in range(len(MODES))))
    for name, per_page in listings:
        print("\n%s, one page, as the server ran it:" % name)
        for sql, n in sorted(per_page.items(), key=lambda item: -item[1]):
            print("  %4g x  %s" % (n, sql))


if __name__ == "__main__":
    main()
