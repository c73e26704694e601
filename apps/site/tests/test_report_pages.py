"""The reports pages of the demo site over HTTP: a new page instance, its values edited
and saved, "Show report" sending the browser to the render address, and the render
page checking that address, refusing it once it has been tampered with."""

import hashlib
import hmac
import html.parser
import re
import time
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite  # noqa: E402

KEY = "demo-key-\u00e9"


class Inputs(html.parser.HTMLParser):
    """The inputs of the first form with the given action, as a browser posts them."""

    def __init__(self, action):
        super().__init__(convert_charrefs=True)
        self.action, self.inside, self.fields = action, False, {}

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.inside = a.get("action") == self.action and not self.fields
        elif tag == "input" and self.inside and a.get("name"):
            self.fields[a["name"]] = a.get("value", "")

    def handle_endtag(self, tag):
        if tag == "form":
            self.inside = False


def form(page, action):
    parser = Inputs(action)
    parser.feed(page)
    return parser.fields


def digest(text):
    """MD5 of the text followed by the key: one byte per character, its low 8 bits."""
    return hashlib.md5(bytes(ord(c) & 0xFF for c in text + KEY)).hexdigest()


def sign(query_before_signature):
    """The signature piece of a render address: the HMAC-SHA-256 under the key (UTF-8)."""
    mac = hmac.new(KEY.encode("utf-8"), query_before_signature.encode("ascii"), hashlib.sha256).hexdigest()
    return "&PCheckSumSignature=" + mac


def split_signed(address):
    """(the address up to ParamCount, report, page instance, expiry) of a signed address,
    after checking its signature here."""
    match = re.fullmatch(r"(.*)&PCheckSumReport=(\d+)&PCheckSumPage=(\d+)&PCheckSumExpires=(\d+)"
                         r"&PCheckSumSignature=([0-9a-f]{64})", address)
    assert match, address
    query = address[address.index("?") + 1:]
    assert sign(query[:query.rindex("&PCheckSumSignature=")]) == "&PCheckSumSignature=" + match.group(5)
    return match.group(1), int(match.group(2)), int(match.group(3)), int(match.group(4))


def resigned(address, **fields):
    """The address with its report, page instance or expiry set as given and signed again
    with the key, as only someone holding the key could."""
    unsigned, report, page, expires = split_signed(address)
    report, page, expires = fields.get("report", report), fields.get("page", page), fields.get("expires", expires)
    text = "%s&PCheckSumReport=%d&PCheckSumPage=%d&PCheckSumExpires=%d" % (unsigned, report, page, expires)
    return text + sign(text[text.index("?") + 1:])


def encode(text):
    """The render address's encoding: letters and digits stay, a space is "+", every
    other character "%" and its Windows-1252 code in hexadecimal without leading zeros."""
    out = ""
    for c in text:
        if c.isascii() and c.isalnum():
            out += c
        elif c == " ":
            out += "+"
        else:
            out += "%%%X" % c.encode("cp1252")[0]
    return out


