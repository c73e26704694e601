"""axe-core over the site: every page state a road reaches is checked by browser_support
(Browser.check_accessibility). These roads show that a rule broken fails the road with
what broke it, and walk the page states no other road reaches: a refused organisation,
an unknown member, a postcode with no address, the diagnostics of --debug."""

import unittest

from browser_support import AddressPage, MembersPage, OrganisationPage, Visit, missing

WHY_NOT = missing()


@unittest.skipIf(WHY_NOT, WHY_NOT)
class Accessibility(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.visit = Visit().__enter__()
        cls.site, cls.browser = cls.visit.site, cls.visit.browser

    @classmethod
    def tearDownClass(cls):
        cls.visit.__exit__(None, None, None)

    def setUp(self):
        self.browser.phone(False)

    def test_a_rule_broken_in_place_fails_the_road_with_its_nodes(self):
        page = self.browser.open(MembersPage)
        page.driver.execute_script(
            "var box = document.createElement('input'); box.id = 'unnamed';"
            "var faint = document.createElement('p'); faint.id = 'faint'; faint.style.color = '#bbb';"
            "faint.textContent = 'Hard to read';"
            "document.querySelector('main').append(box, faint);")
        with self.assertRaises(AssertionError) as caught:
            self.browser.check_accessibility()
        report = str(caught.exception)
        self.assertIn("axe-core finds 2 rule(s) broken on /:", report)
        for rule, node in (("label (critical) at 1280x900 and 390x844", '#unnamed   <input id="unnamed">'),
                           ("color-contrast (serious) at 1280x900 and 390x844", "#faint   <p")):
            self.assertIn(rule, report)
            self.assertIn(node, report)
        # Once mended, the page is checked again and passes; the screen is the road's own.
        page.driver.execute_script("document.getElementById('unnamed').remove();"
                                   "document.getElementById('faint').remove();")
        self.browser.check_accessibility()
        self.assertEqual(page.driver.execute_script("return window.innerWidth"), 1280)

    def test_the_pages_no_other_road_reaches(self):
        cases = [
            # (address, heading, alerts)
            ("/person/999/address", "Member not found", ["There is no such member. Choose one from the list."]),
            ("/postcode-lookup?postcode=ZZ9+9ZZ", "Find an address",
             ["No address was found for ZZ9 9ZZ. Check the postcode, or close this window and type the address "
              "yourself."]),
        ]
        for address, heading, alerts in cases:
            with self.subTest(address=address):
                page = self.browser.visit(address)
                self.assertEqual((page.heading(), page.alerts()), (heading, alerts))

    def test_an_organisation_refused_keeps_its_name_as_heading(self):
        page = self.browser.open(OrganisationPage, 2).set("CompanyName", " ")
        page = page.save()
        self.assertEqual(page.heading(), "Pennine Community Health NHS Trust")
        self.assertEqual(page.field_message("CompanyName"), "Please enter the organisation's name.")
        self.assertEqual(self.site.rows("SELECT company_name FROM organisation WHERE organisation_ref = 2"),
                         [("Pennine Community Health NHS Trust",)])
        page.screenshot("organisation-refused")


@unittest.skipIf(WHY_NOT, WHY_NOT)
class Diagnostics(unittest.TestCase):
    def test_the_diagnostics_of_a_save(self):
        with Visit("--debug") as visit:
            page = visit.browser.open(AddressPage, 4).set("Town", "Kilkenny").save()
            self.assertEqual(page.messages(), ["Your address has been saved."])
            self.assertIn("LastSql", page.driver.find_element("css selector", "main .diagnostics").text)
            page.screenshot("address-diagnostics")
