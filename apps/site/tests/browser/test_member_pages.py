"""A member's own pages in a real browser: details, telephone numbers, "complete your
details" and the CPD statement. Each road ends in what the member sees and what the
database then holds; the main page of each is kept as a screenshot."""

import os
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

from browser_support import (CompletePage, DetailsPage, MembersPage, TelephonesPage, Visit, missing,
                             requests_since)

WHY_NOT = missing()
DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
VISIT = None


def setUpModule():
    global VISIT
    if not WHY_NOT:
        VISIT = Visit().__enter__()


def tearDownModule():
    if VISIT:
        VISIT.__exit__(None, None, None)


def rows(sql, *params):
    return VISIT.site.rows(sql, *params)


@unittest.skipIf(WHY_NOT, WHY_NOT)
class MemberPages(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser

    def test_details_saved_shown_encoded_and_stored_exactly(self):
        surname = 'Sharma & "Lee" <Jr>'
        page = self.browser.open(MembersPage).open_details("Dr Priya Sharma")
        self.assertIsInstance(page, DetailsPage)
        self.assertEqual((page.person, page.heading()), (3, "Dr Sharma: details"))
        self.assertEqual(page.member_links(), ["Details", "Telephone numbers", "Complete your details", "Address"])
        self.assertEqual(page.value("Surname"), "Sharma")
        # Her record has no e-mail address of her own yet, and the form requires one.
        page.set("Surname", surname).set("Email", "priya.sharma@example.org")
        page = page.save()
        self.assertEqual(page.messages(), ["Your details are saved."])
        self.assertEqual(self.browser.address(), "/person/3/details")
        # What was typed comes back as typed: in the box, and in the heading from the
        # label name made of it; the markup sent carries it encoded.
        self.assertEqual(page.value("Surname"), surname)
        self.assertEqual(page.heading(), "Dr %s: details" % surname)
        self.assertIn('value="Sharma &amp; &quot;Lee&quot; &lt;Jr&gt;">', page.fetch_text(self.browser.address()))
        page.screenshot("details-saved")
        self.assertEqual(rows("SELECT title, forenames, surname, label_name, honours FROM individual "
                              "WHERE individual_ref = 3"), [("Dr", "Priya", surname, "Dr " + surname, "PhD")])

        # The page after the save is a plain GET: a reload asks for it again, posts
        # nothing and shows no message.
        mark = len(self.site.log)
        page = page.reload()
        requested = requests_since(self.site, mark, ("GET", "/person/3/details"))
        self.assertEqual([r for r in requested if r[0] != "GET"], [])
        self.assertEqual(page.messages(), [])
        self.assertEqual(page.value("Surname"), surname)

    def test_a_number_changed_in_its_block_and_a_new_main_number(self):
        page = self.browser.open(DetailsPage, 1).follow("Telephone numbers")
        self.assertIsInstance(page, TelephonesPage)
        self.assertEqual(page.numbers(), [(1, "01632 960123", True), (2, "07700 900123", False)])

        page = page.number(2).set_number("07700 900999").save()
        self.assertEqual(page.messages(), ["The number is saved."])
        self.assertEqual(page.numbers(), [(1, "01632 960123", True), (2, "07700 900999", False)])
        self.assertEqual(rows("SELECT telephone_ref, std_code, number, main_number FROM telephone WHERE "
                              "individual_ref = 1 ORDER BY telephone_ref"),
                         [(1, "01632", "960123", "Y"), (2, "07700", "900999", "N")])

        # A new number, ticked as the main one: the tick moves to it.
        new = page.new_number()
        self.assertFalse(new.is_main())
        new.set_number("0113 496 0000").choose("TelType", "Work telephone").make_main()
        page = new.save()
        self.assertEqual(page.messages(), ["The number is added."])
        [(added,)] = rows("SELECT telephone_ref FROM telephone WHERE individual_ref = 1 AND number = '496 0000'")
        self.assertEqual(page.numbers(), [(added, "0113 496 0000", True), (1, "01632 960123", False),
                                          (2, "07700 900999", False)])
        self.assertEqual(page.number(added).chosen("TelType"), "Work telephone")
        self.assertTrue(page.images_drawn())
        page.screenshot("telephones")
        self.assertEqual(rows("SELECT telephone_ref, std_code, number, type, main_number FROM telephone WHERE "
                              "individual_ref = 1 ORDER BY telephone_ref"),
                         [(1, "01632", "960123", 31, "N"), (2, "07700", "900999", 32, "N"),
                          (added, "0113", "496 0000", 33, "Y")])

    def test_complete_your_details_offers_only_what_is_missing(self):
        page = self.browser.open(DetailsPage, 10).follow("Complete your details")
        self.assertIsInstance(page, CompletePage)
        # Mr Evans has names, a date of birth and a gender, but no e-mail address, NI
        # number or telephone number.
        self.assertEqual(page.offered(), ["Email", "Email Type", "NI Number", "Telephone", "Telephone Type"])
        page.screenshot("complete-details")
        page.set("NINumber", "AB123456C")
        page = page.store()
        self.assertEqual(page.messages(), ["Thank you: your details are stored."])
        self.assertEqual(page.offered(), ["Email", "Email Type", "Telephone", "Telephone Type"])
        self.assertEqual(rows("SELECT ni_number FROM individual WHERE individual_ref = 10"), [("AB123456C",)])
        self.assertEqual(rows("SELECT count(*) FROM email WHERE individual_ref = 10"), [(0,)])
        self.assertEqual(rows("SELECT count(*) FROM telephone WHERE individual_ref = 10"), [(0,)])

    def test_the_cpd_statement_downloads_as_a_word_document(self):
        self.assertNotIn("CPD statement", self.browser.open(DetailsPage, 2).member_links())
        page = self.browser.open(DetailsPage, 1)
        self.assertEqual(page.member_links(), ["Details", "Telephone numbers", "Complete your details", "Address",
                                               "CPD statement"])
        with tempfile.TemporaryDirectory() as folder:
            path = page.download("CPD statement", folder)
            self.assertEqual(os.path.basename(path), "cpd-statement-1.docx")
            with zipfile.ZipFile(path) as document:
                body = ET.fromstring(document.read("word/document.xml"))
            texts = ["".join(t.text or "" for t in p.iter(W + "t")) for p in body.iter(W + "p")]
            for text in ("Mrs Thornton", "Continuing Professional Development Scheme", "Coaching Conversations"):
                self.assertIn(text, texts)
        self.assertEqual(self.browser.address(), "/person/1/details")  # the page stays
        self.assertEqual(page.fetch("/person/1/cpd"),
                         [200, DOCX, 'attachment; filename="cpd-statement-1.docx"', "PK\x03\x04"])


if __name__ == "__main__":
    unittest.main()
