"""What the server tests share: a PostgreSQL cluster reached through psql, `quillon
serve` processes on one database, the writers that save addresses and telephone
numbers through the site's forms, and the check of the database afterwards.

Every write carries a value of its own (a token such as "w03 n000042" in an address
line and in the comments, or a number such as 9030000042), so that the check can find
each acknowledged write again in the tables and tell a refused one from a lost one.
"""

import ctypes
import glob
import html
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.error

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(REPO, "apps", "site", "tests"))
from demo_site import Client, free_port, parse_form  # noqa: E402

CLI = os.environ.get("QUILLON_CLI")
SKIPPED = 77  # the exit status ctest reads as a skip (SKIP_RETURN_CODE)
ROLE = "quillon"
PORT = 5432


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIPPED)


def postgres_tool(name):
    """The newest installed PostgreSQL's program (psql, pg_ctl), else the one on PATH."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name),
                   key=lambda p: [int(x) for x in re.findall(r"\d+", p)])
    return found[-1] if found else shutil.which(name)


def require_tools(*names):
    """Skips the test, saying what is missing, unless quillon and every named program is there."""
    if not CLI or not os.access(CLI, os.X_OK):
        skip("QUILLON_CLI does not name the quillon command")
    for name in names:
        if not (postgres_tool(name) if name in ("psql", "pg_ctl") else shutil.which(name)):
            skip("%s is not installed (scripts/install-deps installs it)" % name)


def tool_environment():
    """The environment of the programs the tests start: this one's, less the sanitizer
    runtimes an instrumented build preloads into the interpreter (for the binding), which
    the database's programs have no use for."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def ends_with_this_process():
    """For Popen's preexec_fn: the child is sent SIGTERM when the process (its thread)
    that started it ends, however it ends, so that no server outlives a test that crashed."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def as_server_user():
    """The command prefix that runs a program as the database server's user: PostgreSQL
    and pgbouncer refuse root, so root runs them as `postgres` (as scripts/pg-test-cluster does)."""
    return ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []


def percentile(values, fraction):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def quote_identifier(name):
    return '"' + name.replace('"', '""') + '"'


class Cluster:
    """A PostgreSQL cluster on a Unix socket folder, as scripts/pg-test-cluster makes it:
    role quillon, local connections trusted."""

    def __init__(self, folder):
        self.folder = folder
        self.psql_program = postgres_tool("psql")

    @classmethod
    def start(cls, folder):
        """A cluster of the caller's own in `folder` (stop it with stop())."""
        script = os.path.join(REPO, "scripts", "pg-test-cluster")
        subprocess.run([script, "start", folder], check=True, env=dict(tool_environment(), QUILLON_CLI=CLI))
        return cls(folder)

    def stop(self):
        subprocess.run([os.path.join(REPO, "scripts", "pg-test-cluster"), "stop", self.folder], check=False,
                       env=tool_environment())

    def connection_string(self, database, **keys):
        text = "Provider=PostgreSQL;Host=%s;Port=%d;Database=%s;User ID=%s" % (self.folder, PORT, database, ROLE)
        return text + "".join(";%s=%s" % (k.replace("_", " "), v) for k, v in keys.items())

    def psql(self, database, sql, user=ROLE):
        """The rows of a statement, each a tuple of texts (NULL as None)."""
        answer = subprocess.run(
            [self.psql_program, "-X", "-q", "-A", "-t", "-F", "\x1f", "-P", "null=\x1e", "-v", "ON_ERROR_STOP=1",
             "-h", self.folder, "-p", str(PORT), "-U", user, "-d", database, "-c", sql],
            capture_output=True, text=True, env=tool_environment())
        if answer.returncode != 0:
            raise RuntimeError("psql failed on %r: %s" % (sql[:200], answer.stderr.strip()))
        return [tuple(None if v == "\x1e" else v for v in line.split("\x1f"))
                for line in answer.stdout.split("\n") if line]

    def create_database(self, name, sample=True):
        """A fresh database `name` with the schema, the procedures and (by default) the demo data."""
        subprocess.run([CLI, "init-db", "--force"] + ([] if sample else ["--no-sample"]) +
                       [self.connection_string(name)], check=True, capture_output=True, env=tool_environment())

    def drop_database(self, name):
        self.psql("postgres", "DROP DATABASE IF EXISTS %s WITH (FORCE)" % quote_identifier(name), user="postgres")

    def sessions(self, database):
        """The server sessions open on a database now."""
        return int(self.psql("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = '%s'"
                             % database.replace("'", "''"), user="postgres")[0][0])

    def restart(self):
        """Restarts the server the way an administrator does (fast: sessions are ended, open
        transactions rolled back); returns when it accepts connections again."""
        home = os.path.realpath(self.folder)
        subprocess.run(as_server_user() + [postgres_tool("pg_ctl"), "-D", os.path.join(home, "data"), "-m", "fast",
                                           "-w", "-t", "60", "-l", os.path.join(home, "server.log"), "restart"],
                       check=True, stdout=subprocess.DEVNULL, cwd="/", env=tool_environment())


