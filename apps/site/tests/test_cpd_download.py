"""A member's CPD statement downloaded from the demo site over HTTP: a Word document
with the member's programme, its period header and its course rows, read only, and
nothing left behind on the server."""

import io
import os
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite  # noqa: E402

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"


def paragraphs(root):
    """The text of every paragraph of the body, table cells included, in order."""
    return ["".join(t.text or "" for t in p.iter(W + "t")) for p in root.iter(W + "p")]


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class CpdStatementDownload(unittest.TestCase):
    def setUp(self):
        # The server makes each statement in its temporary folder: one of the test's own,
        # to see that nothing stays there.
        self.spool = tempfile.TemporaryDirectory()
        saved = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = self.spool.name
        try:
            self.site = DemoSite().__enter__()
        finally:
            if saved is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = saved

    def tearDown(self):
        self.site.__exit__(None, None, None)
        self.spool.cleanup()

    def status_of(self, path):
        try:
            return urllib.request.urlopen(self.site.url(path)).status
        except urllib.error.HTTPError as e:
            return e.code

    def test_a_member_with_a_programme_downloads_the_statement(self):
        answer = urllib.request.urlopen(self.site.url("/person/1/cpd"))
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
        self.assertEqual(os.listdir(self.spool.name), [])

    def test_no_statement_without_a_programme_or_a_member(self):
        self.assertEqual(self.status_of("/person/2/cpd"), 404)
        self.assertEqual(self.status_of("/person/999/cpd"), 404)
        self.assertEqual(os.listdir(self.spool.name), [])


if __name__ == "__main__":
    unittest.main()
