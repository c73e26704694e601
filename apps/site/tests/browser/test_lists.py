"""The members list in a real browser on a database of 100,000 members more than the
demo's: a search typed into the form, paging on with Next and a page number, Back and
reload keeping the search, a sort from a column's heading, its last page and back from
there with Previous, a page link that was changed, a search that finds nobody, and the
list on a phone (no sideways scrolling, each cell with its column's label).
Screenshots at 1280x900 and 390x844."""

import os
import re
import sys
import time
import unittest
import urllib.parse

from browser_support import SCREENSHOTS, By, MembersPage, OrganisationsPage, Visit, missing

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..")))
from many_members import add_members  # noqa: E402

WHY_NOT = missing()
VISIT = None
PEOPLE = 100000


def setUpModule():
    global VISIT
    if not WHY_NOT:
        VISIT = Visit().__enter__()
        add_members(VISIT.site.database, PEOPLE)


def tearDownModule():
    if VISIT:
        VISIT.__exit__(None, None, None)


def search(page, **fields):
    """Fills in the list's search form and submits it: the page it lands on."""
    form = page.driver.find_element(By.CSS_SELECTOR, "form.search")
    for name, value in fields.items():
        box = form.find_element(By.NAME, name)
        if box.tag_name == "select":
            box.find_element(By.CSS_SELECTOR, 'option[value="%s"]' % value).click()
        else:
            box.clear()
            box.send_keys(value)
    return page.leave(form.find_element(By.CSS_SELECTOR, "button[type=submit]").click)


def found(page):
    return page.driver.find_element(By.CSS_SELECTOR, "p.found").text


def pager(page, text):
    """Follows a link of the pager by its visible text (Next, Previous, a number; the
    words only a screen reader reads, "Page 2", "Next page", left out)."""
    for link in page.driver.find_elements(By.CSS_SELECTOR, "nav.pager a"):
        if re.sub(r"\s*\bpage\b\s*", "", link.text, flags=re.I) == text:
            return page.leave(link.click)
    raise AssertionError("no pager link %r among %r" % (
        text, [link.text for link in page.driver.find_elements(By.CSS_SELECTOR, "nav.pager a")]))


def screen(page, name, css=None):
    """Saves what the screen shows now (scrolled to `css` when given) as SCREENSHOTS/name.png."""
    if css:
        page.driver.execute_script("document.querySelector(arguments[0]).scrollIntoView()", css)
    os.makedirs(SCREENSHOTS, exist_ok=True)
    page.driver.save_screenshot(os.path.join(SCREENSHOTS, name + ".png"))


def query(page):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(page.driver.current_url).query))


