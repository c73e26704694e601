"""The staff's pages in a real browser: organisations, a new member with the duplicate
check, reports with their render page, and the e-mail merge preview. Each road starts
from the header's navigation, ends in what the page shows and what the database then
holds; the main page of each is kept as a screenshot."""

import unittest

from browser_support import (AddressPage, MailPage, MembersPage, NewMemberPage, OrganisationPage,
                             OrganisationsPage, PageInstancePage, RenderPage, ReportsPage, Visit, missing)

WHY_NOT = missing()
VISIT = None


def setUpModule():
    global VISIT
    if not WHY_NOT:
        # The render page checks each address with the site's report hash key.
        VISIT = Visit(QUILLON_REPORT_HASH_KEY="browser-roads-key", QUILLON_REPORT_HASH_KEY_FILE=None).__enter__()


def tearDownModule():
    if VISIT:
        VISIT.__exit__(None, None, None)


def rows(sql, *params):
    return VISIT.site.rows(sql, *params)


@unittest.skipIf(WHY_NOT, WHY_NOT)
class StaffPages(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser

    def start(self, section):
        """The section's first page, reached from the header of the members' list."""
        return self.browser.open(MembersPage).go_to(section)

    def test_an_organisation_opened_changed_and_saved(self):
        page = self.start("Organisations")
        self.assertIsInstance(page, OrganisationsPage)
        self.assertIn(["Hartley & Webb Consulting Ltd (Leeds)", "Hartley & Webb Consulting Ltd",
                       "Private limited company", "Active", "14", "Leeds"], page.organisations())
        page.screenshot("organisations")
        page = page.open_organisation("Pennine Community Health NHS Trust")
        self.assertIsInstance(page, OrganisationPage)
        self.assertEqual((page.ref, page.heading()), (2, "Pennine Community Health NHS Trust"))
        self.assertEqual((page.chosen("OrgType"), page.chosen("OrgStatus"), page.value("oHeadCount")),
                         ("Public sector body", "Active", "2400"))
        page.set("CompanyName", "Pennine Health & Care NHS Trust").choose("OrgStatus", "Dormant")
        page.set("oHeadCount", "2450")
        page = page.save()
        self.assertEqual(page.messages(), ["The organisation is saved."])
        self.assertEqual(page.heading(), "Pennine Health & Care NHS Trust")
        self.assertEqual((page.value("CompanyName"), page.chosen("OrgStatus"), page.value("oHeadCount")),
                         ("Pennine Health & Care NHS Trust", "Dormant", "2450"))
        self.assertTrue(page.images_drawn())
        page.screenshot("organisation-saved")
        self.assertEqual(rows("SELECT company_name, type, status, head_count FROM organisation WHERE "
                              "organisation_ref = 2"), [("Pennine Health & Care NHS Trust", 54, 62, 2450)])
        page = page.follow("All organisations")
        self.assertIn(["Pennine Health & Care NHS Trust", "", "Public sector body", "Dormant", "12", "Halifax"],
                      page.organisations())

    def test_a_new_member_checked_against_those_on_record(self):
        people = rows("SELECT count(*) FROM individual")[0][0]
        page = self.start("New member")
        self.assertIsInstance(page, NewMemberPage)
        page = page.fill(Title="Mr", Forenames="David", Surname="Hughes", Postcode="SK7 2DW").store()
        # Same names and postcode as Mr Hughes: a warning with a link to him, nothing stored.
        self.assertIsInstance(page, NewMemberPage)
        self.assertEqual(page.alerts(), ["A member with these details is already on record: Mr Hughes."])
        self.assertEqual(page.match(), ("Mr Hughes", "/person/2/address"))
        page.screenshot("new-member-duplicate")
        self.assertEqual(rows("SELECT count(*) FROM individual")[0][0], people)
        page = page.store_anyway()
        self.assertIsInstance(page, AddressPage)
        self.assertEqual(page.messages(), ["New member stored."])
        self.assertEqual(page.heading(), "Mr Hughes: address")
        self.assertEqual(rows("SELECT title, forenames, surname FROM individual WHERE individual_ref = ?",
                              page.person), [("Mr", "David", "Hughes")])
        self.assertEqual(rows("SELECT l.postcode FROM individual_loc k JOIN location l ON l.location_ref = "
                              "k.location_ref WHERE k.individual_ref = ?", page.person), [("SK7 2DW",)])

        # Mr Iqbal's e-mail address under another name: the link leads to Mr Iqbal.
        page = page.go_to("New member").fill(Surname="Iqbal-Khan", Email="m.iqbal@example.com").store()
        self.assertEqual(page.match(), ("Mr Iqbal", "/person/8/address"))
        page = page.follow("Mr Iqbal")
        self.assertEqual((type(page), page.person, page.heading()), (AddressPage, 8, "Mr Iqbal: address"))

        # Someone not on record is stored at once and lands on their own page.
        page = page.go_to("New member").fill(Title="Ms", Forenames="Ada", Surname="Lovelace",
                                             Add1="12 St James's Square", Town="London", Postcode="sw1y 4jh",
                                             Email="ada@example.org").store()
        self.assertIsInstance(page, AddressPage)
        self.assertEqual((page.heading(), page.messages()), ("Ms Lovelace: address", ["New member stored."]))
        self.assertEqual((page.value("Add1"), page.value("Town"), page.value("Postcode")),
                         ("12 St James's Square", "London", "SW1Y 4JH"))
        self.assertEqual(rows("SELECT title, forenames, surname, label_name FROM individual WHERE individual_ref = ?",
                              page.person), [("Ms", "Ada", "Lovelace", "Ms Lovelace")])
        self.assertEqual(rows("SELECT email_address, main_email FROM email WHERE individual_ref = ?", page.person),
                         [("ada@example.org", "Y")])
        self.assertEqual(rows("SELECT count(*) FROM individual")[0][0], people + 2)

    def test_a_report_page_instance_shown_and_a_tampered_address_refused(self):
        page = self.start("Reports")
        self.assertIsInstance(page, ReportsPage)
        self.assertEqual(page.reports(), ["Members by region", "Subscriptions due"])
        self.assertEqual(page.page_instances("Subscriptions due"), [["Fellows, first quarter", "1", "Active"]])
        page.screenshot("reports")
        page = page.create_page_instance("Subscriptions due", "Spring reminders")
        self.assertIsInstance(page, PageInstancePage)
        self.assertEqual(page.messages(), ["Page instance Spring reminders created with the default values."])
        self.assertEqual(page.parameters(), {"Page name": "Spring reminders", "Subscriptions due before": "31/03/2024",
                                             "Membership grade": "Member", "Amount due, at least (GBP)": "25"})
        page.set_parameter("Membership grade", 'Fellow & "Senior"')
        page.set_parameter("Amount due, at least (GBP)", "99.5")
        page = page.save()
        self.assertEqual(page.messages(), ["Saved."])
        self.assertEqual(page.parameters()["Membership grade"], 'Fellow & "Senior"')
        page.screenshot("report-page-instance")
        stored = dict(rows("SELECT x.ReportParameterDefinition_REF, p.ParameterValue FROM XrefReportParam x JOIN "
                           "ReportParameter p ON p.ReportParameter_REF = x.ReportParameter_REF WHERE "
                           "x.ReportPageInstance_Ref = ?", page.page_instance))
        self.assertEqual(stored, {4: "31/03/2024", 5: 'Fellow & "Senior"', 6: "99.5"})

        page = page.show_report()
        self.assertIsInstance(page, RenderPage)
        self.assertEqual(page.heading(), "Subscriptions due")
        self.assertEqual(page.messages(), ["Saved: the report shows the values as they were on the screen.",
                                           "The address's signature holds, and every value, date piece and the count "
                                           "match their checksums."])
        self.assertEqual(page.parameters(), [["1", "Due before", "DueBy", "31/03/2024", "31", "3", "2024"],
                                             ["2", "Grade", "Grade", 'Fellow & "Senior"', "", "", ""],
                                             ["3", "Minimum amount", "Amount", "99.5", "", "", ""]])
        page.screenshot("report-rendered")

        # The amount edited in the address bar: the render page refuses the address.
        address = self.browser.address()
        self.assertIn("&Amount=99%2E5&", address)
        page = self.browser.visit(address.replace("&Amount=99%2E5&", "&Amount=9%2E5&"))
        self.assertEqual(page.heading(), "Report refused")
        self.assertEqual(page.alerts(), ["This report address was changed on the way, so the report is not shown: "
                                         "its signature does not match."])
        self.assertEqual(page.parameters(), None)
        page.screenshot("report-refused")

    def test_an_e_mail_merged_for_two_recipients(self):
        page = self.start("E-mail")
        self.assertIsInstance(page, MailPage)
        page = page.choose_group("Member mailings")
        self.assertEqual((self.browser.address(), page.group()), ("/mail?group=1", "Member mailings"))
        self.assertIn("Membership number", page.merge_fields())
        page.write("Dear ", afresh=True).insert_field("First name (as known)").write(" of ")
        page.insert_field("Company name").write(",\nyour number is ").insert_field("Membership number").write(".")
        self.assertEqual(page.text(), "Dear [FIRSTNAME] of [COMPANY],\nyour number is [MEMBERNO].")
        hughes = "David Hughes (david.hughes@example.net)"
        thornton = "Margaret Anne Thornton (margaret.thornton@example.com)"
        page.choose_recipients(thornton, hughes)
        page = page.preview()
        self.assertEqual(page.previews(), [
            (hughes, "To: david.hughes@example.net\nSubject: Your membership number 2\n"
                     "Dear David of Hartley & Webb Consulting Ltd,\nyour number is 2."),
            (thornton, "To: margaret.thornton@example.com\nSubject: Your membership number 1\n"
                       "Dear Margaret of ,\nyour number is 1.")])
        # The draft stays as it was: the text, the group and the recipients.
        self.assertEqual((page.text(), page.chosen_recipients()),
                         ("Dear [FIRSTNAME] of [COMPANY],\nyour number is [MEMBERNO].", [hughes, thornton]))
        page.screenshot("mail-preview")

        # Mrs Thornton has no company: with the skip switch she is left out.
        page = page.skip_missing().preview()
        self.assertEqual(page.previews(), [
            (hughes, "To: david.hughes@example.net\nSubject: Your membership number 2\n"
                     "Dear David of Hartley & Webb Consulting Ltd,\nyour number is 2."),
            (thornton, "Skipped: a merge field has no value for this recipient.")])
        self.assertTrue(page.field("skip").is_selected())


if __name__ == "__main__":
    unittest.main()
