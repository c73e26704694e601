"""The demo members' area as the site's tests meet it: a fresh demo database, a
`quillon serve` on a free local port started and stopped by the test, and a browser-
like HTTP client that keeps the session cookie and shows each answer as it came
(redirects are not followed unless asked).

    with DemoSite() as site:
        client = site.client()
        status, headers, body = client.get("/person/4/address")
"""

import http.client
import os
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from test_address_road import demo_database, parse_form  # noqa: F401 (parse_form is re-exported)

CLI = os.environ.get("QUILLON_CLI")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DemoSite:
    """A `quillon serve` of its own; `extra` are further options (--debug, --timeout 2),
    `env` the server's environment (default this process's)."""

    def __init__(self, *extra, database=None, env=None):
        self.extra = list(extra)
        self.env = env
        self._tmp = tempfile.TemporaryDirectory()
        self.folder = self._tmp.name
        self.database = database or demo_database(self.folder)
        self.process = None
        self.log = []
        self.errors = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Stops the server and removes its folder."""
        self.stop()
        self._tmp.cleanup()

    def start(self):
        for _ in range(5):  # another program may take the free port first
            self.port = free_port()
            self.process = subprocess.Popen(
                [CLI, "serve", "--port", str(self.port), "--database", self.database] + self.extra,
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

    def db(self):
        """A connection to the site's database, for reading rows back (close it)."""
        return sqlite3.connect(self.database)

    def stored_address(self, person):
        """The person's current main address, as the tables hold it."""
        db = self.db()
        try:
            return db.execute(
                "SELECT k.ind_loc_ref, l.address1, l.address2, l.town, l.county, l.postcode FROM individual_loc k "
                "JOIN location l ON l.location_ref = k.location_ref WHERE k.individual_ref = ? AND "
                "k.valid_to IS NULL AND k.main_location = 'Y'", (person,)).fetchone()
        finally:
            db.close()

    def rows(self, sql, *params):
        """Every row of a query on the site's database."""
        db = self.db()
        try:
            return db.execute(sql, params).fetchall()
        finally:
            db.close()

    def count(self, sql, *params):
        return self.rows(sql, *params)[0][0]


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
