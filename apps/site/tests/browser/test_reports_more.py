"""Reports and mail in a real browser, as staff use them: a report page instance saved
and shown with its rows, its CSV downloaded, a duplicate name refused beside its field,
an instance deleted; a letter with a subject, a misspelt merge field reported before any
preview, and an organisation greeted properly. Each road is looked at on a desktop
(1280 by 900) and on a phone (390 by 844), screenshots of each kept."""

import csv
import io
import re
import unittest

from selenium.webdriver.common.by import By

from browser_support import MailPage, MembersPage, PageInstancePage, RenderPage, ReportsPage, Visit, missing

WHY_NOT = missing()
VISIT = None

HUGHES = "David Hughes (david.hughes@example.net)"
HARTLEY = "Hartley & Webb Consulting Ltd (enquiries@hartleywebb.example.com)"


def setUpModule():
    global VISIT
    if not WHY_NOT:
        VISIT = Visit(QUILLON_REPORT_HASH_KEY="browser-reports-key", QUILLON_REPORT_HASH_KEY_FILE=None).__enter__()


def tearDownModule():
    if VISIT:
        VISIT.__exit__(None, None, None)


def rows(sql, *params):
    return VISIT.site.rows(sql, *params)


def column_labels(page, css):
    """The label each cell of the table's first body row shows before its value (its
    ::before content where the phone layout shows one), in order."""
    return page.driver.execute_script(
        "var row = document.querySelector(arguments[0] + ' tbody tr');"
        "return Array.from(row.cells).map(function (c) {"
        "  var content = getComputedStyle(c, '::before').content;"
        "  return content === 'none' ? null : content.replace(/^\"|\"$/g, ''); });", css)