class Server:
    """A `quillon serve --connection` of its own on a free local port."""

    def __init__(self, connection_string):
        self.connection_string = connection_string
        self.process = None
        self.errors = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        for _ in range(5):  # another program may take the free port first
            self.port = free_port()
            self.process = subprocess.Popen([CLI, "serve", "--connection", self.connection_string, "--port",
                                             str(self.port)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            text=True, env=tool_environment(),
                                            preexec_fn=ends_with_this_process)
            banner = self.process.stdout.readline()
            if banner.startswith("quillon demo members' area on"):
                break
            self.process.wait(10)
        else:
            raise RuntimeError("quillon serve did not start: " + self.process.stderr.read())
        # The request log is drained and dropped; what the server says on stderr is kept.
        self._readers = [threading.Thread(target=self._drain, args=(self.process.stdout, None), daemon=True),
                         threading.Thread(target=self._drain, args=(self.process.stderr, self.errors), daemon=True)]
        for reader in self._readers:
            reader.start()

    @staticmethod
    def _drain(stream, into):
        for line in stream:
            if into is not None:
                into.append(line.rstrip("\n"))

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        for reader in getattr(self, "_readers", []):
            reader.join(5)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)


# --- Pages ---------------------------------------------------------------------------------

def page_messages(body):
    """The texts of the page's status and alert boxes."""
    return [re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", "", m))).strip()
            for m in re.findall(r'role="(?:status|alert)">(.*?)</div>', body, re.S)]


def forms(body):
    """Each post form of a page, as the fields a browser would post from it."""
    return [parse_form(f) for f in re.findall(r"<form method=\"post\".*?</form>", body, re.S)]


def options(body, name):
    """The values a page's select offers."""
    select = re.search(r'<select[^>]*name="%s"[^>]*>(.*?)</select>' % re.escape(name), body, re.S)
    return re.findall(r'<option value="([^"]*)"', select.group(1)) if select else []


SAVED = {"Your address has been saved.", "Your new address replaces the old one from today.",
         "The number is added.", "The number is saved."}


class Write:
    """One save as a writer made it and what the site answered.

    kind: "replace" (two address fields changed: a new location and link, made main, the
    old link closed), "in place" (the comments alone: the stored link rewritten), "new
    address" (a location and link stored for an owner, made main), "new number" or
    "number update". outcome: "acknowledged" (a 303 whose next page names
    success), "refused" (the site said why and wrote nothing), "failed" (an error page)
    or "no answer" (the connection failed or timed out)."""

    __slots__ = ("kind", "owner", "token", "link", "shown", "status", "outcome", "message", "started", "seconds")

    def __init__(self, kind, owner, token, link=0, shown=None):
        self.kind, self.owner, self.token, self.link, self.shown = kind, owner, token, link, shown
        self.status, self.outcome, self.message, self.started, self.seconds = 0, "", "", 0.0, 0.0


