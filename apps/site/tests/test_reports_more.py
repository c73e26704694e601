"""The reports pages as staff use them: the render page's rows and their CSV download,
"Save and show report", page-instance names unique per report, deleting a page instance,
and the demo's report hash key made by the Makefile."""

import csv
import datetime
import io
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI  # noqa: E402
from test_report_pages import KEY, Site, form  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# The sample's members with a main address in Yorkshire, and the day their record starts.
YORKSHIRE = [("7", "Prof Alan Whitaker", "Keighley", "1998-06-15"),
             ("5", "Mr James Robert Fletcher-Brown", "Wetherby", "2008-02-01"),
             ("12", "Pennine Community Health NHS Trust", "Halifax", "2006-04-01"),
             ("1", "Mrs Margaret Anne Thornton", "Harrogate", "2009-03-14"),
             ("14", "Hartley & Webb Consulting Ltd (Leeds)", "Leeds", "2017-02-13"),
             ("13", "University of Eastmoor", "York", "2001-09-01")]


def result_rows(page):
    """The rows of the render page's result table, each cell's text."""
    if 'class="list labelled report-result"' not in page:
        return []
    table = page.split('class="list labelled report-result"')[1].split("</table>")[0]
    body = table.split("<tbody>")[1]
    rows = []
    for row in re.findall(r"<tr>(.*?)</tr>", body):
        rows.append([cell.replace("&amp;", "&").replace("&#39;", "'").replace("&quot;", '"')
                     for cell in re.findall(r'<td data-label="[^"]*">(.*?)</td>', row)])
    return rows


