"""The members' area in a real browser: the roads a member walks, each ending in what
the page shows them, with screenshots of the main pages (QUILLON_SCREENSHOTS)."""

import unittest

from browser_support import AddressPage, DemoSite, MembersPage, Page, missing, shared_browser

WHY_NOT = missing()


@unittest.skipIf(WHY_NOT, WHY_NOT)
class MembersArea(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite().__enter__()
        cls.browser = shared_browser(cls.site)

    @classmethod
    def tearDownClass(cls):
        cls.site.__exit__(None, None, None)

    def setUp(self):
        self.browser.phone(False)

    def test_the_list_of_members_leads_to_an_address(self):
        members = self.browser.open(MembersPage)
        self.assertEqual(members.heading(), "Members")
        self.assertIn("Ms Siobhan O'Neill", members.members())
        # Every column has its heading.
        self.assertEqual(members.columns(), ["Name (by surname)", "Member number", "Town", "Main address",
                                             "Other details"])
        self.assertEqual({len(row) for row in members.table()}, {5})
        self.assertEqual(members.navigation(), [("Members", True), ("Organisations", False), ("Reports", False),
                                                ("E-mail", False), ("New member", False)])
        members.screenshot("members")
        page = members.open_member("Ms Siobhan O'Neill")
        self.assertEqual(page.heading(), "Ms O'Neill: address")
        self.assertEqual(page.value("Add1"), "32 Cathedral Road")

    def test_the_form_speaks_its_labels(self):
        page = self.browser.open(AddressPage, 1)
        for name, spoken in [("Add1", "Address"), ("Add2", "Address line 2"), ("Town", "Town/City"),
                             ("County", "County"), ("Postcode", "Postcode"), ("Cref", "Country"),
                             ("LocType", "Address type"), ("Comm", "Comments")]:
            with self.subTest(name):
                self.assertEqual(page.label(name), spoken)
        for name in ("Add1", "Town", "Postcode"):
            self.assertEqual(page.field(name).get_attribute("aria-required"), "true")
        self.assertIsNone(page.field("County").get_attribute("aria-required"))
        # The main-address tick is the library's image, drawn and named.
        tick = page.driver.find_element("css selector", 'img[src="../custom/tickbox_on.gif"]')
        self.assertEqual(page.driver.execute_script("return arguments[0].naturalWidth", tick), 16)
        self.assertEqual(tick.get_attribute("alt"), "Yes")
        padlock = page.driver.execute_async_script(
            "var done = arguments[0], img = new Image();"
            "img.onload = function () { done(img.naturalWidth); }; img.onerror = function () { done(0); };"
            "img.src = '../custom/padlock.gif';")
        self.assertEqual(padlock, 16)

    def test_saving_an_address_and_reloading(self):
        page = self.browser.open(AddressPage, 4)
        page.set("County", "County Kilkenny")
        links = self.site.count("SELECT count(*) FROM individual_loc WHERE individual_ref = 4")
        page = page.save()
        self.assertEqual(page.messages(), ["Your address has been saved."])
        self.assertEqual(page.driver.current_url, self.site.url("/person/4/address"))
        self.assertEqual(page.value("County"), "County Kilkenny")
        page.screenshot("address-saved")
        # The page after a save is a plain GET: a reload repeats nothing.
        page.driver.refresh()
        page = AddressPage(self.browser, 4).ready()
        self.assertEqual(page.messages(), [])
        self.assertEqual(page.value("County"), "County Kilkenny")
        self.assertEqual(self.site.count("SELECT count(*) FROM individual_loc WHERE individual_ref = 4"), links)
        self.assertEqual(self.site.stored_address(4)[4], "County Kilkenny")

    def test_a_new_address_replaces_the_old(self):
        page = self.browser.open(AddressPage, 6)
        page.set("Add1", "2 Park Row").set("Town", "Leeds").set("Postcode", "LS1 5HD")
        page = page.save()
        self.assertEqual(page.messages(), ["Your new address replaces the old one from today."])
        self.assertEqual(self.site.stored_address(6)[1:], ("2 Park Row", "Bishopston", "Leeds", None, "LS1 5HD"))

    def test_a_validation_failure_keeps_what_was_typed(self):
        page = self.browser.open(AddressPage, 2)
        before = self.site.stored_address(2)
        page.set("Add1", "99 Typed Street").set("Town", "").set("Postcode", "")
        page = page.save()
        self.assertEqual(page.alerts(), ["Please fill in the fields marked *:\n"
                                         "Town/City: is a mandatory field.\nPostcode: is a mandatory field."])
        self.assertEqual(page.value("Add1"), "99 Typed Street")
        self.assertEqual(page.value("Town"), "")
        self.assertEqual(page.field("Town").get_attribute("aria-invalid"), "true")
        self.assertEqual(page.field_message("Town"), "Town/City: is a mandatory field.")
        self.assertEqual(page.field_message("Postcode"), "Postcode: is a mandatory field.")
        self.assertEqual(page.driver.switch_to.active_element.get_attribute("name"), "Town")
        page.screenshot("address-validation")
        self.assertEqual(self.site.stored_address(2), before)

    def test_a_label_edited_in_the_database_changes_the_page(self):
        self.site.database.execute("UPDATE web_text SET web_text = ? WHERE web_text_label = 'Town'", "Town or city:")
        try:
            page = self.browser.open(AddressPage, 3)
            self.assertIn("Town or city:", page.driver.page_source)
            self.assertEqual(page.label("Town"), "Town or city")
        finally:
            self.site.database.execute("UPDATE web_text SET web_text = ? WHERE web_text_label = 'Town'", "Town/City:")

    def test_the_postcode_lookup_fills_the_form(self):
        lookup_switch = "UPDATE web_config SET setting = ? WHERE global_config = 'globalEnablePaf'"
        self.site.database.execute(lookup_switch, "True")
        try:
            page = self.browser.open(AddressPage, 7)
            page.set("Add1", "14").set("Postcode", "hg2 0lb")
            lookup = page.find_address()
            self.assertEqual(lookup.heading(), "Find an address")
            self.assertEqual(lookup.addresses(), ["14 Beech Grove, Harrogate, North Yorkshire, HG2 0LB"])
            lookup.screenshot("postcode-lookup")
            page = lookup.choose("14 Beech Grove, Harrogate, North Yorkshire, HG2 0LB")
            self.assertEqual([page.value(n) for n in ("Add1", "Town", "County", "Postcode")],
                             ["14 Beech Grove", "Harrogate", "North Yorkshire", "HG2 0LB"])
            page.screenshot("address-after-lookup")
            page = page.save()
            self.assertEqual(page.messages(), ["Your new address replaces the old one from today."])
            self.assertEqual(self.site.stored_address(7)[1], "14 Beech Grove")
        finally:
            self.site.database.execute(lookup_switch, "False")

    def test_on_a_phone(self):
        self.browser.phone(True)
        page = self.browser.open(AddressPage, 8)
        self.assertTrue(page.fits_the_screen())
        page.screenshot("address-phone")
        members = self.browser.open(MembersPage)
        self.assertTrue(members.fits_the_screen())
        members.screenshot("members-phone")

    def test_a_missing_page(self):
        page = self.browser.open(type("Missing", (Page,), {"path": "/person/4/adress"}))
        self.assertEqual(page.heading(), "Page not found")
        self.assertIn("There is no page at /person/4/adress.", page.alerts()[0])
        page.screenshot("not-found")


@unittest.skipIf(WHY_NOT, WHY_NOT)
class FailedSave(unittest.TestCase):
    def test_debug_shows_why(self):
        with DemoSite("--debug") as site:
            browser = shared_browser(site)
            site.database.refuse_writes("location", "the disk is full")
            page = browser.open(AddressPage, 4)
            page.set("Town", "Kilkenny")
            page = page.save()
            self.assertTrue(page.alerts()[0].startswith("Your address could not be saved."), page.alerts())
            self.assertEqual(page.messages(), [])
            self.assertEqual(page.value("Town"), "Kilkenny")
            box = page.driver.find_element("css selector", ".diagnostics .last-error").text.splitlines()
            self.assertTrue(box[0].startswith("Description: ") and "the disk is full" in box[0], box)
            self.assertTrue(box[1].startswith("Source: "), box)
            self.assertRegex(box[2], r"^Step: \d$")
            page.screenshot("address-failed-debug")


if __name__ == "__main__":
    unittest.main()