@unittest.skipIf(WHY_NOT, WHY_NOT)
class ReportsAndMail(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser
        self.browser.phone(False)
        self.browser.driver.set_window_size(1280, 900)

    def tearDown(self):
        self.browser.phone(False)

    def both_widths(self, page, name):
        """Screenshots of the page at both widths (the page laid out again, not reloaded:
        some are the answers to posts); on the phone nothing scrolls sideways."""
        page.screenshot(name)
        self.browser.phone(True)
        self.assertTrue(page.fits_the_screen(), name)
        page.screenshot(name + "-phone")
        self.browser.phone(False)
        return page

    def test_a_report_shown_with_its_rows_and_downloaded(self):
        page = self.browser.open(MembersPage).go_to("Reports")
        self.assertIsInstance(page, ReportsPage)

        # A name the report already has is refused beside its field, with focus there.
        page = page.create_page_instance("Members by region", "yorkshire members")
        # The answer to the refused post: the reports page again, at the form's address.
        self.assertEqual((self.browser.address(), page.heading()), ("/reports/1/pages", "Reports"))
        page = ReportsPage(self.browser)
        field = page.driver.find_element(By.ID, "PageName1")
        message = page.driver.find_element(By.ID, field.get_attribute("aria-describedby"))
        self.assertEqual(message.text, "This report already has a page instance named yorkshire members.")
        self.assertEqual(field.get_attribute("aria-invalid"), "true")
        self.assertEqual(self.browser.driver.switch_to.active_element.get_attribute("id"), "PageName1")
        self.assertEqual(field.get_attribute("value"), "yorkshire members")
        page = self.both_widths(page, "reports-name-taken")

        field.clear()
        page = page.create_page_instance("Members by region", "Yorkshire since 1990")
        self.assertIsInstance(page, PageInstancePage)
        # Typed and not saved: "Save and show report" saves what is on the screen, and says so.
        page.set_parameter("Region", "Yorkshire and the Humber")
        page.set_parameter("Members who joined on or after", "01/01/1990")
        self.both_widths(page, "report-page-instance-edited")
        page = page.show_report()
        self.assertIsInstance(page, RenderPage)
        self.assertEqual(page.heading(), "Members by region")
        self.assertEqual(page.messages()[0], "Saved: the report shows the values as they were on the screen.")
        self.assertEqual(page.parameters()[0], ["1", "Region", "Region", "Yorkshire and the Humber", "", "", ""])
        self.assertEqual(page.columns("main table.report-result"),
                         ["Member number", "Name", "Town", "County", "Postcode", "Member since"])
        result = page.table("main table.report-result")
        self.assertEqual([r[1] for r in result], [
            "Mr James Robert Fletcher-Brown", "Hartley & Webb Consulting Ltd (Leeds)",
            "Pennine Community Health NHS Trust", "Mrs Margaret Anne Thornton", "University of Eastmoor",
            "Prof Alan Whitaker"])  # by surname, an organisation by its name
        self.assertIn(["1", "Mrs Margaret Anne Thornton", "Harrogate", "North Yorkshire", "HG2 0LB", "14/03/2009"],
                      result)
        self.assertIn("6 rows.", page.driver.find_element(By.TAG_NAME, "main").text)

        # The CSV download: the same rows, as a file.
        link = page.driver.find_element(By.LINK_TEXT, "Download these rows (CSV)").get_attribute("href")
        link = link[link.index("/reports/"):]
        status, content_type, disposition, _ = page.fetch(link)
        self.assertEqual((status, content_type, disposition),
                         (200, "text/csv; charset=utf-8", 'attachment; filename="members-by-region.csv"'))
        downloaded = list(csv.reader(io.StringIO(page.fetch_text(link), newline="")))
        self.assertEqual(downloaded, [page.columns("main table.report-result")] + result)

        # Desktop: a table with its headings; phone: each row a card whose values carry
        # their column's label, nothing wider than the screen.
        self.assertEqual(column_labels(page, "main table.report-result"), [None] * 6)
        page.screenshot("report-result")
        self.browser.phone(True)
        self.assertTrue(page.fits_the_screen())
        self.assertEqual(column_labels(page, "main table.report-result"),
                         ["Member number", "Name", "Town", "County", "Postcode", "Member since"])
        self.assertEqual(column_labels(page, "main table.labelled")[:4], ["Position", "Parameter", "Passed as", "Value"])
        page.screenshot("report-result-phone")
        self.browser.phone(False)

        # The page instance deleted after the question; its address then shows no report.
        address = self.browser.address()
        instance = int(re.search(r"PCheckSumPage=(\d+)", address).group(1))
        page = self.browser.visit("/reports")
        row = page.driver.find_element(By.XPATH, "//tr[td/a[normalize-space()='Yorkshire since 1990']]")
        page = page.leave(row.find_element(By.LINK_TEXT, "Delete").click)
        self.assertIn("Delete page instance Yorkshire since 1990 of report Members by region?",
                      page.driver.find_element(By.TAG_NAME, "main").text)
        page = self.both_widths(page, "report-delete-question")
        page = page.leave(page.driver.find_element(By.XPATH, "//input[@value='Delete page instance']").click)
        self.assertIsInstance(page, ReportsPage)
        self.assertEqual(page.messages(), ["Page instance Yorkshire since 1990 deleted."])
        self.assertNotIn("Yorkshire since 1990", [r[0] for r in page.page_instances("Members by region")])
        self.assertEqual(rows("SELECT PageReportStatus FROM ReportPageInstance WHERE ReportPageInstance_Ref = ?",
                              instance), [(3,)])
        page = self.browser.visit(address)
        self.assertEqual(page.alerts(), ["This page instance was deleted, so its report is no longer shown."])
        self.both_widths(self.browser.visit("/reports/2/pages/3"), "report-page-instance")

    def test_a_letter_with_a_subject_and_a_misspelt_field(self):
        page = self.browser.open(MembersPage).go_to("E-mail")
        self.assertIsInstance(page, MailPage)
        self.assertEqual(page.label("subject"), "Subject")
        page.set("subject", "Your renewal, [FIRSTNAME] ([MEMBERNO])")
        page.write("Dear [FRISTNAME],\nYour number is [MEMBERNO].", afresh=True)
        page.choose_recipients(HUGHES, HARTLEY)
        page = page.preview()
        self.assertEqual(page.previews(), [])
        self.assertEqual(page.field_message("body"), "[FRISTNAME] is not a merge field of this group.")
        self.assertEqual(page.field("body").get_attribute("aria-invalid"), "true")
        self.assertEqual(self.browser.driver.switch_to.active_element.get_attribute("id"), "body")
        self.assertEqual(page.text(), "Dear [FRISTNAME],\nYour number is [MEMBERNO].")
        self.assertEqual(page.value("subject"), "Your renewal, [FIRSTNAME] ([MEMBERNO])")
        page = self.both_widths(page, "mail-unknown-field")

        # Mended: each recipient's subject and letter; the organisation is greeted as one.
        long_word = "https://example.com/renewals/" + "x" * 160
        page.write("Dear [FIRSTNAME],\nYour number is [MEMBERNO]. Renew at " + long_word, afresh=True)
        page.choose_recipients(HUGHES, HARTLEY)
        page = page.preview()
        self.assertEqual(page.previews(), [
            (HARTLEY, "To: enquiries@hartleywebb.example.com\nSubject: Your renewal, (11)\nDear Sir or Madam,\n"
                      "Your number is 11. Renew at " + long_word),
            (HUGHES, "To: david.hughes@example.net\nSubject: Your renewal, David (2)\nDear David,\n"
                     "Your number is 2. Renew at " + long_word)])
        wrap = page.driver.execute_script(
            "var s = getComputedStyle(document.querySelector('section.preview pre'));"
            "return [s.whiteSpace, s.overflowWrap];")
        self.assertEqual(wrap, ["pre-wrap", "anywhere"])
        self.both_widths(page, "mail-preview-subject")


if __name__ == "__main__":
    unittest.main()
