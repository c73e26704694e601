"""The quillon command as its user meets it: help and unknown commands, init-db that
keeps an existing file, and `quillon serve`: what it refuses to start on, the port
it will not share, where it listens, what it logs, and clients it cannot be stalled by."""

import concurrent.futures
import os
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

from demo_site import CLI, DemoSite, connect_sqlite, free_port, sqlite_only


def run(*args, **kw):
    return subprocess.run([CLI] + list(args), capture_output=True, text=True, timeout=60, **kw)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class Command(unittest.TestCase):
    def test_help_and_unknown_commands(self):
        top = run("--help")
        self.assertEqual((top.returncode, top.stderr), (0, ""))
        for command in ("init-db", "call", "classes", "serve"):
            self.assertIn("quillon " + command, top.stdout)
        self.assertEqual(run("help").stdout, top.stdout)
        bare = run()
        self.assertEqual((bare.returncode, bare.stdout), (2, ""))
        self.assertIn("usage:", bare.stderr)
        unknown = run("frobnicate")
        self.assertEqual(unknown.returncode, 2)
        self.assertIn("unknown command 'frobnicate'", unknown.stderr)
        for command in ("init-db", "call", "classes", "serve"):
            for asked in ([command, "--help"], [command, "-h"], ["help", command]):
                with self.subTest(asked=asked):
                    answer = run(*asked)
                    self.assertEqual(answer.returncode, 0)
                    self.assertTrue(answer.stdout.startswith("usage: quillon " + command), answer.stdout)
        # A call's own arguments may be "--help": only its options ask for help.
        as_value = run("call", "quillon.Helper", "returnSQLFriendlyString", "--help")
        self.assertEqual(as_value.returncode, 0)
        self.assertIn('"result": "--help"', as_value.stdout)

    @sqlite_only("init-db of a file path")
    def test_init_db_keeps_an_existing_file_unless_forced(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "members.db")
            self.assertEqual(run("init-db", path).returncode, 0)
            db = connect_sqlite(path)
            db.execute("UPDATE individual SET surname = 'Kept' WHERE individual_ref = 1")
            db.commit()
            db.close()
            again = run("init-db", path)
            self.assertEqual(again.returncode, 1)
            self.assertIn("already exists", again.stderr)
            db = connect_sqlite(path)
            self.assertEqual(db.execute("SELECT surname FROM individual WHERE individual_ref = 1").fetchone()[0],
                             "Kept")
            db.close()
            forced = run("init-db", "--force", path)
            self.assertEqual(forced.returncode, 0, forced.stderr)
            db = connect_sqlite(path)
            self.assertNotEqual(db.execute("SELECT surname FROM individual WHERE individual_ref = 1").fetchone()[0],
                                "Kept")
            db.close()
            self.assertFalse(os.path.exists(os.path.join(tmp, "--help")))


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class ServeRefuses(unittest.TestCase):
    @sqlite_only("files that are missing, no database or another program's")
    def test_a_database_that_is_missing_or_not_ours(self):
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "notes.txt")
            with open(text, "w") as f:
                f.write("not a database\n" * 100)
            foreign = os.path.join(tmp, "foreign.db")
            db = sqlite3.connect(foreign)
            db.execute("CREATE TABLE individual (x)")
            db.commit()
            db.close()
            cases = [(os.path.join(tmp, "missing.db"), "there is no database at"), (text, "is not a quillon database"),
                     (foreign, "is not a quillon database"), (tmp, "is not a database file")]
            for path, says in cases:
                with self.subTest(path=os.path.basename(path)):
                    answer = run("serve", "--port", str(free_port()), "--database", path)
                    self.assertEqual(answer.returncode, 1)
                    self.assertIn(says, answer.stderr)
            self.assertFalse(os.path.exists(os.path.join(tmp, "missing.db")))

    def test_a_port_in_use(self):
        with DemoSite() as site:
            second = run("serve", "--port", str(site.port), *site.database.serve_options())
            self.assertEqual(second.returncode, 1)
            self.assertIn("port %d on 127.0.0.1 is already in use" % site.port, second.stderr)
            self.assertEqual(site.client().get("/")[0], 200)

    def test_bad_options(self):
        for args in (["--port", "0"], ["--port", "x"], ["--timeout", "-1"], ["--frob"]):
            with self.subTest(args=args):
                answer = run("serve", *args)
                self.assertEqual(answer.returncode, 2)
                self.assertIn("see quillon serve --help", answer.stderr)