class Writer(threading.Thread):
    """Saves addresses and telephone numbers of a few members through the servers' forms
    until `deadline` (time.monotonic()), keeping a Write for each save."""

    # The share of each kind of save; a member with this many numbers gets updates, not more.
    KINDS = (("replace", 45), ("in place", 20), ("number", 35))
    MAX_NUMBERS = 6

    def __init__(self, index, servers, owners, deadline, seed, timeout=30):
        super().__init__(daemon=True)
        self.index, self.servers, self.owners, self.deadline = index, servers, owners, deadline
        self.random = random.Random(seed)
        self.timeout = timeout
        self.clients = [Client(s) for s in servers]  # one session on each server
        self.writes = []
        self.page_failures = []  # (when, status or "no answer", message) of form pages that could not be shown
        self.serial = 0

    def token(self):
        self.serial += 1
        return "w%02d n%06d" % (self.index, self.serial)

    def number(self):
        self.serial += 1
        return "9%02d%07d" % (self.index, self.serial)

    def run(self):
        turn = self.index
        while time.monotonic() < self.deadline:
            turn += 1
            client = self.clients[turn % len(self.clients)]
            owner = self.random.choice(self.owners)
            kind = self.random.choices([k for k, _ in self.KINDS], [w for _, w in self.KINDS])[0]
            try:
                if kind == "number":
                    self.save_number(client, owner)
                else:
                    self.save_address(client, owner, kind)
            except (OSError, urllib.error.URLError) as e:
                self.page_failures.append((time.monotonic(), "no answer", str(e)))
                time.sleep(0.05)

    def page(self, client, path):
        """A form page, or None (noted) when it could not be shown."""
        status, _, body = client.get(path)
        if status != 200:
            self.page_failures.append((time.monotonic(), status, " ".join(page_messages(body))[:300]))
            time.sleep(0.05)
            return None
        return body

    def save_address(self, client, owner, kind):
        path = "/person/%d/address" % owner
        body = self.page(client, path)
        if body is None:
            return
        fields = parse_form(body)
        write = Write(kind, owner, self.token(), link=int(fields.get("LocRef") or 0), shown=fields.get("Comm", ""))
        fields["Comm"] = write.token
        if kind == "replace":
            fields["Add2"] = write.token
        self.post(client, path, fields, write)

    def save_number(self, client, owner):
        path = "/person/%d/telephones" % owner
        body = self.page(client, path)
        if body is None:
            return
        blocks = forms(body)
        stored = [f for f in blocks if f.get("TelephoneRef", "0") != "0"]
        main = self.random.random() < 0.5
        if len(stored) >= self.MAX_NUMBERS:
            fields = self.random.choice(stored)
            ref = fields["TelephoneRef"]
            box = "Telephone_" + ref
            write = Write("number update", owner, self.number(), link=int(ref), shown=fields[box].split(" ")[-1])
        else:
            fields = next(f for f in blocks if f.get("TelephoneRef") == "0")
            box = "Telephone_new"
            write = Write("new number", owner, self.number())
            types = options(body, "TelType")
            if types:
                fields["TelType"] = self.random.choice(types)
        fields[box] = "0113 " + write.token
        fields.pop("main", None)
        if main:
            fields["main"] = "Y"
        self.post(client, path, fields, write)

    def post(self, client, path, fields, write):
        write.started = time.monotonic()
        try:
            status, headers, body = client.post(path, fields)
        except (OSError, urllib.error.URLError) as e:
            write.seconds = time.monotonic() - write.started
            write.outcome, write.message = "no answer", str(e)
            self.writes.append(write)
            return
        write.seconds = time.monotonic() - write.started
        write.status = status
        if status == 303:
            # The message waits in the server that answered, for this session's next page.
            try:
                shown, _, next_page = client.get(headers["Location"])
            except (OSError, urllib.error.URLError) as e:
                shown, next_page = "no answer", str(e)
            said = page_messages(next_page)
            if shown != 200:
                self.page_failures.append((time.monotonic(), shown, " ".join(said)[:300] or next_page[:300]))
            write.message = " ".join(said)
            write.outcome = "acknowledged" if SAVED.intersection(said) else "unclear"
        else:
            write.message = " ".join(page_messages(body))[:400]
            refusal = status == 422 or "not one of yours" in write.message
            write.outcome = "refused" if refusal else "failed"
        self.writes.append(write)


# --- The check of the database ------------------------------------------------------------

OWNER_TABLES = (("individual_loc", "individual_ref", "ind_loc_ref"),
                ("organisation_loc", "organisation_ref", "org_loc_ref"),
                ("contact_loc", "contact_ref", "cont_loc_ref"))


def unlinked_locations(cluster, database):
    """The locations no link points to."""
    links = " UNION ".join("SELECT location_ref FROM %s WHERE location_ref IS NOT NULL" % t for t, _, _ in OWNER_TABLES)
    return {int(r[0]) for r in cluster.psql(database, "SELECT location_ref FROM location WHERE location_ref NOT IN (%s)"
                                            % links)}


