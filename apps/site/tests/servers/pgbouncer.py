#!/usr/bin/env python3
"""The library through pgbouncer in transaction mode, in front of the test cluster: the
same calls (forms, AmmendLocation, InsertTelephoneNumber, AddContact, the report
procedures) on a database reached directly and on one reached through pgbouncer with
`Prepared Statements=No`, first one call at a time, then four threads at once; every
result, and every row the calls stored, must be the same. Then the same again through
pgbouncer with prepared statements left on (the default), where a call may fail but
must never give a wrong result.

    pgbouncer.py --cluster DIR

DIR is a running cluster's socket folder (scripts/pg-test-cluster); pgbouncer runs
from a folder of its own on a Unix socket only, as the server's user. Exits 0 when all
of that holds, 77 (skipped) when pgbouncer or psql is missing.
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from site_servers import (REPO, Cluster, as_server_user, check_database, ends_with_this_process, require_tools, skip,
                          tool_environment)

sys.path.insert(0, os.path.join(REPO, "bindings", "python"))

BOUNCER_PORT = 6432
BOUNCER_POOL = 3  # server sessions per database: fewer than the callers, so they are handed around
THREADS = 4
READ_ROUNDS = 25
VALIDATION = "Add1,Address:|Town,Town/City:|Postcode,Postcode:|"
LOCATION_TYPES = "21,22,23,24,25"
TELEPHONE_TYPES = "31,32,33,34,35"


class Bouncer:
    """pgbouncer in transaction mode on a Unix socket in a folder of its own, trusting
    the cluster's role, every database passed on to the cluster."""

    def __init__(self, cluster_folder):
        self.folder = tempfile.mkdtemp(prefix="quillon-pgbouncer-")
        server = os.path.realpath(cluster_folder)
        with open(os.path.join(self.folder, "users.txt"), "w") as f:
            f.write('"quillon" ""\n')
        self.config = os.path.join(self.folder, "pgbouncer.ini")
        with open(self.config, "w") as f:
            f.write("[databases]\n* = host=%s port=5432\n\n[pgbouncer]\nlisten_addr =\nlisten_port = %d\n"
                    "unix_socket_dir = %s\nauth_type = trust\nauth_file = %s\npool_mode = transaction\n"
                    "default_pool_size = %d\nmin_pool_size = 0\nreserve_pool_size = 0\nmax_client_conn = 200\n"
                    "logfile = %s\npidfile = %s\n"
                    % (server, BOUNCER_PORT, self.folder, os.path.join(self.folder, "users.txt"), BOUNCER_POOL,
                       os.path.join(self.folder, "pgbouncer.log"), os.path.join(self.folder, "pgbouncer.pid")))
        if os.geteuid() == 0:
            shutil.chown(self.folder, "postgres")
            for name in os.listdir(self.folder):
                shutil.chown(os.path.join(self.folder, name), "postgres")
        os.chmod(self.folder, 0o700)
        self.process = None

    def start(self):
        self.process = subprocess.Popen(as_server_user() + [shutil.which("pgbouncer"), self.config],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd="/",
                                        env=tool_environment(), preexec_fn=ends_with_this_process)
        socket_path = os.path.join(self.folder, ".s.PGSQL.%d" % BOUNCER_PORT)
        for _ in range(200):
            if os.path.exists(socket_path):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("pgbouncer did not start: " + self.log())

    def log(self):
        try:
            with open(os.path.join(self.folder, "pgbouncer.log")) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def stop(self):
        if self.process and self.process.poll() is None:
            try:
                with open(os.path.join(self.folder, "pgbouncer.pid")) as f:
                    os.kill(int(f.read().strip()), signal.SIGTERM)
            except (OSError, ValueError):
                self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        shutil.rmtree(self.folder, ignore_errors=True)

    def connection_string(self, database, prepared):
        return ("Provider=PostgreSQL;Host=%s;Port=%d;Database=%s;User ID=quillon%s"
                % (self.folder, BOUNCER_PORT, database, "" if prepared else ";Prepared Statements=No"))


