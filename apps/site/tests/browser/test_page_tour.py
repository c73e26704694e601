"""Every page of the site at the desktop's width and the phone's: each shown whole (the
screenshots build/screenshots/tour-<page>-desktop.png and -phone.png are the ones a
person looks at before a page is called done), none wider than the phone's screen, no
image broken. axe-core checks each state on the way (browser_support)."""

import unittest

from browser_support import (AddressPage, CompletePage, DetailsPage, MailPage, MembersPage, NewMemberPage,
                             OrganisationPage, OrganisationsPage, PageInstancePage, ReportsPage, TelephonesPage,
                             Visit, missing)

WHY_NOT = missing()

# Each page of the tour: its name in the screenshots, its class and the arguments it takes
# (the sample's Ms O'Neill, its first organisation, the sample report's first page).
TOUR = [
    ("members", MembersPage, ()),
    ("address", AddressPage, (4,)),
    ("details", DetailsPage, (4,)),
    ("telephones", TelephonesPage, (4,)),
    ("complete", CompletePage, (4,)),
    ("organisations", OrganisationsPage, ()),
    ("organisation", OrganisationPage, (1,)),
    ("new-member", NewMemberPage, ()),
    ("reports", ReportsPage, ()),
    ("page-instance", PageInstancePage, (1, 1)),
    ("mail", MailPage, ()),
]


@unittest.skipIf(WHY_NOT, WHY_NOT)
class PageTour(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.visit = Visit(QUILLON_REPORT_HASH_KEY="browser-tour-key", QUILLON_REPORT_HASH_KEY_FILE=None).__enter__()
        cls.site, cls.browser = cls.visit.site, cls.visit.browser

    @classmethod
    def tearDownClass(cls):
        cls.browser.phone(False)
        cls.visit.__exit__(None, None, None)

    def look(self, name, open_page):
        for screen, phone in (("desktop", False), ("phone", True)):
            with self.subTest(page=name, screen=screen):
                self.browser.phone(phone)
                page = open_page()
                self.assertTrue(page.heading(), name)
                self.assertTrue(page.images_drawn(), name)
                if phone:
                    self.assertTrue(page.fits_the_screen(), "%s is wider than the phone's screen" % name)
                page.screenshot("tour-%s-%s" % (name, screen))

    def test_every_page_at_both_widths(self):
        for name, page_class, args in TOUR:
            self.look(name, lambda: self.browser.open(page_class, *args))

    def test_the_report_shown_with_its_rows(self):
        def shown():
            page = self.browser.open(PageInstancePage, 1, 1).show_report()
            self.assertTrue(page.table(), "the sample's first page shows no rows")
            return page
        self.look("report-render", shown)


if __name__ == "__main__":
    unittest.main()