def check_database(cluster, database, writes, unlinked_before):
    """Every invariant of the contact records, straight from the tables, and every write
    against what the site said of it. Returns (violations, figures); `unlinked_before` are
    the locations without a link before the writers started (the demo data's own)."""
    violations = []
    figures = {}
    q = lambda sql: cluster.psql(database, sql)  # noqa: E731

    # At most one main location per owner, among all its links and among its current ones.
    for table, owner, _ in OWNER_TABLES:
        for scope, where in (("links", ""), ("current links", " AND (valid_to IS NULL OR valid_to > localtimestamp)")):
            for ref, count in q("SELECT %s, count(*) FROM %s WHERE main_location = 'Y'%s GROUP BY 1 HAVING count(*) > 1"
                                % (owner, table, where)):
                violations.append("%s %s has %s main %s" % (owner, ref, count, scope))
    # At most one main number per owner and family (telephones, faxes), among all its numbers.
    for ind, org, contact, family, count in q(
            "SELECT t.individual_ref, t.organisation_ref, t.contact_ref, CASE WHEN l.lookup_code LIKE 'FAX%' THEN "
            "'fax' ELSE 'telephone' END, count(*) FROM telephone t LEFT JOIN lookup l ON l.lookup_ref = t.type "
            "WHERE t.main_number = 'Y' GROUP BY 1, 2, 3, 4 HAVING count(*) > 1"):
        violations.append("owner (individual %s, organisation %s, contact %s) has %s main %s numbers"
                          % (ind, org, contact, count, family))
    # No link without its location, and no location left without a link.
    for table, _, key in OWNER_TABLES:
        for (ref,) in q("SELECT k.%s FROM %s k LEFT JOIN location l ON l.location_ref = k.location_ref WHERE "
                        "l.location_ref IS NULL" % (key, table)):
            violations.append("%s %s names no location" % (table, ref))
    for ref in sorted(unlinked_locations(cluster, database) - unlinked_before):
        violations.append("location %s has no link" % ref)

    # What the tables hold of the writes: each replace's location (by its address line)
    # with its links, each link's comments, each number.
    locations = {}
    for token, location, owner, closed in q(
            "SELECT l.address2, l.location_ref, k.individual_ref, k.valid_to IS NOT NULL FROM location l LEFT JOIN "
            "individual_loc k ON k.location_ref = l.location_ref WHERE l.address2 ~ '^w[0-9]+ n[0-9]+$'"):
        locations.setdefault(token, []).append((location, owner, closed == "t"))
    comments = {int(ref): text for ref, text in q("SELECT ind_loc_ref, comments FROM individual_loc")}
    closed_links = {int(ref) for (ref,) in q("SELECT ind_loc_ref FROM individual_loc WHERE valid_to IS NOT NULL")}
    numbers = {}
    number_of_ref = {}
    for ref, owner, number in q("SELECT telephone_ref, individual_ref, number FROM telephone"):
        numbers.setdefault(number, []).append(owner)
        number_of_ref[int(ref)] = number

    # A write that failed may still have been committed (its answer was lost); a refused one never is.
    uncertain = {w.token for w in writes if w.outcome in ("failed", "no answer", "unclear")}
    may_stand = lambda w: w.outcome == "acknowledged" or w.token in uncertain  # noqa: E731
    # The numbers an update may have replaced, and the values a rewritten link or number may hold.
    replaced_numbers = {w.shown for w in writes if w.kind == "number update" and may_stand(w)}
    # A row rewritten by an acknowledged write holds one of the values that may stand; a
    # row whose every rewrite failed may also still hold what the writers were shown.
    values_of, acknowledged_rows = {}, set()
    for w in writes:
        if w.kind in ("in place", "number update"):
            values = values_of.setdefault((w.kind, w.link), set())
            if may_stand(w):
                values.add(w.token)
            if w.outcome == "acknowledged":
                acknowledged_rows.add((w.kind, w.link))
    for w in writes:
        if w.kind in ("in place", "number update") and (w.kind, w.link) not in acknowledged_rows:
            values_of[(w.kind, w.link)].add(w.shown or None)

    committed_anyway = 0
    for w in writes:
        if w.kind in ("replace", "new address"):
            found = locations.get(w.token, [])
            if len(found) > 1 or any(owner != str(w.owner) for _, owner, _ in found):
                violations.append("%s %s for member %d: locations and owners %s" % (w.kind, w.token, w.owner, found))
            present = bool(found)
            if present and w.link and w.link not in closed_links:
                violations.append("replace %s stored its new address but left link %s open" % (w.token, w.link))
        elif w.kind == "new number":
            present = str(w.owner) in numbers.get(w.token, [])
            if not present and w.outcome == "acknowledged" and w.token in replaced_numbers:
                continue  # written, then rewritten by an update
        elif w.kind == "in place":
            present = w.link in comments
        else:
            present = w.link in number_of_ref
        if w.outcome == "acknowledged" and not present:
            violations.append("acknowledged %s %s for member %d is not in the database" % (w.kind, w.token, w.owner))
        if w.outcome == "refused" and w.kind in ("replace", "new address", "new number") and present:
            violations.append("refused %s %s was written" % (w.kind, w.token))
        if w.token in uncertain and w.kind in ("replace", "new address", "new number") and present:
            committed_anyway += 1
    for (kind, ref), tokens in sorted(values_of.items()):
        held = comments.get(ref) if kind == "in place" else number_of_ref.get(ref)
        if (held or None) not in tokens:
            violations.append("%s of %s holds %r, none of the values acknowledged for it" % (kind, ref, held))
    # No refused value anywhere.
    refused = {w.token for w in writes if w.outcome == "refused"}
    for text in sorted((set(comments.values()) | set(numbers)) & refused):
        violations.append("refused value %s was written" % text)
    figures["committed although their call failed"] = committed_anyway
    return violations, figures