# --- The calls -----------------------------------------------------------------------------

def outcome(fn):
    """What a call gives a page: its value, or the error it raised."""
    import quillon
    try:
        return ("value", fn())
    except quillon.Error as e:
        return ("error", e.number, " ".join(e.description.split()), e.source)


class Calls:
    """The calls of one caller on one connection string, each result kept under a label."""

    def __init__(self, connection_string):
        import quillon
        self.quillon = quillon
        self.cs = connection_string
        self.address = quillon.create("quillon.address")
        self.address.Connection(connection_string)
        self.address.TextID(1)
        self.address.SysDebug(False)
        self.results = []

    def note(self, label, fn):
        result = outcome(fn)
        self.results.append((label, result))
        return result[1] if result[0] == "value" else None

    # Forms.
    def address_form(self, person, link):
        return self.address.BuildAddress(4092, 64 | 512, "", "", "1 Form Street", "", "", "Leeds", "", "LS1 1AA",
                                         "United Kingdom", "1", 21, LOCATION_TYPES, "Y", True, "INDIVIDUAL", person,
                                         link, "", "", "")

    def telephone_form(self, ref):
        return self.address.BuildTelephone(ref, False, 31, "", TELEPHONE_TYPES, "", "_%d" % ref, False)

    def person_form(self):
        return self.address.BuildUser(2 | 4 | 8 | 64 | 512, 4 | 256, True, "", "Dr", "Ann", "Bouncer", "01-Feb-1970",
                                      "F", "ann@example.org", "", "", "", "", "", "", 512, False, 0, "", 0, "", 0, "",
                                      "", False, "", "Dr Bouncer", "", 0, 1024 | 2048, 0)

    def amend(self, person, link, add2, comments):
        ref = self.quillon.Ref(link)
        result = self.address.AmmendLocation("INDIVIDUAL", person, ref, "", "", "10 Bouncer Row", add2, "", "Leeds",
                                             "", "LS2 9JT", "United Kingdom", 1, "Y", 21, VALIDATION, False, False, 0,
                                             0, 0, 0, comments, "")
        return result, ref.value, self.address.LastError if result == -1 else ""

    def reports(self, render):
        """Every report with its page instances and their values, as the report pages read them."""
        seen = []
        for report_ref in (1, 2):
            report = self.quillon.create("quillon.Report")
            report.LoadReport(report_ref, "", self.cs)
            pages = []
            for i in range(1, report.PageInstanceCount + 1):
                page = report.PageInstanceItem(i)
                values = []
                parameters = page.ParameterSet
                for j in range(1, parameters.ParameterCount + 1):
                    item = parameters.Item(j)
                    values.append((item.ParameterName, item.ParameterValue, item.ParameterDefPrompt))
                pages.append((page.ReportPageInstanceRef, page.PageName, page.PageReportRef, page.PageReportStatus,
                              values))
            seen.append((report.ReportName, report.ReportStatus, pages))
            if render and pages:
                shown = self.quillon.create("quillon.Report")
                shown.SetupReportToRender(report_ref, pages[0][0], self.cs)
                # Up to its expiry time, which moves with the clock.
                address = shown.ReportRenderURL("a test key")
                seen.append(address[:address.index("&PCheckSumExpires=")])
        return seen

    def new_page_instance(self, report_ref, name, value):
        report = self.quillon.create("quillon.Report")
        report.CreateNewPageInstance(report_ref, name, "", self.cs)
        page = report.CurrentPageInstance()
        item = page.ParameterSet.Item(1)
        item.ParameterValue = value
        page.SavePageInstance()
        return page.ReportPageInstanceRef, page.PageReportRef

    # One member's road: addresses, numbers, a contact; then the forms and the reports.
    def member_road(self, person, organisation, tag, report_writes):
        first = self.note("new address", lambda: self.amend(person, 0, tag, tag))
        link = first[1] if first else 0
        second = self.note("replace", lambda: self.amend(person, link, tag + " moved", tag + " moved"))
        moved = second[1] if second else 0
        self.note("in place", lambda: self.amend(person, moved, tag + " moved", tag + " corrected"))
        self.note("stale form refused", lambda: self.amend(person, link, tag + " again", tag + " again"))
        number = self.note("new number", lambda: self.address.InsertTelephoneNumber(
            31, person, 0, "0113", "496%04d" % person, "", "Y", "getdate()", "", "", "", 0))
        self.note("new fax", lambda: self.address.InsertTelephoneNumber(
            34, person, 0, "0113", "497%04d" % person, "", "Y", "getdate()", "", "", "", 0))
        self.note("mobile made main", lambda: self.address.InsertTelephoneNumber(
            32, person, 0, "07700", "98%04d" % person, "", "Y", "getdate()", "", "", "", 0))
        ref = int(number) if number and number != "False" else 0
        self.note("number update", lambda: self.address.UpdateTelephoneNumber(
            ref, 31, person, 0, "0113", "4969%03d" % person, "", "Y", "", "", "Blank", ""))
        self.note("telephone form", lambda: self.telephone_form(ref))
        self.note("new contact", lambda: self.address.AddContact(
            organisation, person, "Contact " + tag, "Tester", 91, 95, "01/02/2024", "", "Y", "N", "N", 1, ""))
        self.note("address form", lambda: self.address_form(person, moved))
        self.note("person form", self.person_form)
        if report_writes:
            self.note("new page instance", lambda: self.new_page_instance(1 + person % 2, "Page " + tag, tag))
        self.note("reports", lambda: self.reports(render=True))

    # What stays the same while nothing is written: forms and reports.
    def reads(self):
        self.note("address form", lambda: self.address_form(1, 1))
        self.note("telephone form", lambda: self.telephone_form(1))
        self.note("person form", self.person_form)
        self.note("reports", lambda: self.reports(render=True))