def csv_link(page):
    match = re.search(r'<a href="([^"]+)" download>Download these rows \(CSV\)</a>', page)
    assert match, page
    return match.group(1).replace("&amp;", "&")


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class RenderedResults(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.site = Site(self.tmp.name, KEY)

    def tearDown(self):
        self.site.stop()
        self.tmp.cleanup()

    def save(self, report, page, values, then=None):
        """Saves a page instance's values as the edit form posts them; the answer's status
        and headers (redirects not followed)."""
        path = "/reports/%d/pages/%d" % (report, page)
        fields = form(self.site.get(path), path)
        fields.update(values)
        if then:
            fields["then"] = then
        try:
            answer = self.site.still.open(self.site.base + path, data=urllib.parse.urlencode(fields).encode("utf-8"))
            return answer.status, answer.headers, answer.read().decode("utf-8")
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode("utf-8")

    def shown(self, report, page):
        status, headers, _ = self.site.status("/reports/%d/pages/%d/show" % (report, page))
        self.assertEqual(status, 303)
        return headers["Location"]

    def test_members_by_region_with_each_value_applied(self):
        today = datetime.date.today()
        cases = [
            # (region, joined from, years) and the expected member numbers
            ("Yorkshire and the Humber", "01/01/1990", "0", [m for m, _, _, _ in YORKSHIRE]),
            ("yorkshire and the humber", "01/01/2005", "0",
             [m for m, _, _, since in YORKSHIRE if since >= "2005-01-01"]),
            ("Yorkshire and the Humber", "01/01/1990", "20",
             [m for m, _, _, since in YORKSHIRE
              if datetime.date.fromisoformat(since) <= today.replace(year=today.year - 20)]),
            ("West Midlands", "01/01/1990", "0", ["8"]),  # Mr Iqbal, Birmingham
            ("Cardiff", "01/01/1990", "0", ["4"]),  # a town, not a region: Ms O'Neill
            ("London", "01/01/1990", "0", ["11"]),  # Hartley & Webb: London has no county
            ("Wales", "01/01/1990", "0", ["4", "10"]),
            ("O'Brien'); DELETE FROM member; --", "01/01/1990", "0", []),
        ]
        for region, joined, years, expected in cases:
            with self.subTest(region=region, joined=joined, years=years):
                status, _, _ = self.save(1, 1, {"p1": region, "p2": joined, "p3": years})
                self.assertEqual(status, 303)
                page = self.site.get(self.shown(1, 1))
                self.assertEqual(sorted(row[0] for row in result_rows(page)), sorted(expected))
                self.assertIn("%d row" % len(expected), page)
                if expected:
                    self.assertIn('<tr><th scope="col">Member number</th><th scope="col">Name</th><th scope="col">'
                                  'Town</th><th scope="col">County</th><th scope="col">Postcode</th><th scope="col">'
                                  'Member since</th></tr>', page)
        self.assertEqual(self.site.server.count("SELECT count(*) FROM member"), 14)

    def test_each_sample_page_instance_shows_rows_with_its_stored_values(self):
        today = datetime.date.today()
        cases = [(1, 1, [m for m, _, _, since in YORKSHIRE if since >= "2000-01-01"]),  # its region, since 2000
                 (1, 2, [m for m, _, _, since in YORKSHIRE  # 25 years or more (the default region)
                         if datetime.date.fromisoformat(since) <= today.replace(year=today.year - 25)]),
                 (2, 3, ["1"])]  # Mrs Thornton's fellowship, due in March
        for report, page, expected in cases:
            with self.subTest(report=report, page=page):
                self.assertTrue(expected)
                rows = result_rows(self.site.get(self.shown(report, page)))
                self.assertEqual(sorted(row[0] for row in rows), sorted(expected))

    def test_subscriptions_due_in_the_year_up_to_the_date(self):
        # Fellows: Mrs Thornton (record from 14 March), Prof Whitaker (15 June), 180.00 a year.
        cases = [("31/03/2024", "Fellow", "120.5", [["1", "Mrs Margaret Anne Thornton", "Fellow", "14/03/2024",
                                                     "180.00"]]),
                 ("31/12/2024", "fellow", "0", [["1", "Mrs Margaret Anne Thornton", "Fellow", "14/03/2024", "180.00"],
                                                ["7", "Prof Alan Whitaker", "Fellow", "15/06/2024", "180.00"]]),
                 ("14/03/2024", "Fellow", "0", []),  # due on the day itself is not before it
                 ("31/12/2024", "Fellow", "180.01", []),
                 ("31/12/2024", "Student Member", "0", [["6", "Miss Emily Clarke", "Student", "14/09/2024",
                                                         "25.00"]])]
        for due, grade, amount, expected in cases:
            with self.subTest(due=due, grade=grade, amount=amount):
                self.assertEqual(self.save(2, 3, {"p4": due, "p5": grade, "p6": amount})[0], 303)
                self.assertEqual(result_rows(self.site.get(self.shown(2, 3))), expected)

    def test_csv_download_holds_the_same_rows_made_safe(self):
        # Towns a spreadsheet would take for formulas, and one that needs quoting.
        towns = {1: '=HYPERLINK("http://example.com")', 7: "+44 Wetherby", 10: "-1", 5: "@SUM(A1)",
                 9: 'York, "the city"'}
        for location, town in towns.items():
            self.site.server.database.execute("UPDATE location SET town = ? WHERE location_ref = ?", town, location)
        self.assertEqual(self.save(1, 1, {"p1": "Yorkshire and the Humber", "p2": "01/01/1990", "p3": "0"})[0], 303)
        address = self.shown(1, 1)
        page = self.site.get(address)
        link = csv_link(page)
        self.assertTrue(link.startswith("/reports/render/members-by-region.csv?"))
        self.assertEqual(link[link.index("?"):], address[address.index("?"):])
        answer = self.site.browser.open(self.site.base + link)
        self.assertEqual(answer.headers["Content-Type"], "text/csv; charset=utf-8")
        self.assertEqual(answer.headers["Content-Disposition"], 'attachment; filename="members-by-region.csv"')
        self.assertEqual(answer.headers["Cache-Control"], "no-store")
        text = answer.read().decode("utf-8")
        self.assertTrue(text.endswith("\r\n"))
        self.assertIn(',"\'=HYPERLINK(""http://example.com"")",', text)
        self.assertIn(',"York, ""the city""",', text)
        rows = list(csv.reader(io.StringIO(text, newline="")))
        self.assertEqual(rows[0], ["Member number", "Name", "Town", "County", "Postcode", "Member since"])
        shown = result_rows(page)
        self.assertEqual(len(rows) - 1, len(shown))
        for got, want in zip(rows[1:], shown):
            if want[2] in towns.values() and want[2][0] in "=+-@":
                want[2] = "'" + want[2]
            self.assertEqual(got, want)
        # The download checks the address as the page does.
        tampered = link.replace("PCheckSumPage=1", "PCheckSumPage=2")
        self.assertEqual(self.site.status(tampered)[0], 403)
        self.assertEqual(self.site.status("/reports/render/nothing.csv?ParamCount=0")[0], 404)

    def test_save_and_show_uses_what_is_on_the_screen(self):
        status, headers, _ = self.save(2, 3, {"p4": "31/12/2024", "p5": "Fellow", "p6": "150"}, then="show")
        self.assertEqual(status, 303)
        address = headers["Location"]
        self.assertIn("DueBy=31%2F12%2F2024&", address)
        self.assertIn("&Amount=150&", address)
        page = self.site.get(address)
        self.assertIn("Saved: the report shows the values as they were on the screen.", page)
        self.assertEqual([row[0] for row in result_rows(page)], ["1", "7"])
        stored = dict(self.site.server.rows(
            "SELECT x.ReportParameterDefinition_REF, p.ParameterValue FROM XrefReportParam x JOIN ReportParameter p "
            "ON p.ReportParameter_REF = x.ReportParameter_REF WHERE x.ReportPageInstance_Ref = 3"))
        self.assertEqual(stored, {4: "31/12/2024", 5: "Fellow", 6: "150"})
        # A value that does not suit its type is refused, nothing is shown or stored.
        status, _, body = self.save(2, 3, {"p6": "lots"}, then="show")
        self.assertEqual(status, 400)
        self.assertIn("Amount due, at least (GBP) needs a number.", body)
        self.assertIn('value="lots"', body)

    def test_names_unique_per_report(self):
        reports = self.site.get("/reports")
        for typed in ("Yorkshire members", "  yorkshire MEMBERS "):
            with self.subTest(typed=typed):
                fields = form(reports, "/reports/1/pages")
                fields["PageName"] = typed
                try:
                    self.site.post("/reports/1/pages", fields)
                    self.fail("a second page instance of the same name was accepted")
                except urllib.error.HTTPError as e:
                    self.assertEqual(e.code, 400)
                    body = e.read().decode("utf-8")
                self.assertIn('<span class="field-message" id="PageName1-message">This report already has a page '
                              'instance named %s.</span>' % typed.strip(), body)
                self.assertIn('aria-describedby="PageName1-message" autofocus', body)
                self.assertIn('value="%s"' % typed.strip(), body)
        self.assertEqual(self.site.server.count("SELECT count(*) FROM ReportPageInstance WHERE Report_REF = 1"), 2)
        # Another report may use the name.
        fields = form(reports, "/reports/2/pages")
        fields["PageName"] = "Yorkshire members"
        self.assertIn("Page instance Yorkshire members created", self.site.post("/reports/2/pages", fields))
        # Renaming onto a sibling's name is refused beside the field; keeping one's own name is not.
        status, _, body = self.save(1, 2, {"PageName": "Yorkshire Members"})
        self.assertEqual(status, 400)
        self.assertIn('<span class="field-message" id="PageName-message">This report already has a page instance '
                      'named Yorkshire Members.</span>', body)
        self.assertEqual(self.save(1, 1, {"PageName": "Yorkshire members"})[0], 303)

    def test_delete_a_page_instance(self):
        address = self.shown(1, 2)
        self.assertEqual(self.site.status(address)[0], 200)
        question = self.site.get("/reports/1/pages/2/delete")
        self.assertIn("Delete page instance <strong>Long-standing members</strong> of report Members by region?",
                      question)
        fields = form(question, "/reports/1/pages/2/delete")
        self.assertIn("form_token", fields)
        # Without the form token nothing is deleted.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.site.still.open(self.site.base + "/reports/1/pages/2/delete", data=b"x=1")
        self.assertEqual(refused.exception.code, 403)
        page = self.site.post("/reports/1/pages/2/delete", fields)
        self.assertIn("Page instance Long-standing members deleted.", page)
        self.assertNotIn("/reports/1/pages/2", page)
        self.assertEqual(self.site.server.rows(
            "SELECT PageReportStatus FROM ReportPageInstance WHERE ReportPageInstance_Ref = 2"), [(3,)])
        status, _, body = self.site.status(address)
        self.assertEqual(status, 410)
        self.assertIn("This page instance was deleted, so its report is no longer shown.", body)
        self.assertEqual(self.site.status("/reports/1/pages/2/show")[0], 410)
        self.assertEqual(self.site.status("/reports/1/pages/2")[0], 404)
        self.assertEqual(self.site.status("/reports/1/pages/2/delete")[0], 404)
        # Its name is free again; the other page instances still render.
        fields = form(self.site.get("/reports"), "/reports/1/pages")
        fields["PageName"] = "Long-standing members"
        self.assertIn("created with the default values", self.site.post("/reports/1/pages", fields))
        self.assertEqual(self.site.status(self.shown(1, 1))[0], 200)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class DemoKey(unittest.TestCase):
    def test_made_once_readable_by_its_owner_only(self):
        with tempfile.TemporaryDirectory() as tmp:
            key_file = os.path.join(tmp, "demo", "members.db-report-key")
            make = ["make", "--no-print-directory", "-C", ROOT, "demo-key", "DEMO_KEY=" + key_file]
            subprocess.run(make, check=True, capture_output=True)
            with open(key_file, encoding="ascii") as f:
                key = f.read()
            self.assertRegex(key, r"^[0-9a-f]{64}\n$")
            self.assertEqual(stat.S_IMODE(os.stat(key_file).st_mode), 0o600)
            again = subprocess.run(make, check=True, capture_output=True, text=True)
            self.assertNotIn(key.strip(), again.stdout + again.stderr)
            with open(key_file, encoding="ascii") as f:
                self.assertEqual(f.read(), key)
        # The demo's server is given the file (an operator's own key file comes first),
        # and the key is never printed.
        env = dict(os.environ)
        env.pop("QUILLON_REPORT_HASH_KEY_FILE", None)
        plan = subprocess.run(["make", "--no-print-directory", "-n", "-C", ROOT, "demo"], check=True,
                              capture_output=True, text=True, env=env).stdout
        self.assertIn('QUILLON_REPORT_HASH_KEY_FILE="${QUILLON_REPORT_HASH_KEY_FILE:-%s/demo/members.db-report-key}"'
                      % ROOT, plan)


if __name__ == "__main__":
    unittest.main()
