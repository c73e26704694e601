"""A member's CPD statement downloaded from the demo site over HTTP: a Word document
with the member's programme, its period header and its course rows, read only, and
nothing left behind on the server."""

import io
import os
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
import zipfile

CLI = os.environ.get("QUILLON_CLI")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def paragraphs(root):
    """The text of every paragraph of the body, table cells included, in order."""
    return ["".join(t.text or "" for t in p.iter(W + "t")) for p in root.iter(W + "p")]


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class CpdStatementDownload(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.database = os.path.join(self.tmp.name, "members.db")
        subprocess.run([CLI, "init-db", self.database], check=True, capture_output=True)
        self.spool = os.path.join(self.tmp.name, "spool")
        os.mkdir(self.spool)
        port = free_port()
        self.base = "http://127.0.0.1:%d" % port
        env = dict(os.environ, TMPDIR=self.spool)
        self.server = subprocess.Popen([CLI, "serve", "--port", str(port), "--database", self.database],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        for _ in range(200):
            try:
                urllib.request.urlopen(self.base + "/").read()
                break
            except OSError:
                time.sleep(0.05)

    def tearDown(self):
        self.server.terminate()
        self.server.wait(10)
        self.tmp.cleanup()

    def status_of(self, path):
        try:
            return urllib.request.urlopen(self.base + path).status
        except urllib.error.HTTPError as e:
            return e.code

    def test_a_member_with_a_programme_downloads_the_statement(self):
        answer = urllib.request.urlopen(self.base + "/person/1/cpd")
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.headers["Content-Type"], DOCX)
        self.assertEqual(answer.headers["Content-Disposition"], 'attachment; filename="cpd-statement-1.docx"')
        package = zipfile.ZipFile(io.BytesIO(answer.read()))
        types = package.read("[Content_Types].xml").decode("utf-8")
        self.assertIn("wordprocessingml.document.main+xml", types)
        self.assertNotIn("template.main+xml", types)
        lines = paragraphs(ET.fromstring(package.read("word/document.xml")))
        # The member, the programme's fields and the first period's header and courses,
        # in the template's order. Her second period has no course yet and is not shown.
        expected = ["Mrs Thornton", "14 Beech Grove", "HG2 0LB", "Continuing Professional Development Scheme",
                    "In progress", "01 Apr 2023", "31 Mar 2026", "11.5 Hours", "Period Name:", "Year 1 (2023/24)",
                    "Start:", "01 Apr 2023", "End:", "31 Mar 2024", "Value:", "11.5", "Grade:", "Requirement met",
                    "Name", "Value", "Start", "End", "Description",
                    "Employment Law Update - Keep legal knowledge current", "6", "14 Jun 2023",
                    "Leading Hybrid Teams - Develop leadership skills", "3.5", "02 Nov 2023", "09 Nov 2023",
                    "Coaching Conversations", "2", "20 Feb 2024"]
        at = 0
        for text in expected:
            self.assertIn(text, lines[at:], "%r after %r" % (text, lines[:at]))
            at = lines.index(text, at) + 1
        self.assertNotIn("Year 2 (2024/25)", lines)
        settings = ET.fromstring(package.read("word/settings.xml"))
        protection = settings.find(W + "documentProtection")
        self.assertEqual(protection.get(W + "edit"), "readOnly")
        self.assertEqual(protection.get(W + "enforcement"), "1")
        self.assertEqual(os.listdir(self.spool), [])

    def test_no_statement_without_a_programme_or_a_member(self):
        self.assertEqual(self.status_of("/person/2/cpd"), 404)
        self.assertEqual(self.status_of("/person/999/cpd"), 404)
        self.assertEqual(os.listdir(self.spool), [])


if __name__ == "__main__":
    unittest.main()