def stored_rows(cluster, database, people, organisations):
    """What the calls stored for the members, as the tables hold it."""
    members = ",".join(map(str, people))
    return {
        "addresses": cluster.psql(database, "SELECT k.individual_ref, k.ind_loc_ref, k.main_location, k.valid_to IS "
                                  "NULL, k.comments, l.location_ref, l.display_name, l.address1, l.address2, l.town, "
                                  "l.postcode FROM individual_loc k JOIN location l ON l.location_ref = k.location_ref "
                                  "WHERE k.individual_ref IN (%s) ORDER BY 1, 2" % members),
        "numbers": cluster.psql(database, "SELECT individual_ref, telephone_ref, type, std_code, number, main_number, "
                                "valid_to IS NULL FROM telephone WHERE individual_ref IN (%s) ORDER BY 1, 2" % members),
        "contacts": cluster.psql(database, "SELECT organisation_ref, contact_ref, individual_ref, display_name, "
                                 "main_contact, main_organisation, valid_from FROM contact WHERE organisation_ref IN "
                                 "(%s) ORDER BY 1, 2" % ",".join(map(str, organisations))),
        "page instances": cluster.psql(database, "SELECT p.ReportPageInstance_Ref, p.Report_REF, p.PageName, "
                                       "p.PageReport_REF, r.ParameterName, r.ParameterValue FROM ReportPageInstance p "
                                       "LEFT JOIN XrefReportParam x ON x.ReportPageInstance_Ref = "
                                       "p.ReportPageInstance_Ref LEFT JOIN ReportParameter r ON r.ReportParameter_REF = "
                                       "x.ReportParameter_REF ORDER BY 1, 5"),
    }


NEW_ROW = re.compile(r"(?<![0-9])[0-9]{4,}(?![0-9])")


