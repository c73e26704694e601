"""The demo members' area as the site's tests meet it: a fresh demo database, a
`quillon serve` on a free local port started and stopped by the test, and a browser-
like HTTP client that keeps the session cookie and shows each answer as it came
(redirects are not followed unless asked).

    with DemoSite() as site:
        client = site.client()
        status, headers, body = client.get("/person/4/address")
        site.rows("SELECT town FROM location WHERE location_ref = ?", 3)

The database is the run's (QUILLON_TEST_DATABASE, as for the C++ suites): an embedded
file by default, or with "postgresql" a database of its own in the PostgreSQL cluster
that QUILLON_TEST_PG_HOST (its socket folder or host; the build tree's pg/, beside
QUILLON_CLI, by default), QUILLON_TEST_PG_PORT (5432) and QUILLON_TEST_PG_USER
(quillon) name, made by `quillon init-db` and dropped at the end. What the tests read
and write straight in it goes through DemoDatabase, sqlite3 on the file and psql on the
server, so the checks do not depend on the code under test. The SQL they hand it is
taken by both databases alike: coalesce, TRUE/FALSE, no sqlite_master or rowid; a
boolean reads back as 1 or 0, as the embedded database gives it.
"""

import contextlib
import decimal
import html.parser
import http.client
import itertools
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request


def _folded(text):
    """A text as the database's case-insensitive collation compares it: without its
    trailing spaces, each character in lower case (where that is one character)."""
    out = []
    for c in text.rstrip(" "):
        lower = c.lower()
        out.append(lower if len(lower) == 1 and ord(c) <= 0xFFFF else c)
    return "".join(out)


def _quillon_ci(a, b):
    x, y = _folded(a), _folded(b)
    return (x > y) - (x < y)


def connect_sqlite(path, **options):
    """A connection to an embedded database made by quillon, with the collation its text
    columns are declared with (quillon_ci): without it SQLite cannot compare them."""
    db = sqlite3.connect(path, **options)
    db.create_collation("quillon_ci", _quillon_ci)
    return db

CLI = os.environ.get("QUILLON_CLI")
ON_POSTGRESQL = os.environ.get("QUILLON_TEST_DATABASE", "").lower() == "postgresql"


def sqlite_only(why):
    """Skips a test (or a class of them) on any database but the embedded one: for the
    tests about SQLite files themselves. `why` says what ties the test to SQLite."""
    return unittest.skipIf(ON_POSTGRESQL, "about SQLite itself: " + why)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FormFields(html.parser.HTMLParser):
    """What a browser posts for a form: text and hidden inputs, ticked boxes, the
    selected option of each select (else the first), text areas."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.fields = {}
        self._select = None
        self._first_option = None
        self._textarea = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input":
            kind = a.get("type", "text").lower()
            if kind in ("text", "hidden", "tel", "email", "search") or (kind == "checkbox" and "checked" in a):
                self.fields[a["name"]] = a.get("value", "")
        elif tag == "select":
            self._select, self._first_option = a["name"], None
        elif tag == "option" and self._select:
            if self._first_option is None:
                self._first_option = a.get("value", "")
                self.fields.setdefault(self._select, self._first_option)
            if "selected" in a:
                self.fields[self._select] = a.get("value", "")
        elif tag == "textarea":
            self._textarea = a["name"]
            self.fields[self._textarea] = ""

    def handle_endtag(self, tag):
        if tag == "select":
            self._select = None
        elif tag == "textarea":
            self._textarea = None

    def handle_data(self, data):
        if self._textarea:
            self.fields[self._textarea] += data


def parse_form(text):
    parser = FormFields()
    parser.feed(text)
    return parser.fields


# What COPY's text format writes for a backslash and the control characters.
_COPY_ESCAPES = {"b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}


def _from_copy(field, kind):
    """A value of COPY's text format as sqlite3 gives the same value: None for NULL,
    int for an integer, 1 or 0 for a boolean, float for a fraction, else the server's text
    (a timestamp as "2024-03-09 00:00:00", as the embedded database stores it)."""
    if field == "\\N":
        return None
    text = re.sub(r"\\(.)", lambda m: _COPY_ESCAPES.get(m.group(1), m.group(1)), field)
    if kind in ("smallint", "integer", "bigint"):
        return int(text)
    if kind == "boolean":
        return 1 if text == "t" else 0
    if kind == "numeric":
        number = decimal.Decimal(text)
        return int(number) if number == number.to_integral_value() else float(number)
    if kind in ("real", "double precision"):
        return float(text)
    return text


def _psql_program():
    """The newest installed server's own psql, else the one on PATH (on Debian that one
    is a wrapper that starts Perl first: a third of each read's time)."""
    versions = [name for name in os.listdir("/usr/lib/postgresql") if name.isdigit()] \
        if os.path.isdir("/usr/lib/postgresql") else []
    for version in sorted(versions, key=int, reverse=True):
        program = "/usr/lib/postgresql/%s/bin/psql" % version
        if os.access(program, os.X_OK):
            return program
    return shutil.which("psql") or "psql"


