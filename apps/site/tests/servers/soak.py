#!/usr/bin/env python3
"""Three `quillon serve` processes on one PostgreSQL database, sixteen writers saving the
addresses and telephone numbers of a few members through the site's forms, each writer
going from server to server; then every invariant of the contact records is checked
straight in the database, and every acknowledged save is looked for.

    soak.py --cluster DIR [--seconds N] [--writers N] [--servers N] [--pool-cap N] [--idle-timeout S]

DIR is a running cluster's socket folder (scripts/pg-test-cluster). The run lasts
QUILLON_SERVERS_SOAK_SECONDS seconds (20 unless set, or --seconds). Each server's pool
is capped below the writers it serves (Max Pool Size 4) and its idle timeout shortened
(3 s), and the sessions the servers hold on the database are counted during and after
the run: at most the cap times the servers, none once the idle timeout has passed. Exits 0 when no
save failed and nothing is wrong in the database, 77 (skipped) when a tool is missing.
"""

import argparse
import collections
import os
import sys
import threading
import time

from site_servers import Cluster, Server, Writer, check_database, percentile, require_tools, unlinked_locations

OWNERS = (1, 2, 3, 4)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cluster", required=True)
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("QUILLON_SERVERS_SOAK_SECONDS", 20)))
    parser.add_argument("--writers", type=int, default=16)
    parser.add_argument("--servers", type=int, default=3)
    parser.add_argument("--pool-cap", type=int, default=4, help="each server's Max Pool Size")
    parser.add_argument("--idle-timeout", type=int, default=3, help="each server's Idle Timeout, in seconds")
    args = parser.parse_args()
    pool_cap, idle_timeout = args.pool_cap, args.idle_timeout
    require_tools("psql")
    cluster = Cluster(args.cluster)
    database = "quillon_servers_soak_%d" % os.getpid()
    cluster.create_database(database)
    servers = []
    try:
        connection = cluster.connection_string(database, Max_Pool_Size=pool_cap, Idle_Timeout=idle_timeout)
        unlinked_before = unlinked_locations(cluster, database)
        servers = [Server(connection) for _ in range(args.servers)]
        for server in servers:
            server.start()

        # The sessions the servers hold, sampled while the writers run.
        sampled = []
        stop_sampling = threading.Event()

        def sample():
            while not stop_sampling.wait(0.2):
                sampled.append(cluster.sessions(database))

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        started = time.monotonic()
        deadline = started + args.seconds
        writers = [Writer(i, servers, OWNERS, deadline, seed=i) for i in range(args.writers)]
        for w in writers:
            w.start()
        for w in writers:
            w.join(max(0.0, deadline - time.monotonic()) + 90)
        elapsed = time.monotonic() - started
        stop_sampling.set()
        sampler.join()
        hung = [w.index for w in writers if w.is_alive()]
        at_end = cluster.sessions(database)
        # The pool closes what stays unused past its idle timeout (its reaper looks every second or so).
        quiet_since = time.monotonic()
        after = at_end
        while after > 0 and time.monotonic() - quiet_since < idle_timeout + 10:
            time.sleep(0.25)
            after = cluster.sessions(database)
        quiet_for = time.monotonic() - quiet_since
        crashed = [i for i, s in enumerate(servers) if not s.running()]

        writes = [x for w in writers for x in w.writes]
        page_failures = [x for w in writers for x in w.page_failures]
        violations, figures = check_database(cluster, database, writes, unlinked_before)
    finally:
        for server in servers:
            server.stop()
        cluster.drop_database(database)

    outcomes = collections.Counter(w.outcome for w in writes)
    by_kind = collections.defaultdict(collections.Counter)
    for w in writes:
        by_kind[w.kind][w.outcome] += 1
    acknowledged = [w.seconds * 1000 for w in writes if w.outcome == "acknowledged"]
    every = [w.seconds * 1000 for w in writes]
    print("pg.servers_soak: %d servers on one database, %d writers, members %s, %.1f s"
          % (args.servers, args.writers, ", ".join(map(str, OWNERS)), elapsed))
    print("writes: %d acknowledged, %d refused, %d failed (5xx), %d without an answer, %d unclear"
          % (outcomes["acknowledged"], outcomes["refused"], outcomes["failed"], outcomes["no answer"],
             outcomes["unclear"]))
    for kind in ("replace", "in place", "new number", "number update"):
        c = by_kind[kind]
        print("  %-13s %5d acknowledged, %4d refused, %d failed" % (kind, c["acknowledged"], c["refused"],
                                                                    c["failed"] + c["no answer"] + c["unclear"]))
    print("  saves a second: %.0f acknowledged" % (outcomes["acknowledged"] / elapsed if elapsed else 0))
    print("latency of a save (the post): p50 %.1f ms, p99 %.1f ms, max %.1f ms; acknowledged ones p50 %.1f ms, "
          "p99 %.1f ms" % (percentile(every, 0.5), percentile(every, 0.99), max(every, default=0),
                           percentile(acknowledged, 0.5), percentile(acknowledged, 0.99)))
    print("form pages that could not be shown: %d" % len(page_failures))
    print("sessions on the database (Max Pool Size=%d, Idle Timeout=%d s per server): at most %d while writing, "
          "%d when the writers stopped, %d after %.1f s quiet"
          % (pool_cap, idle_timeout, max(sampled, default=0), at_end, after, quiet_for))
    for key, value in figures.items():
        print("%s: %s" % (key, value))
    problems = list(violations)
    problems += ["writer %d did not finish" % i for i in hung]
    problems += ["server %d stopped by itself: %s" % (i, " | ".join(servers[i].errors[-5:])) for i in crashed]
    problems += ["%s %s for member %d failed: %s %s" % (w.kind, w.token, w.owner, w.status or "", w.message)
                 for w in writes if w.outcome in ("failed", "no answer", "unclear")][:20]
    problems += ["a form page failed: %s %s" % f[1:] for f in page_failures[:10]]
    if after > 0:
        problems.append("%d sessions still open %.1f s after the last request (idle timeout %d s)"
                        % (after, quiet_for, idle_timeout))
    if max(sampled, default=0) > pool_cap * args.servers:
        problems.append("%d sessions at once, more than %d servers x Max Pool Size %d"
                        % (max(sampled), args.servers, pool_cap))
    if outcomes["acknowledged"] == 0:
        problems.append("no save was acknowledged")
    print("invariant violations: %d" % len(violations))
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