def masked(value):
    """A result with the references of new rows (from 1000 on, see fresh_database) masked:
    which thread's row gets which reference depends on how the threads interleave."""
    return NEW_ROW.sub("#", repr(value))


def fresh_database(cluster, name):
    """A database with the demo data whose new rows are numbered from 1000 on."""
    cluster.create_database(name)
    cluster.psql(name, "DO $$ DECLARE c record; BEGIN FOR c IN SELECT table_name, column_name FROM "
                       "information_schema.columns WHERE table_schema = 'public' AND is_identity = 'YES' LOOP "
                       "PERFORM setval(pg_get_serial_sequence(quote_ident(c.table_name), c.column_name), 999); "
                       "END LOOP; END $$")


def run_threads(connection_string, work):
    """`work(calls, index)` on THREADS threads at once, each with its own Calls."""
    callers = [Calls(connection_string) for _ in range(THREADS)]
    crashes = []

    def run(i):
        try:
            work(callers[i], i)
        except BaseException as e:  # anything but quillon.Error is a fault of the call path
            crashes.append("thread %d: %s: %s" % (i, type(e).__name__, e))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(300)
    crashes += ["thread %d did not finish" % i for i, t in enumerate(threads) if t.is_alive()]
    return callers, crashes


class Session:
    """One database's run of every phase, with what each call gave."""

    def __init__(self, cluster, database, connection_string):
        self.cluster, self.database, self.cs = cluster, database, connection_string
        self.crashes = []
        self.sessions = []

    def sample_sessions(self, stop):
        while not stop.wait(0.05):
            self.sessions.append(self.cluster.sessions(self.database))

    def run(self):
        stop = threading.Event()
        sampler = threading.Thread(target=self.sample_sessions, args=(stop,), daemon=True)
        sampler.start()
        try:
            serial = Calls(self.cs)
            serial.member_road(5, 2, "s5", report_writes=True)
            serial.member_road(6, 3, "s6", report_writes=True)
            self.serial = serial.results
            callers, crashes = run_threads(self.cs, lambda c, i: c.member_road(1 + i, 1 + i, "t%d" % i, False))
            self.crashes += crashes
            self.threaded = [c.results for c in callers]
            self.stored = stored_rows(self.cluster, self.database, (1, 2, 3, 4, 5, 6), (1, 2, 3, 4))
            callers, crashes = run_threads(self.cs, lambda c, i: [c.reads() for _ in range(READ_ROUNDS)])
            self.crashes += crashes
            self.reads = [c.results for c in callers]
        finally:
            stop.set()
            sampler.join()