@unittest.skipIf(WHY_NOT, WHY_NOT)
class ListsOnManyMembers(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser
        self.browser.phone(False)
        self.browser.driver.set_window_size(1280, 900)

    def test_every_list_answers(self):
        client = self.site.client()
        for path in ("/", "/?sort=town", "/?sort=number", "/?surname=surname12", "/?postcode=pc12%203",
                     "/?email=person4242@", "/?number=5000", "/?page=4001"):
            best = None
            for _ in range(3):
                start = time.monotonic()
                status, _, _ = client.get(path)
                best = min(best or 1e9, time.monotonic() - start)
                self.assertEqual(status, 200, path)
            # The figures go to the log; the speed targets are the benchmark's
            # (bench/member_list_bench.cpp), not a timed test's.
            print("%-24s %.1f ms" % (path, best * 1000), file=sys.stderr)

    def test_search_page_on_and_come_back(self):
        page = self.browser.open(MembersPage)
        self.assertEqual(found(page), "100,010 members found; showing 1 to 25, page 1 of 4,001.")
        page.screenshot("lists-members")
        page = search(page, surname="surname12", forenames="forename3")
        # Surname12, Surname120..129, Surname1200..1299 with Forename3, Forename30..39.
        expected = self.site.count(
            "SELECT count(*) FROM individual WHERE lower(surname) LIKE 'surname12%' AND lower(forenames) LIKE "
            "'forename3%'")
        self.assertGreater(expected, 25)
        self.assertTrue(found(page).startswith("%d members found; showing 1 to 25, page 1 of" % expected), found(page))
        self.assertEqual(query(page), {"surname": "surname12", "forenames": "forename3", "sort": "surname"})
        first = page.members()
        self.assertTrue(all(re.fullmatch(r"Mx Forename3\d? Surname12\d*", n) for n in first), first)
        page.screenshot("lists-members-search")
        page = pager(page, "Next")
        self.assertIn("showing 26 to 50, page 2 of", found(page))
        self.assertEqual(query(page)["page"], "2")
        second = page.members()
        self.assertFalse(set(second) & set(first[-1:]) and first == second)
        page = page.reload()
        self.assertEqual(page.members(), second)
        # Back: the first page again, the search still in the form.
        self.browser.driver.back()
        page = self.browser.here()
        self.assertEqual(page.members(), first)
        self.assertEqual(page.driver.find_element(By.NAME, "surname").get_attribute("value"), "surname12")
        page = pager(page, "2")
        self.assertEqual(page.members(), second)
        # A column's heading sorts by it, keeping the search, from page 1.
        heading = page.driver.find_element(By.XPATH, "//main//th/a[normalize-space()='Town']")
        page = page.leave(heading.click)
        self.assertEqual((query(page)["sort"], query(page)["surname"], query(page).get("page")),
                         ("town", "surname12", None))
        towns = [td.text for td in page.driver.find_elements(By.CSS_SELECTOR, 'td[data-label="Town"]')]
        self.assertEqual(towns, sorted(towns, key=str.lower))
        self.assertEqual(page.driver.find_element(By.CSS_SELECTOR, "th[aria-sort]").text, "Town")
        page.screenshot("lists-members-by-town")

    def test_the_last_page_of_a_sort_and_back(self):
        page = self.browser.open(MembersPage)
        page = page.leave(page.driver.find_element(By.XPATH, "//main//th/a[normalize-space()='Town']").click)
        # Next carries the key of the page's last row, the sort kept with it.
        page = pager(page, "Next")
        self.assertEqual(set(query(page)), {"sort", "page", "after"})
        self.assertEqual(found(page), "100,010 members found; showing 26 to 50, page 2 of 4,001.")
        page = pager(page, "4,001")
        self.assertEqual(found(page), "100,010 members found; showing 100,001 to 100,010, page 4,001 of 4,001.")
        last = page.members()
        last_towns = [td.text for td in page.driver.find_elements(By.CSS_SELECTOR, 'td[data-label="Town"]')]
        self.assertEqual(len(last), 10)
        page = pager(page, "Previous")
        self.assertEqual(found(page), "100,010 members found; showing 99,976 to 100,000, page 4,000 of 4,001.")
        keyed = query(page)
        self.assertIn("before", keyed)
        towns = [td.text for td in page.driver.find_elements(By.CSS_SELECTOR, 'td[data-label="Town"]')]
        self.assertEqual(towns + last_towns, sorted(towns + last_towns, key=str.lower))
        self.assertFalse(set(page.members()) & set(last))
        page.screenshot("lists-members-by-town-deep")
        page = pager(page, "Next")
        self.assertEqual(page.members(), last)
        # The link of page 4,000 with its page number changed: the first page, and a word on why.
        self.browser.driver.get(self.site.url("/?" + urllib.parse.urlencode(dict(keyed, page="3999"))))
        page = self.browser.here()
        self.assertEqual(page.messages()[:1], ["That link to a page of the list is out of date or incomplete, so "
                                               "this is its first page."])
        self.assertTrue(found(page).endswith("showing 1 to 25, page 1 of 4,001."))

    def test_a_member_found_by_number_email_and_postcode(self):
        page = self.browser.open(MembersPage)
        for fields in ({"number": "43210"}, {"email": "PERSON42210@example"}, {"postcode": "pc42210"}):
            with self.subTest(fields):
                page = search(page, **dict({"number": "", "email": "", "postcode": ""}, **fields))
                self.assertEqual(page.members(), ["Mx Forename%d Surname%d" % (42210 % 97, 42210 % 2000)])
                self.assertEqual(found(page), "1 member found.")

    def test_nobody_found(self):
        page = search(self.browser.open(MembersPage), surname="Zebedee", forenames="Q")
        self.assertEqual(page.messages(), [
            "No member matches surname starting \u201cZebedee\u201d and forenames starting \u201cQ\u201d.\n"
            "Try fewer letters, one field less, or a postcode without its last part; or clear the search to see "
            "every member. Someone not yet on record can be added as a new member."])
        page.screenshot("lists-members-none")
        page = page.follow("clear the search")
        self.assertTrue(found(page).startswith("100,010 members found"))

    def test_on_a_phone(self):
        self.browser.phone(True)
        page = search(self.browser.open(MembersPage), surname="surname7")
        self.assertTrue(page.fits_the_screen())
        # The headings are hidden; each cell shows its column's label instead.
        labels = page.driver.execute_script(
            "return Array.from(document.querySelectorAll('table.list tbody tr:first-child td')).map(function (td) {"
            "  return getComputedStyle(td, '::before').content; });")
        self.assertEqual(labels, ['"Name"', '"Member number"', '"Town"', '"Main address"', '"Other details"'])
        page.screenshot("lists-members-phone")
        screen(page, "lists-members-phone-form")
        screen(page, "lists-members-phone-screen", "table.list")
        screen(page, "lists-members-phone-pager", "nav.pager")
        page = pager(page, "Next")
        self.assertTrue(page.fits_the_screen())
        page = self.browser.open(OrganisationsPage)
        self.assertTrue(page.fits_the_screen())
        page.screenshot("lists-organisations-phone")
        self.browser.phone(False)
        page = self.browser.open(OrganisationsPage)
        page.screenshot("lists-organisations")


if __name__ == "__main__":
    unittest.main()
