"""Duplicates in a real browser: a person typed differently from the record is caught and
shown beside the record, "Start again" keeps what was typed, and neither Back then
"Store as a new member" again nor a double click stores a second copy."""

import unittest

from browser_support import AddressPage, NewMemberPage, Visit, missing, requests_since, wait

WHY_NOT = missing()
VISIT = None


def setUpModule():
    global VISIT
    if not WHY_NOT:
        VISIT = Visit().__enter__()


def tearDownModule():
    if VISIT:
        VISIT.__exit__(None, None, None)


@unittest.skipIf(WHY_NOT, WHY_NOT)
class Duplicates(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser
        self.browser.phone(False)

    def people(self, surname):
        return self.site.count("SELECT count(*) FROM individual WHERE surname = ?", surname)

    def matches(self, page):
        """The warning's table: the typed row, then one row per member on record."""
        return page.driver.execute_script(
            "return Array.from(document.querySelectorAll('table.matches tbody tr')).map(function (r) {"
            "  return Array.from(r.cells).map(function (c) { return c.innerText.trim(); }); });")

    def test_a_duplicate_caught_and_back_then_store_again_stores_once(self):
        page = self.browser.open(NewMemberPage)
        page = page.fill(Title="Ms", Forenames="Élodie Marie", Surname="Durand", Add1="3 Valley Drive",
                         Town="Harrogate", Postcode="HG2 0LB", Email="elodie@example.org").store()
        self.assertIsInstance(page, AddressPage)
        first = page.person

        # The same person without her middle name, in lower case, the postcode without its space.
        page = page.go_to("New member").fill(Forenames="élodie", Surname="durand", Postcode="hg20lb").store()
        self.assertIsInstance(page, NewMemberPage)
        self.assertEqual(page.alerts(), ["A member with these details is already on record: Ms Durand."])
        self.assertEqual(page.match(), ("Ms Durand", "/person/%d/address" % first))
        member = self.site.count("SELECT member_ref FROM member WHERE individual_ref = ?", first)
        self.assertEqual(self.matches(page), [
            ["What you typed", "élodie durand", "hg20lb", "", "(new)"],
            ["On record: Ms Durand", "Ms Élodie Marie Durand", "3 Valley Drive, Harrogate, HG2 0LB",
             "elodie@example.org", str(member)]])
        page.screenshot("new-member-matches")
        self.browser.phone()
        self.assertLessEqual(page.driver.execute_script("return document.documentElement.scrollWidth"), 390)
        page.screenshot("new-member-matches-phone")
        self.browser.phone(False)

        # Start again: the form, with what was typed.
        page = page.submit("Start again")
        self.assertIsInstance(page, NewMemberPage)
        self.assertEqual((page.value("Forenames"), page.value("Surname"), page.value("Postcode")),
                         ("élodie", "durand", "hg20lb"))
        self.assertEqual(self.people("Durand"), 1)

        page = page.store().store_anyway()
        self.assertIsInstance(page, AddressPage)
        self.assertEqual(page.messages(), ["New member stored."])
        second = page.person
        self.assertEqual(self.people("Durand"), 2)

        # Back to the warning and "Store as a new member" again: the same member, not a third.
        # Form pages are not kept (no-store), so the browser sends the warning's post again
        # to show it, as a visitor confirming the resubmission does.
        page.driver.back()
        if "/members/new" not in page.driver.current_url or not page.driver.find_elements("tag name", "form"):
            page.driver.refresh()
        page = self.browser.here()
        self.assertIsInstance(page, NewMemberPage)
        page = page.store_anyway()
        self.assertIsInstance(page, AddressPage)
        self.assertEqual(page.person, second)
        self.assertEqual(self.people("Durand"), 2)

    def test_a_double_click_stores_once(self):
        page = self.browser.open(NewMemberPage).fill(Forenames="Dora", Surname="Doubleclick", Postcode="LS6 2AA")
        button = page.driver.find_element("xpath", '//input[@type="submit" and @value="Store new member"]')
        mark = len(self.site.log)
        # The second click while the first post is on its way.
        page.driver.execute_script("var b = arguments[0]; b.click(); setTimeout(function () { b.click(); }, 5);",
                                   button)
        wait(page.driver).until(lambda d: "/address" in d.current_url)
        page = self.browser.here()
        self.assertIsInstance(page, AddressPage)
        posts = requests_since(self.site, mark, ("GET", "/person/%d/address" % page.person))
        self.assertEqual(posts.count(("POST", "/members/new")), 2)
        self.assertEqual(page.messages(), ["New member stored."])
        self.assertEqual(self.people("Doubleclick"), 1)


if __name__ == "__main__":
    unittest.main()