def compare(label, expected, got, mask=False):
    """(same, errors, wrong): each call of `got` against the same call of `expected`. A
    call after the caller's first failure may differ for that reason alone: it counts as
    "after a failure", not as wrong."""
    same, errors, wrong, after_failure = 0, [], [], 0
    failed_before = False
    for (name, want), (name_got, have) in zip(expected, got):
        assert name == name_got, (name, name_got)
        a, b = (masked(want), masked(have)) if mask else (want, have)
        if a == b:
            same += 1
        elif have[0] == "error":
            errors.append("%s: %s %s (%s)" % (name, have[1], have[2], have[3]))
            failed_before = True
        elif failed_before:
            after_failure += 1
        else:
            wrong.append("%s %s: expected %s, got %s" % (label, name, str(a)[:300], str(b)[:300]))
    if len(expected) != len(got):
        wrong.append("%s: %d calls, not %d" % (label, len(got), len(expected)))
    return same, errors, wrong, after_failure


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cluster", required=True)
    args = parser.parse_args()
    require_tools("psql", "pgbouncer")
    if not os.environ.get("QUILLON_LIBRARY"):
        skip("QUILLON_LIBRARY does not name libquillon.so")
    cluster = Cluster(args.cluster)
    names = {kind: "quillon_pgbouncer_%s_%d" % (kind, os.getpid()) for kind in ("direct", "bounced", "prepared")}
    bouncer = Bouncer(args.cluster)
    runs = {}
    try:
        for name in names.values():
            fresh_database(cluster, name)
        bouncer.start()
        strings = {"direct": cluster.connection_string(names["direct"]),
                   "bounced": bouncer.connection_string(names["bounced"], prepared=False),
                   "prepared": bouncer.connection_string(names["prepared"], prepared=True)}
        for kind in ("direct", "bounced", "prepared"):
            runs[kind] = Session(cluster, names[kind], strings[kind])
            runs[kind].run()
        violations = {kind: check_database(cluster, names[kind], [], set())[0] for kind in names}
    finally:
        bouncer.stop()
        for name in names.values():
            cluster.drop_database(name)

    direct = runs["direct"]
    problems = []
    for kind in ("direct", "bounced", "prepared"):
        problems += ["%s: %s" % (kind, c) for c in runs[kind].crashes]
        problems += ["%s: %s" % (kind, v) for v in violations[kind]]
    print("pg.servers_pgbouncer: %s in transaction mode, %d server sessions per database, %d threads"
          % (subprocess.run(["pgbouncer", "--version"], capture_output=True, text=True,
                            env=tool_environment()).stdout.split("\n")[0],
             BOUNCER_POOL, THREADS))
    compared = 0
    for kind in ("bounced", "prepared"):
        run = runs[kind]
        results = [compare("%s one at a time" % kind, direct.serial, run.serial)]
        results += [compare("%s thread %d" % (kind, i), direct.threaded[i], run.threaded[i], mask=True)
                    for i in range(THREADS)]
        results += [compare("%s reads %d" % (kind, i), direct.reads[i], run.reads[i]) for i in range(THREADS)]
        same = sum(r[0] for r in results)
        errors = [e for r in results for e in r[1]]
        wrong = [w for r in results for w in r[2]]
        after_failure = sum(r[3] for r in results)
        stored_same = all(masked(direct.stored[t]) == masked(run.stored[t]) for t in direct.stored)
        if kind == "bounced" or not errors:
            for t in direct.stored:
                if masked(direct.stored[t]) != masked(run.stored[t]):
                    problems.append("%s: the stored %s differ from the direct database's: %s / %s"
                                    % (kind, t, masked(direct.stored[t])[:300], masked(run.stored[t])[:300]))
        problems += wrong
        if kind == "bounced":
            problems += ["bounced (Prepared Statements=No) call failed: " + e for e in errors[:10]]
        else:
            # The one failure prepared statements may meet here is their absence from the
            # server session the pooler chose; any other means a statement other than the
            # caller's ran with its values (another connection's, of the same name), which
            # can as well give a wrong result without failing.
            foreign = [e for e in errors if not e.endswith("(PostgreSQL 26000)")]
            problems += ["prepared statements on: a call failed otherwise than on a missing statement (another "
                         "connection's statement ran): " + e for e in foreign[:10]]
        label = "Prepared Statements=No" if kind == "bounced" else "prepared statements on (the default)"
        print("%s: %d calls, %d as on the direct connection, %d failed, %d wrong, %d differing after an earlier "
              "failure; stored rows %s; at most %d server sessions on its database"
              % (label, same + len(errors) + len(wrong) + after_failure, same, len(errors), len(wrong),
                 after_failure, "the same" if stored_same else "different", max(run.sessions, default=0)))
        for message, count in collections.Counter(re.sub(r'"[^"]*"', '"..."', e) for e in errors).most_common(12):
            print("  %4d x %s" % (count, message if len(message) < 200 else message[:120] + " ... " + message[-40:]))
        compared += same if kind == "bounced" else 0
    print("direct: at most %d server sessions on its database" % max(direct.sessions, default=0))
    if not compared:
        problems.append("no call through pgbouncer gave the direct connection's result")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