def listening_addresses(port):
    """The local addresses of the sockets listening on `port` (from /proc/net/tcp*)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    local, state = line.split()[1], line.split()[3]
                    address, hexport = local.split(":")
                    if state == "0A" and int(hexport, 16) == port:
                        found.append(address)
        except FileNotFoundError:
            pass
    return found


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class Serving(unittest.TestCase):
    def test_it_listens_on_the_loopback_address_only(self):
        with DemoSite() as site:
            self.assertEqual(listening_addresses(site.port), ["0100007F"])

    def test_one_log_line_per_request_without_tokens(self):
        with DemoSite() as site:
            client = site.client()
            fields = client.form("/person/4/address")
            fields["Town"] = "Logged"
            client.post("/person/4/address", fields)
            client.get("/nowhere?form_token=" + fields["form_token"])
            client.get("/person/4/address?secret=1")
            deadline = time.time() + 10
            while len(site.log) < 4 and time.time() < deadline:
                time.sleep(0.02)
            lines = list(site.log)
            self.assertEqual([line.split()[2:5] for line in lines],
                             [["GET", "/person/4/address", "200"], ["POST", "/person/4/address", "303"],
                              ["GET", "/nowhere", "404"], ["GET", "/person/4/address", "200"]])
            for line in lines:  # ends with the time taken
                self.assertRegex(line, r" [0-9]+ [0-9]+\.[0-9] ms$")
            self.assertNotIn(fields["form_token"], "\n".join(lines))
            self.assertNotIn("Logged", "\n".join(lines))
            self.assertNotIn("secret", "\n".join(lines))

    def test_the_listen_backlog_holds_fifty_clients_at_once(self):
        with DemoSite() as site:
            if shutil.which("ss"):
                listing = subprocess.run(["ss", "-Hltn", "sport = :%d" % site.port], capture_output=True,
                                         text=True).stdout.split()
                self.assertGreaterEqual(int(listing[2]), 128)  # Send-Q of a listening socket: its backlog

            def visit(_):
                with urllib.request.urlopen(site.url("/"), timeout=30) as answer:
                    return answer.status

            with concurrent.futures.ThreadPoolExecutor(50) as pool:
                self.assertEqual(list(pool.map(visit, range(50))), [200] * 50)

    def test_slow_clients_are_cut_off_and_others_served(self):
        # More trickling clients than workers: each sends a byte of its request every
        # half second, well within any one read's timeout, and never finishes.
        with DemoSite("--timeout", "2") as site:
            slow = [socket.create_connection(("127.0.0.1", site.port), timeout=10) for _ in range(40)]
            closed = set()
            stop = threading.Event()

            def trickle():
                for s in slow:
                    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                while not stop.wait(0.5):
                    for i, s in enumerate(slow):
                        if i not in closed:
                            try:
                                s.sendall(b"X")
                            except OSError:
                                closed.add(i)

            trickler = threading.Thread(target=trickle)
            trickler.start()
            try:
                time.sleep(0.5)
                with urllib.request.urlopen(site.url("/"), timeout=20) as answer:
                    self.assertEqual(answer.status, 200)
                # The server has closed every slow connection (at its deadline, not at its end).
                for i, s in enumerate(slow):
                    try:
                        while s.recv(4096):
                            pass
                    except ConnectionResetError:
                        pass
                    except socket.timeout:
                        self.fail("slow connection %d was left open" % i)
            finally:
                stop.set()
                trickler.join()
                for s in slow:
                    s.close()


def read_answer(sock, pending=b""):
    """One answer from a raw socket: (status, headers with lower-case names, body, the
    bytes read after it)."""
    data = pending
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("the connection ended before an answer's head: %r" % data[:200])
        data += chunk
    head, data = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers["content-length"])
    while len(data) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("the connection ended inside a body")
        data += chunk
    return int(lines[0].split()[1]), headers, data[:length], data[length:]


def ends(sock):
    """True when the server closes the connection (within the socket's timeout)."""
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


def get(port, path, close=False):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" %
            (path, port, "Connection: close\r\n" if close else "")).encode()


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class Connections(unittest.TestCase):
    def test_idle_kept_alive_connections_hold_no_worker_and_close_at_their_limit(self):
        # More idle connections than the server has workers: each is served again on
        # the same socket, others are served meanwhile, and the server closes each once
        # it has waited its limit (--timeout 2 gives 2 s).
        with DemoSite("--timeout", "2") as site:
            kept = [socket.create_connection(("127.0.0.1", site.port), timeout=10) for _ in range(40)]
            try:
                for s in kept:
                    s.sendall(get(site.port, "/custom/padlock.gif"))
                    status, headers, body, rest = read_answer(s)
                    self.assertEqual((status, headers.get("connection", "")), (200, ""))
                    self.assertTrue(body.startswith(b"GIF"))
                with urllib.request.urlopen(site.url("/"), timeout=10) as answer:
                    self.assertEqual(answer.status, 200)
                for s in kept:
                    s.sendall(get(site.port, "/person/4/address"))
                    status, _, body, rest = read_answer(s)
                    self.assertEqual((status, rest), (200, b""))
                    self.assertIn(b"</html>", body)
                for i, s in enumerate(kept):
                    self.assertTrue(ends(s), "idle connection %d was left open" % i)
            finally:
                for s in kept:
                    s.close()

    def test_pipelined_requests_are_answered_in_order_and_close_is_honoured(self):
        with DemoSite() as site:
            with socket.create_connection(("127.0.0.1", site.port), timeout=10) as s:
                s.sendall(get(site.port, "/custom/padlock.gif") + get(site.port, "/nowhere") +
                          get(site.port, "/person/4/address", close=True))
                answers = []
                rest = b""
                for _ in range(3):
                    status, headers, body, rest = read_answer(s, rest)
                    answers.append((status, headers.get("connection", "")))
                self.assertEqual(answers, [(200, ""), (404, ""), (200, "close")])
                self.assertEqual(rest, b"")
                self.assertTrue(ends(s))

    def test_a_connection_serves_a_hundred_requests_then_closes(self):
        with DemoSite() as site:
            with socket.create_connection(("127.0.0.1", site.port), timeout=10) as s:
                said = []
                for _ in range(100):
                    s.sendall(get(site.port, "/custom/padlock.gif"))
                    status, headers, _, rest = read_answer(s)
                    self.assertEqual((status, rest), (200, b""))
                    said.append(headers.get("connection", ""))
                self.assertEqual(said, [""] * 99 + ["close"])
                self.assertTrue(ends(s))

    def test_a_client_that_expects_100_continue_is_told_to_send_its_body(self):
        with DemoSite() as site:
            body = b"form_token=x&Town=Nowhere"
            with socket.create_connection(("127.0.0.1", site.port), timeout=10) as s:
                s.sendall(b"POST /person/4/address HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                          b"Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                          b"Content-Length: %d\r\n\r\n" % (site.port, len(body)))
                interim = b""
                while b"\r\n\r\n" not in interim:
                    chunk = s.recv(1)
                    self.assertTrue(chunk, "no interim answer")
                    interim += chunk
                self.assertTrue(interim.startswith(b"HTTP/1.1 100 Continue\r\n"), interim)
                s.sendall(body)
                status, _, page, _ = read_answer(s)
                self.assertEqual(status, 403)  # no session: the form has expired
                self.assertIn(b"This form has expired", page)


if __name__ == "__main__":
    unittest.main()