def _sqlite_name(name):
    return '"%s"' % name.replace('"', '""')


class DemoDatabase:
    """A fresh database with the demo data, on the run's database; close() removes it.
    `serve_options()` are the options that serve it, `connection_string` is the
    library's name for it."""

    _numbers = itertools.count()

    def __init__(self):
        if ON_POSTGRESQL:
            self.host = os.environ.get("QUILLON_TEST_PG_HOST") or os.path.join(os.path.dirname(CLI or "."), "pg")
            self.port = os.environ.get("QUILLON_TEST_PG_PORT") or "5432"
            self.user = os.environ.get("QUILLON_TEST_PG_USER") or "quillon"
            self.psql = _psql_program()
            self.name = "quillon_site_%d_%d" % (os.getpid(), next(self._numbers))
            self.path = None
            self.connection_string = "Provider=PostgreSQL;Host=%s;Port=%s;Database=%s;User ID=%s" % (
                self.host, self.port, self.name, self.user)
            # --force: a database of the same name can only be one a killed run left behind.
            self._init_db("--force", self.connection_string)
        else:
            self._tmp = tempfile.TemporaryDirectory()
            self.path = os.path.join(self._tmp.name, "members.db")
            self.connection_string = "Provider=SQLite;Data Source=" + self.path
            self._init_db(self.path)

    @staticmethod
    def _init_db(*args):
        made = subprocess.run([CLI, "init-db"] + list(args), capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            raise RuntimeError("quillon init-db %s failed: %s" % (" ".join(args), made.stderr))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Removes the database (on the server, ending the sessions still on it)."""
        if ON_POSTGRESQL:
            self._psql("postgres", 'DROP DATABASE IF EXISTS :"name" WITH (FORCE)', {"name": self.name})
        else:
            self._tmp.cleanup()

    def serve_options(self):
        """The options of `quillon serve` that serve this database."""
        return ["--connection", self.connection_string] if ON_POSTGRESQL else ["--database", self.path]

    def rows(self, sql, *params):
        """Every row of a query, as tuples; `?` in the SQL stands for each of `params`."""
        if not ON_POSTGRESQL:
            with self._sqlite() as db:
                return db.execute(sql, params).fetchall()
        query, values = self._bound(sql, params)
        # The result's column types first, then its rows in COPY's text format, which
        # tells NULL from an empty text and holds any character.
        out = self._psql(self.name, "%s\n\\gdesc\n\\echo\nCOPY (%s) TO STDOUT\n" % (query, query), values)
        description, data = out.split("\n\n", 1)
        kinds = [line.rsplit("|", 1)[1] for line in description.split("\n")]
        return [tuple(_from_copy(field, kind) for field, kind in zip(line.split("\t"), kinds))
                for line in data.split("\n")[:-1]]

    def count(self, sql, *params):
        """The first value of a query's first row."""
        return self.rows(sql, *params)[0][0]

    def execute(self, sql, *params):
        """Runs a statement that changes the database, and commits it."""
        if not ON_POSTGRESQL:
            with self._sqlite() as db:
                db.execute(sql, params)
            return
        query, values = self._bound(sql, params)
        self._psql(self.name, query, values)

    def refuse_writes(self, table, message):
        """From now on every row inserted into `table` or changed in it fails with
        `message`, as a database that has run out of room would."""
        if not ON_POSTGRESQL:
            with self._sqlite() as db:
                for event in ("INSERT", "UPDATE"):
                    db.execute("CREATE TRIGGER %s BEFORE %s ON %s BEGIN SELECT RAISE(ABORT, '%s'); END"
                               % (_sqlite_name("refuse_%s_%s" % (table, event.lower())), event, _sqlite_name(table),
                                  message.replace("'", "''")))
            return
        self._psql(self.name,
                   "CREATE OR REPLACE FUNCTION quillon_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END$$;\n"
                   'CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON :"table" FOR EACH ROW '
                   "EXECUTE FUNCTION quillon_test_refuse(:'message');\n",
                   {"table": table.lower(), "message": message})

    @contextlib.contextmanager
    def _sqlite(self):
        """A connection to the file, committed and closed after use."""
        db = connect_sqlite(self.path)
        try:
            yield db
            db.commit()
        finally:
            db.close()

    @staticmethod
    def _bound(sql, params):
        """The SQL with each `?` outside quotes as a psql variable (p1, p2...), which psql
        writes in as a quoted literal; the variables' values."""
        values = {}

        def bind(match):
            if match.group(0) != "?":
                return match.group(0)  # a quoted text or name, left as it is
            if len(values) == len(params):
                raise ValueError("more ? than values in: " + sql)
            value = params[len(values)]
            values["p%d" % (len(values) + 1)] = int(value) if isinstance(value, bool) else value  # 1 or 0, as sqlite3
            return "NULL" if value is None else ":'p%d'" % len(values)

        bound = re.sub(r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|\?", bind, sql)
        if len(values) != len(params):
            raise ValueError("%d values for %d ? in: %s" % (len(params), len(values), sql))
        return bound.strip().rstrip(";"), {k: v for k, v in values.items() if v is not None}

    def _psql(self, database, script, variables):
        """Runs a psql script on one database of the cluster; what it printed."""
        command = [self.psql, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.host,
                   "-p", self.port, "-U", self.user, "-d", database]
        for name, value in variables.items():
            command += ["-v", "%s=%s" % (name, value)]
        # The sanitizers' runtimes preloaded into the interpreter under ASan are not
        # psql's: it can hang on them.
        env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        done = subprocess.run(command, input=script, capture_output=True, encoding="utf-8", timeout=60,
                              env=dict(env, PGCLIENTENCODING="UTF8"))
        if done.returncode != 0:
            raise AssertionError("psql on %s failed: %s\n%s" % (database, done.stderr.strip(), script))
        return done.stdout


class DemoSite:
    """A `quillon serve` of its own on a fresh DemoDatabase (`database`); `extra` are
    further options (--debug, --timeout 2), `env` the server's environment (default
    this process's)."""

    def __init__(self, *extra, env=None):
        self.extra = list(extra)
        self.env = env
        self.database = DemoDatabase()
        self.process = None
        self.log = []
        self.errors = []

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.database.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Stops the server and removes its database."""
        self.stop()
        self.database.close()

    def start(self):
        for _ in range(5):  # another program may take the free port first
            self.port = free_port()
            self.process = subprocess.Popen(
                [CLI, "serve", "--port", str(self.port)] + self.database.serve_options() + self.extra,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env)
            banner = self.process.stdout.readline()
            if banner.startswith("quillon demo members' area on"):
                break
            self.process.wait(10)
        else:
            raise RuntimeError("quillon serve did not start: " + self.process.stderr.read())
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.log), daemon=True),
                         threading.Thread(target=self._read, args=(self.process.stderr, self.errors), daemon=True)]
        for r in self._readers:
            r.start()
        # The banner comes just before the listening socket is served; wait for an answer.
        for _ in range(200):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.025)

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        for r in getattr(self, "_readers", []):
            r.join(5)
        if self.process:
            self.process.stdout.close()
            self.process.stderr.close()

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def url(self, path):
        return self.base + path

    def client(self):
        return Client(self)

    def stored_address(self, person):
        """The person's current main address, as the tables hold it."""
        found = self.rows(
            "SELECT k.ind_loc_ref, l.address1, l.address2, l.town, l.county, l.postcode FROM individual_loc k "
            "JOIN location l ON l.location_ref = k.location_ref WHERE k.individual_ref = ? AND "
            "k.valid_to IS NULL AND k.main_location = 'Y'", person)
        return found[0] if found else None

    def rows(self, sql, *params):
        """Every row of a query on the site's database."""
        return self.database.rows(sql, *params)

    def count(self, sql, *params):
        return self.database.count(sql, *params)


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class Client:
    """A browser's part of the conversation: one cookie jar, one session."""

    def __init__(self, site):
        self.site = site
        self.jar = urllib.request.HTTPCookieProcessor()
        self.plain = urllib.request.build_opener(self.jar, _NoRedirect())
        self.following = urllib.request.build_opener(self.jar)

    def request(self, method, path, data=None, headers=None, follow=False):
        req = urllib.request.Request(self.site.url(path), data=data, method=method, headers=headers or {})
        try:
            with (self.following if follow else self.plain).open(req, timeout=30) as answer:
                return answer.status, answer.headers, answer.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode("utf-8", "replace")

    def get(self, path, follow=False, headers=None):
        return self.request("GET", path, headers=headers, follow=follow)

    def post(self, path, fields, follow=False, headers=None):
        body = urllib.parse.urlencode(fields).encode("utf-8")
        return self.request("POST", path, data=body, follow=follow,
                            headers=dict({"Content-Type": "application/x-www-form-urlencoded"}, **(headers or {})))

    def form(self, path):
        """The fields a browser would post from the page's form."""
        status, _, body = self.get(path)
        assert status == 200, (status, body)
        return parse_form(body)


def raw_request(port, data, read=True, timeout=10):
    """Sends bytes as they are and returns the status line the server answered with."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        if not read:
            return None
        answer = http.client.HTTPResponse(s)
        answer.begin()
        return answer.status
