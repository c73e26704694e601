#!/usr/bin/env python3
"""A PostgreSQL restart under writers: a cluster of this test's own, two `quillon serve`
processes on its database with writers posting the address and telephone forms, and
two threads calling the library itself (the Python binding, AmmendLocation storing new
addresses); the cluster is restarted (pg_ctl restart -m fast) while they write.

    restart.py [--before SECONDS] [--after SECONDS]

What it shows: the calls in flight fail with a message (an error page, or
quillon.Error), never a hang or a crash; nothing is half written (every invariant of
the contact records holds, every save is there whole or not at all); and the first
call after the restart succeeds, on the same servers and library, whose pooled
connections to the old server are noticed and replaced. Exits 0 when all of that
holds, 77 (skipped) when a tool is missing.
"""

import argparse
import collections
import os
import shutil
import sys
import tempfile
import threading
import time

from site_servers import (REPO, Cluster, Server, Write, Writer, check_database, require_tools, skip,
                          unlinked_locations)

HTTP_OWNERS = (1, 2, 3, 4)
LIBRARY_OWNERS = (5, 6)
VALIDATION = "Add1,Address:|Town,Town/City:|Postcode,Postcode:|"


class LibraryCaller(threading.Thread):
    """Stores new addresses for one member through the library's own AmmendLocation, as a
    site's page calls it, until `deadline`; keeps a Write for each call."""

    def __init__(self, index, connection_string, owner, deadline):
        super().__init__(daemon=True)
        self.index, self.connection_string, self.owner, self.deadline = index, connection_string, owner, deadline
        self.writes = []
        self.crash = None

    def run(self):
        try:
            self.call_until_deadline()
        except BaseException as e:  # anything but quillon.Error is a fault of the call path
            self.crash = "%s: %s" % (type(e).__name__, e)

    def call_until_deadline(self):
        sys.path.insert(0, os.path.join(REPO, "bindings", "python"))
        import quillon
        address = quillon.create("quillon.address")
        address.Connection(self.connection_string)
        address.TextID(1)
        address.SysDebug(False)
        serial = 0
        while time.monotonic() < self.deadline:
            serial += 1
            write = Write("new address", self.owner, "w%02d n%06d" % (self.index, serial))
            write.started = time.monotonic()
            try:
                link = address.AmmendLocation("INDIVIDUAL", self.owner, quillon.Ref(0), "", "", "1 Library Road",
                                              write.token, "", "Leeds", "", "LS1 1AA", "United Kingdom", 1, "Y", 21,
                                              VALIDATION, False, False, 0, 0, 0, 0, write.token, "")
                write.outcome = "acknowledged" if link > 0 else "refused"
                write.message = "" if link > 0 else address.LastError
            except quillon.Error as e:
                write.outcome = "failed"
                write.message = " ".join(("quillon.Error %d: %s (%s)" % (e.number, e.description, e.source)).split())
            write.seconds = time.monotonic() - write.started
            self.writes.append(write)
            time.sleep(0.005)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", type=float, default=3.0, help="seconds of writing before the restart")
    parser.add_argument("--after", type=float, default=5.0, help="seconds of writing after it")
    args = parser.parse_args()
    require_tools("psql", "pg_ctl")
    if not os.environ.get("QUILLON_LIBRARY"):
        skip("QUILLON_LIBRARY does not name libquillon.so")
    scratch = tempfile.mkdtemp(prefix="quillon-restart-")
    cluster = Cluster.start(os.path.join(scratch, "pg"))
    database = "quillon_restart"
    servers = []
    try:
        cluster.create_database(database)
        connection = cluster.connection_string(database)
        unlinked_before = unlinked_locations(cluster, database)
        servers = [Server(connection) for _ in range(2)]
        for server in servers:
            server.start()
        started = time.monotonic()
        # The writers stop a while after the restart: their deadline is set once it is over.
        writers = [Writer(i, servers, HTTP_OWNERS, started + 600, seed=i) for i in range(6)]
        callers = [LibraryCaller(40 + i, connection, owner, started + 600) for i, owner in enumerate(LIBRARY_OWNERS)]
        for t in writers + callers:
            t.start()
        time.sleep(args.before)
        restart_began = time.monotonic()
        cluster.restart()
        restart_ended = time.monotonic()
        for t in writers + callers:
            t.deadline = restart_ended + args.after
        for t in writers + callers:
            t.join(args.after + 90)
        hung = [t.index for t in writers + callers if t.is_alive()]
        crashed = [i for i, s in enumerate(servers) if not s.running()]
        writes = [x for t in writers + callers for x in t.writes]
        page_failures = [x for w in writers for x in w.page_failures]
        violations, figures = check_database(cluster, database, writes, unlinked_before)
    finally:
        for server in servers:
            server.stop()
        cluster.stop()
        shutil.rmtree(scratch, ignore_errors=True)

    # Every call: saves (HTTP and the library's) and the form pages the writers loaded.
    failed_saves = [w for w in writes if w.outcome in ("failed", "no answer", "unclear")]
    failures = [(w.started, w.outcome, w.message) for w in failed_saves]
    failures += [(when, status, message) for when, status, message in page_failures]
    unclear = [f for f in failures if f[1] == "no answer" or not f[2].strip()]
    after_restart = [w for w in writes if w.started >= restart_ended]
    failed_after = [w for w in after_restart if w.outcome in ("failed", "no answer", "unclear")]
    pages_failed_after = [f for f in page_failures if f[0] >= restart_ended]
    first_success = min((w.started + w.seconds for w in writes
                         if w.outcome == "acknowledged" and w.started + w.seconds >= restart_ended), default=None)
    last_failure = max((f[0] for f in failures), default=None)
    outcomes = collections.Counter(w.outcome for w in writes)
    messages = collections.Counter(m[:160] for _, _, m in failures)

    print("pg.servers_restart: 2 servers and 2 library callers on a cluster of their own, pg_ctl restart -m fast "
          "after %.1f s" % (restart_began - started))
    print("restart: %.2f s until the server accepted connections again" % (restart_ended - restart_began))
    print("saves: %d acknowledged, %d refused, %d failed, %d without an answer, %d unclear"
          % (outcomes["acknowledged"], outcomes["refused"], outcomes["failed"], outcomes["no answer"],
             outcomes["unclear"]))
    print("calls that failed during the restart: %d (%d saves, %d form pages)"
          % (len(failures), len(failed_saves), len(page_failures)))
    for message, count in messages.most_common(6):
        print("  %4d x %s" % (count, message))
    if last_failure is not None:
        print("last failure began %.2f s after the restart was asked for" % (last_failure - restart_began))
    if first_success is not None:
        print("calls succeeded again %.2f s after the restart was asked for (%.3f s after the server was back)"
              % (first_success - restart_began, first_success - restart_ended))
    print("calls begun after the server was back: %d saves, %d failed; form pages failed: %d"
          % (len(after_restart), len(failed_after), len(pages_failed_after)))
    for key, value in figures.items():
        print("%s: %s" % (key, value))
    print("invariant violations: %d" % len(violations))

    problems = list(violations)
    problems += ["thread %d did not finish (a hang)" % i for i in hung]
    problems += ["server %d stopped by itself: %s" % (i, " | ".join(servers[i].errors[-5:])) for i in crashed]
    problems += ["library caller %d crashed: %s" % (c.index, c.crash) for c in callers if c.crash]
    problems += ["a call failed without a message: %s %s" % f[1:] for f in unclear[:10]]
    problems += ["%s %s begun after the restart failed: %s" % (w.kind, w.token, w.message) for w in failed_after[:10]]
    problems += ["a form page loaded after the restart failed: %s %s" % f[1:] for f in pages_failed_after[:10]]
    if first_success is None:
        problems.append("no call succeeded after the restart")
    if not failures:
        problems.append("no call failed: the restart did not meet the writers (nothing shown)")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