def cells(page):
    """The page with its table cells' column labels (data-label, for phones) left out."""
    return re.sub(r' data-label="[^"]*"', "", page)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class Site:
    """A demo server on a fresh demo database, with the report hash key (kept in a
    file in `folder`) or none, and a browser with a cookie jar (the form token travels
    in the session cookie)."""

    def __init__(self, folder, key):
        env = dict(os.environ)
        env.pop("QUILLON_REPORT_HASH_KEY", None)
        env.pop("QUILLON_REPORT_HASH_KEY_FILE", None)
        if key is not None:
            key_file = os.path.join(folder, "report.key")
            with open(key_file, "w", encoding="utf-8") as f:
                f.write(key + "\n")
            env["QUILLON_REPORT_HASH_KEY_FILE"] = key_file
        self.server = DemoSite(env=env)
        self.server.start()
        self.base = self.server.base
        jar = urllib.request.HTTPCookieProcessor()
        self.browser = urllib.request.build_opener(jar)
        self.still = urllib.request.build_opener(jar, NoRedirect())

    def get(self, path):
        return self.browser.open(self.base + path).read().decode("utf-8")

    def post(self, path, fields):
        return self.browser.open(self.base + path, data=urllib.parse.urlencode(fields).encode("utf-8")).read().decode(
            "utf-8")

    def status(self, path):
        """The status and body of a GET, redirects not followed."""
        try:
            answer = self.still.open(self.base + path)
            return answer.status, answer.headers, answer.read().decode("utf-8")
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode("utf-8")

    def stop(self):
        self.server.close()


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class ReportPages(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.site = Site(self.tmp.name, KEY)

    def tearDown(self):
        self.site.stop()
        self.tmp.cleanup()

    def test_create_edit_show_and_render(self):
        site = self.site
        reports = site.get("/reports")
        self.assertIn("<h2>Members by region</h2>", reports)
        self.assertIn('<a href="/reports/2/pages/3">Fellows, first quarter</a>', reports)

        # A new page instance of the second report, with the definitions' defaults.
        fields = form(reports, "/reports/2/pages")
        fields["PageName"] = "Anne's page"
        page = site.post("/reports/2/pages", fields)
        self.assertIn("Page instance Anne's page created with the default values.", page)
        [ref] = site.server.rows("SELECT ReportPageInstance_Ref, PageReport_REF, PageReportStatus FROM "
                                 "ReportPageInstance WHERE PageName = ?", "Anne's page")
        self.assertEqual(ref[1:], (2, 1))
        path = "/reports/2/pages/%d" % ref[0]
        fields = form(page, path)
        self.assertEqual((fields["p4"], fields["p5"], fields["p6"]), ("31/03/2024", "Member", "25"))

        # Values edited and saved; a value that does not suit its type is refused first.
        fields.update({"p4": "next spring", "p5": "Tom & Jerry", "p6": "12.5"})
        status, _, body = self._post_status(path, fields)
        self.assertEqual(status, 400)
        self.assertIn("Subscriptions due before needs a date", body)
        self.assertIn('value="Tom &amp; Jerry"', body)
        fields["p4"] = "05/01/2009"
        saved = site.post(path, fields)
        self.assertIn("Saved.", saved)
        stored = dict(site.server.rows(
            "SELECT x.ReportParameterDefinition_REF, p.ParameterValue FROM XrefReportParam x JOIN ReportParameter p "
            "ON p.ReportParameter_REF = x.ReportParameter_REF WHERE x.ReportPageInstance_Ref = ?", ref[0]))
        self.assertEqual(stored, {4: "05/01/2009", 5: "Tom & Jerry", 6: "12.5"})
        self.assertEqual(site.server.count("SELECT count(*) FROM ReportParameter"), 9)  # saved twice, stored once

        # "Show report": the browser is sent to the render address, checksums and all.
        status, headers, _ = site.status(path + "/show")
        self.assertEqual(status, 303)
        expected = ("/reports/render/subscriptions-due?"
                    "DueBy=" + encode("05/01/2009") + "&PCheckSum1=" + digest("05/01/2009") +
                    "&DueByD=5&PCheckSum1D=" + digest("5") + "&DueByM=1&PCheckSum1M=" + digest("1") +
                    "&DueByY=2009&PCheckSum1Y=" + digest("2009") + "&PCheckSumDateCheck1=Y" +
                    "&Grade=Tom+%26+Jerry&PCheckSum2=" + digest("Tom & Jerry") +
                    "&Amount=12%2E5&PCheckSum3=" + digest("12.5") + "&ParamCount=3")
        address = headers["Location"]
        unsigned, report, page_ref, expires = split_signed(address)
        self.assertEqual(unsigned, expected)
        self.assertEqual((report, page_ref), (2, ref[0]))
        self.assertLessEqual(abs(expires - (time.time() + 3600)), 60)

        rendered = cells(site.get(address))
        self.assertIn("The address's signature holds, and every value, date piece and the count match their "
                      "checksums.", rendered)
        self.assertIn("<tr><td>1</td><td>Due before</td><td>DueBy</td><td>05/01/2009</td><td>5</td><td>1</td>"
                      "<td>2009</td></tr>", rendered)
        self.assertIn("<tr><td>2</td><td>Grade</td><td>Grade</td><td>Tom &amp; Jerry</td>", rendered)

        # Anything changed, removed, re-used or carried elsewhere: refused. Everything
        # after the render page's path is signed, so even a change whose checksums still
        # hold (a piece and its digest taken together) breaks the signature.
        tampered = {
            "a value": address.replace("Grade=Tom+%26+Jerry", "Grade=Tom"),
            "a checksum": address.replace(digest("12.5"), digest("13")),
            "a date piece": address.replace("DueByD=5", "DueByD=6"),
            "a date piece with its checksum": address.replace("DueByD=5&PCheckSum1D=" + digest("5"),
                                                              "DueByD=6&PCheckSum1D=" + digest("6")),
            "the count up": address.replace("ParamCount=3", "ParamCount=4"),
            "the count down": address.replace("ParamCount=3", "ParamCount=2"),
            "an extra value": address.replace("&ParamCount=3", "&Admin=1&ParamCount=3"),
            "a value removed with its checksum": address.replace("&Amount=12%2E5&PCheckSum3=" + digest("12.5"), ""),
            "the date pieces removed": address.replace(
                "&DueByD=5&PCheckSum1D=" + digest("5") + "&DueByM=1&PCheckSum1M=" + digest("1") + "&DueByY=2009&PCheckSum1Y=" +
                digest("2009") + "&PCheckSumDateCheck1=Y", ""),
            "a digest from another position": address.replace("Amount=12%2E5&PCheckSum3=" + digest("12.5"),
                                                              "Amount=2009&PCheckSum3=" + digest("2009")),
            "another page instance": address.replace("&PCheckSumPage=%d&" % ref[0], "&PCheckSumPage=3&"),
            "a later expiry": re.sub(r"PCheckSumExpires=\d+", "PCheckSumExpires=9999999999", address),
            "no signature": address[:address.index("&PCheckSumSignature=")],
            "a signature of another key": address[:address.index("&PCheckSumSignature=") + 20] + "0" * 64,
            # Signed with the key, but expired, or for a page instance of another
            # report (rendered by another page).
            "expired": resigned(address, expires=int(time.time()) - 1),
            "another report's page instance": resigned(address, report=1, page=1),
        }
        for what, changed in tampered.items():
            with self.subTest(what):
                status, _, body = site.status(changed)
                self.assertEqual(status, 403)
                self.assertIn("This report address was changed on the way, so the report is not shown", body)

        # Each escape has one reading: a code below 16 takes two digits where a
        # hexadecimal digit follows it, and a character outside Windows-1252 travels as
        # its UTF-16 code.
        for value, encoded, shown in [("Tab\tAfter", "Tab%09After", "Tab&#9;After"),
                                      ("Tab\tx", "Tab%9x", "Tab&#9;x"),
                                      ("Z\u00fcrich \u4e2d", "Z%FCrich+%u4E2D", "Z&#252;rich \u4e2d")]:
            with self.subTest(value):
                fields["p5"] = value
                site.post(path, fields)
                address = site.status(path + "/show")[1]["Location"]
                self.assertIn("&Grade=" + encoded + "&PCheckSum2=" + digest(value) + "&", address)
                self.assertIn("<td>Grade</td><td>Grade</td><td>" + shown + "</td>", cells(site.get(address)))

    def test_every_sample_page_instance_renders(self):
        site = self.site
        pages = site.server.rows("SELECT Report_REF, ReportPageInstance_Ref FROM ReportPageInstance ORDER BY 2")
        self.assertGreaterEqual(len(pages), 3)
        for report, page in pages:
            with self.subTest(report=report, page=page):
                status, headers, _ = site.status("/reports/%d/pages/%d/show" % (report, page))
                self.assertEqual(status, 303)
                rendered = site.get(headers["Location"])
                self.assertIn("The address's signature holds", rendered)

    def _post_status(self, path, fields):
        try:
            answer = self.site.still.open(self.site.base + path, data=urllib.parse.urlencode(fields).encode("utf-8"))
            return answer.status, answer.headers, answer.read().decode("utf-8")
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode("utf-8")

    def test_a_post_without_the_form_token_is_refused(self):
        status, _, _ = self._post_status("/reports/2/pages", {"PageName": "Sneaky"})
        self.assertEqual(status, 403)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class ReportPagesWithoutAKey(unittest.TestCase):
    def test_nothing_is_rendered(self):
        with tempfile.TemporaryDirectory() as tmp:
            site = Site(tmp, None)
            try:
                self.assertIn("Report rendering is switched off", site.get("/reports"))
                for path in ("/reports/1/pages/1/show", "/reports/render/members-by-region?ParamCount=0"):
                    status, _, body = site.status(path)
                    self.assertEqual(status, 503, path)
                    self.assertIn("the site has no report hash key", body)
            finally:
                site.stop()


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class ReportEnumerations(unittest.TestCase):
    def test_listed_and_reachable_by_name(self):
        listing = subprocess.run([CLI, "classes"], check=True, capture_output=True, text=True).stdout
        self.assertIn("quillon.ReportStatusEnum (enumeration)\n", listing)
        lines = listing.split("\n")
        start = lines.index("quillon.ReportPageInstanceStatus (enumeration)")
        members = [line.split() for line in lines[start + 1:start + 5]]
        self.assertEqual(members, [["rpisActive", "=", "1"], ["rpisPaused", "=", "2"], ["rpisDeleted", "=", "3"],
                                   ["rpisNotConfigured", "=", "4"]])
        answer = subprocess.run([CLI, "call", "--get", "quillon.ReportStatusEnum", "rsRepStatusUnknown"],
                                check=True, capture_output=True, text=True).stdout
        self.assertIn('"result": 99', answer)


if __name__ == "__main__":
    unittest.main()
