"""`quillon serve` as HTTP: clients that send their requests slowly or by halves hold
nothing another client waits for; requests a proxy in front could read otherwise
(malformed headers, ambiguous lengths, another host's name) are refused before their
body is read; every answer carries the framing and content-type rules."""

import socket
import threading
import time
import unittest
import urllib.parse
import urllib.request

from demo_site import CLI, DemoSite
from test_serve import ends, read_answer

ADDRESS = "/person/4/address"


def head_of(sock):
    """The status line and headers (names in lower case) of the first answer on a socket."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("the connection ended before an answer's head: %r" % data[:200])
        data += chunk
    lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class SlowClients(unittest.TestCase):
    def test_half_requests_and_trickled_bodies_do_not_delay_others(self):
        # 200 clients send half a request line and then nothing, 200 send a post's body
        # a byte at a time; meanwhile every normal request is answered within a second,
        # and at the deadline (--timeout 3) the server has closed all 400.
        with DemoSite("--timeout", "3") as site:
            port = site.port
            half = []
            trickling = []
            stop = threading.Event()
            try:
                for _ in range(200):
                    s = socket.create_connection(("127.0.0.1", port), timeout=10)
                    s.sendall(b"GET /person/4/addr")
                    half.append(s)
                for _ in range(200):
                    s = socket.create_connection(("127.0.0.1", port), timeout=10)
                    s.sendall(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                              b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 400\r\n\r\n"
                              % (ADDRESS.encode(), port))
                    trickling.append(s)

                def trickle():
                    while not stop.wait(0.1):
                        for s in trickling:
                            try:
                                s.send(b"a")
                            except OSError:
                                pass

                trickler = threading.Thread(target=trickle)
                trickler.start()
                try:
                    for _ in range(10):
                        started = time.monotonic()
                        with urllib.request.urlopen(site.url(ADDRESS), timeout=20) as answer:
                            self.assertEqual(answer.status, 200)
                            self.assertIn(b"</html>", answer.read())
                        self.assertLess(time.monotonic() - started, 1.0)
                finally:
                    stop.set()
                    trickler.join()
                for name, group in (("half a request line", half), ("a trickled body", trickling)):
                    for i, s in enumerate(group):
                        with self.subTest(name, connection=i):
                            self.assertTrue(ends(s), "left open")
            finally:
                for s in half + trickling:
                    s.close()


def request(port, method="GET", host=None, extra=b"", body=b""):
    return (b"%s %s HTTP/1.1\r\nHost: %s\r\n" % (method.encode(), ADDRESS.encode(),
                                                (host or "127.0.0.1:%d" % port).encode())) + extra + b"\r\n" + body


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class StrictParsing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.site.__exit__(None, None, None)

    def answer(self, data):
        """The status of the answer to `data`, and whether the server then closed."""
        with socket.create_connection(("127.0.0.1", self.site.port), timeout=10) as s:
            s.sendall(data)
            status, _ = head_of(s)
            return int(status.split()[1]), ends(s)

    def test_malformed_heads_and_ambiguous_lengths_are_refused(self):
        port = self.site.port
        post = b"Content-Type: application/x-www-form-urlencoded\r\n"
        cases = [
            ("a space before the colon", request(port, extra=b"X-Name : value\r\n")),
            ("a folded line", request(port, extra=b"X-Folded: one\r\n two\r\n")),
            ("a folded line with a tab", request(port, extra=b"X-Folded: one\r\n\ttwo three\r\n")),
            ("a zero byte in a name", request(port, extra=b"X-Na\x00me: value\r\n")),
            ("two lengths", request(port, "POST", extra=post + b"Content-Length: 5\r\nContent-Length: 40\r\n",
                                    body=b"Town=")),
            ("two equal lengths", request(port, "POST", extra=post + b"Content-Length: 5\r\nContent-Length: 5\r\n",
                                          body=b"Town=")),
            ("a list of lengths", request(port, "POST", extra=post + b"Content-Length: 5, 40\r\n", body=b"Town=")),
        ] + [("length %r" % value, request(port, "POST", extra=post + b"Content-Length: " + value + b"\r\n",
                                           body=b"Town="))
             for value in (b"+5", b"0x5", b"5 5", b"5abc", b"-5", b"")]
        for name, data in cases:
            with self.subTest(name):
                self.assertEqual(self.answer(data), (400, True))
        # And the server is still there for everyone else.
        self.assertEqual(self.site.client().get("/")[0], 200)

    def test_an_oversized_declared_body_gets_413_without_100_continue(self):
        data = request(self.site.port, "POST", extra=b"Content-Type: application/x-www-form-urlencoded\r\n"
                       b"Expect: 100-continue\r\nContent-Length: 900000000\r\n")
        with socket.create_connection(("127.0.0.1", self.site.port), timeout=10) as s:
            s.sendall(data)
            status, _ = head_of(s)
            self.assertEqual(status.split()[:2], ["HTTP/1.1", "413"])
            self.assertTrue(ends(s))

    def test_another_hosts_name_is_refused_on_reads_and_posts_before_the_body(self):
        port = self.site.port
        client = self.site.client()
        fields = client.form(ADDRESS)
        fields["Town"] = "Rebound Town"
        cookie = "quillon_session=" + fields["form_token"]
        form = ("&".join("%s=%s" % (k, urllib.parse.quote_plus(v)) for k, v in fields.items())).encode()
        for host in ("127.0.0.1.evil.example:%d" % port, "localhost.evil.example:%d" % port, "evil.example:%d" % port,
                     "127.0.0.1:%d.evil.example" % port, "127.0.0.1:1", "127.0.0.1", "127.0.0.1:%d:%d" % (port, port),
                     "127.0.0.256:%d" % port, "[::1].evil.example:%d" % port):
            with self.subTest(host):
                self.assertEqual(self.answer(request(port, host=host)), (421, True))
                # A post is answered from its head alone: its body is never sent.
                head = request(port, "POST", host=host,
                               extra=b"Content-Type: application/x-www-form-urlencoded\r\nCookie: %s\r\n"
                               b"Origin: http://%s\r\nContent-Length: %d\r\n" % (cookie.encode(), host.encode(),
                                                                                 len(form)))
                self.assertEqual(self.answer(head), (421, True))
                self.assertEqual(self.answer(head + form), (421, True))
        self.assertNotEqual(self.site.stored_address(4)[3], "Rebound Town")
        # The same post under the site's own name is stored.
        status, _, _ = client.post(ADDRESS, fields)
        self.assertEqual(status, 303)
        self.assertEqual(self.site.stored_address(4)[3], "Rebound Town")


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class AnswerHeaders(unittest.TestCase):
    def test_every_answer_forbids_framing_and_sniffing(self):
        with DemoSite() as site:
            port = site.port
            cases = [("a page", request(port)), ("a static file", b"GET /static/site.css HTTP/1.1\r\nHost: "
                                                 b"127.0.0.1:%d\r\n\r\n" % port),
                     ("a missing page", b"GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port),
                     ("a refused post", request(port, "POST", extra=b"Content-Length: 3\r\n", body=b"a=b")),
                     ("another host", request(port, host="evil.example:%d" % port)),
                     ("a body too large", request(port, "POST", extra=b"Content-Length: 300000\r\n"))]
            for name, data in cases:
                with self.subTest(name):
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                        s.sendall(data)
                        _, headers = head_of(s)
                    policy = [p.strip() for p in headers["content-security-policy"].split(";")]
                    self.assertIn("frame-ancestors 'none'", policy)
                    self.assertIn("default-src 'self'", policy)
                    self.assertEqual(headers["x-content-type-options"], "nosniff")
            # A redirect after a save too.
            client = site.client()
            status, headers, _ = client.post(ADDRESS, client.form(ADDRESS))
            self.assertEqual(status, 303)
            self.assertIn("frame-ancestors 'none'", headers["Content-Security-Policy"])
            self.assertEqual(headers["X-Content-Type-Options"], "nosniff")


if __name__ == "__main__":
    unittest.main()
