"""Honest saves on a member's own pages (details, telephone numbers, "complete your
details") and an organisation's page, over HTTP: a bad value is refused with its message
tied to its field, nothing of the form is stored, and what was typed comes back; a value
longer than its column is refused with its limit, never cut; a form with nothing to store
says so; every page with a form is sent Cache-Control: no-store."""

import html
import os
import re
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite  # noqa: E402
from test_contact_pages import forms_of  # noqa: E402


def problem(page, field):
    """The message an alert ties to `field`, or None."""
    found = re.search(r'<li data-field="%s">([^<]*)</li>' % re.escape(field), page)
    return html.unescape(found.group(1)) if found else None


def shown_value(page, field):
    """The value of the text box named `field` as the page shows it, or None."""
    found = re.search(r'<input[^>]* name="?%s"?[^>]* value="([^"]*)"' % re.escape(field), page)
    return html.unescape(found.group(1)) if found else None


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class HonestSaves(unittest.TestCase):
    def setUp(self):
        self.site = DemoSite()
        self.site.start()
        self.addCleanup(self.site.close)
        self.browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())

    def open(self, path, fields=None):
        """(final address, headers, page) of a GET, or of a post followed to its end."""
        data = None if fields is None else urllib.parse.urlencode(fields).encode("utf-8")
        answer = self.browser.open(self.site.base + path, data=data)
        return answer.geturl(), answer.headers, answer.read().decode("utf-8")

    def form(self, path, index=-1):
        _, _, page = self.open(path)
        return forms_of(page)[index]

    def snapshot(self):
        """Every row the four pages write, to show that a refused save stored nothing."""
        return (self.site.rows("SELECT * FROM individual ORDER BY individual_ref"),
                self.site.rows("SELECT * FROM organisation ORDER BY organisation_ref"),
                self.site.rows("SELECT email_ref, email_address, type, valid_to FROM email ORDER BY email_ref"),
                self.site.rows("SELECT telephone_ref, std_code, number, extension, type, main_number, valid_to "
                               "FROM telephone ORDER BY telephone_ref"))

    # Each bad value: the page, the form's index on it, the fields posted, the field the
    # message is tied to, words of the message, and how the typed value comes back
    # ("value": in the library's box as the form shows it; "kept": in the box too, put
    # back by the site where the library's form shows the stored value).
    BAD_VALUES = [
        ("/person/2/details", 0, {"Email": "priya at example"}, "Email",
         '"priya at example" is not an e-mail address', "value"),
        ("/person/2/details", 0, {"Email": ""}, "Email", "Please enter your e-mail address.", "value"),
        ("/person/2/details", 0, {"DOB": "3 April 2031"}, "DOB", "cannot be in the future", "value"),
        ("/person/2/details", 0, {"DOB": "31-Dec-1899"}, "DOB", "cannot be before 1900", "value"),
        ("/person/2/details", 0, {"DOB": "the third of April"}, "DOB", "is not a date", "value"),
        ("/person/2/details", 0, {"Forename": ""}, "Forename", "Please enter your forename(s).", "value"),
        ("/person/2/details", 0, {"Forename": "", "Surname": ""}, "Surname", "Please enter your surname.", "value"),
        ("/person/2/details", 0, {"Surname": "S" * 61}, "Surname",
         "The surname is too long: at most 60 characters (61 typed).", "value"),
        ("/person/2/details", 0, {"NINumber": "QQ 12 34 5"}, "NINumber", "The NI number is two letters", "value"),
        ("/person/10/complete", 0, {"Email": "not an email"}, "Email", "is not an e-mail address", "kept"),
        ("/person/10/complete", 0, {"NINumber": "QQ 12 34 5"}, "NINumber", "six digits and a letter A to D", "kept"),
        ("/person/10/complete", 0, {"NINumber": "QQ 12 34 56 E"}, "NINumber", "six digits and a letter A to D", "kept"),
        ("/person/10/complete", 0, {"Telephone": "call me maybe"}, "Telephone", "is not a telephone number", "kept"),
        ("/person/5/telephones", 0, {"Telephone_new": "call me maybe"}, "Telephone_new",
         "is not a telephone number", "kept"),
        ("/person/5/telephones", 0, {"Telephone_new": "12-34"}, "Telephone_new", "at least 6 digits", "kept"),
        ("/person/5/telephones", 0, {"Telephone_new": "+44 0113 496 0000 0000 0000"}, "Telephone_new",
         "The number is too long: at most 20 characters", "kept"),
        ("/person/5/telephones", 0, {"Telephone_new": ""}, "Telephone_new", "Please enter the number.", None),
        ("/person/1/telephones", 0, {"Telephone_1": "01632 96O123"}, "Telephone_1", "is not a telephone number",
         "kept"),
        ("/organisation/1", 0, {"oHeadCount": "lots"}, "oHeadCount", "The head count is a whole number", "kept"),
        ("/organisation/1", 0, {"oHeadCount": "-3"}, "oHeadCount", "The head count is a whole number", "kept"),
        ("/organisation/1", 0, {"CompanyName": ""}, "CompanyName", "Please enter the organisation's name.", "value"),
        ("/organisation/1", 0, {"CompanyName": "H" * 101}, "CompanyName",
         "The name is too long: at most 100 characters (101 typed).", "value"),
        ("/organisation/1", 0, {"Email": "enquiries@hartleywebb"}, "Email", "is not an e-mail address", "value"),
        ("/organisation/1", 0, {"Telephone": "ring reception"}, "Telephone", "is not a telephone number", "kept"),
    ]

    def test_bad_values_are_refused_beside_their_field_and_nothing_is_stored(self):
        for path, index, values, field, message, comes_back in self.BAD_VALUES:
            with self.subTest(path=path, values=values):
                action, fields = self.form(path, index)
                before = self.snapshot()
                fields.update(values)
                where, headers, page = self.open(action, fields)
                self.assertTrue(where.endswith(path), where)  # no redirect: the form again
                self.assertIn("Nothing was stored.", page)
                self.assertIn(message, problem(page, field) or "")
                self.assertEqual(self.snapshot(), before)
                self.assertEqual(headers["Cache-Control"], "no-store")
                typed = values[field]
                if comes_back:
                    self.assertEqual(shown_value(page, field), typed)

    def test_values_the_old_boxes_cut_are_stored_whole(self):
        action, fields = self.form("/person/2/details")
        fields.update({"DOB": "April 3 1980", "Surname": "Hughes-Venkataraman-Oyelaran-Whitcombe-Fitzgerald-Oakes"})
        where, _, page = self.open(action, fields)
        self.assertIn("Your details are saved.", page)
        self.assertEqual(self.site.rows("SELECT date_of_birth, surname FROM individual WHERE individual_ref = 2"),
                         [("1980-04-03 00:00:00", "Hughes-Venkataraman-Oyelaran-Whitcombe-Fitzgerald-Oakes")])

        action, fields = self.form("/person/10/complete")
        fields.update({"NINumber": "QQ 12 34 56 C"})
        _, _, page = self.open(action, fields)
        self.assertIn("Thank you: your details are stored.", page)
        self.assertEqual(self.site.rows("SELECT ni_number FROM individual WHERE individual_ref = 10"),
                         [("QQ 12 34 56 C",)])
        self.assertIn('value="QQ 12 34 56 C" readonly>', self.open("/person/10/details")[2])

        action, fields = self.form("/person/5/telephones")
        fields.update({"Telephone_new": "+44 (0)113 496 0000"})
        _, _, page = self.open(action, fields)
        self.assertIn("The number is added.", page)
        self.assertEqual(self.site.rows("SELECT std_code, number FROM telephone WHERE individual_ref = 5"),
                         [("+44", "(0)113 496 0000")])

    def test_a_locked_ni_number_stays_as_it_is(self):
        action, fields = self.form("/person/1/details")
        fields.update({"NINumber": "AB 99 99 99 D", "Honours": "FCIPD MBA"})
        self.open(action, fields)
        self.assertEqual(self.site.rows("SELECT ni_number, honours FROM individual WHERE individual_ref = 1"),
                         [("QQ 12 34 56 A", "FCIPD MBA")])

    def test_a_form_with_nothing_to_store_says_so(self):
        for path in ("/person/2/details", "/person/10/complete", "/person/1/telephones", "/organisation/1"):
            with self.subTest(path=path):
                action, fields = self.form(path, 0)
                before = self.snapshot()
                where, _, page = self.open(action, fields)
                self.assertTrue(where.endswith(path), where)
                self.assertIn("Nothing was changed", page)
                self.assertNotIn("stored.", page)
                self.assertNotIn("saved.", page)
                self.assertEqual(self.snapshot(), before)

    def test_form_pages_and_the_pages_a_save_lands_on_are_not_kept(self):
        for path in ("/person/2/details", "/person/2/complete", "/person/2/telephones", "/organisation/1",
                     "/person/2/address", "/members/new", "/"):
            with self.subTest(path=path):
                self.assertEqual(self.open(path)[1]["Cache-Control"], "no-store")
        action, fields = self.form("/person/2/details")
        fields["Honours"] = "MBA"
        where, headers, page = self.open(action, fields)
        self.assertIn("Your details are saved.", page)
        self.assertEqual(headers["Cache-Control"], "no-store")
        self.assertEqual(self.open("/static/site.css")[1]["Cache-Control"], "no-cache")  # files as before

    def test_a_number_is_removed_and_another_members_is_not(self):
        _, _, page = self.open("/person/1/telephones")
        self.assertIn('data-confirm="Remove the number 01632 960123?"', page)
        self.assertEqual(page.count("<fieldset"), 3)  # two numbers and the new one, each a group
        self.assertIn("<legend>Home telephone: 01632 960123</legend>", page)
        action, fields = forms_of(page)[0]
        fields["remove"] = "Y"
        _, _, page = self.open(action, fields)
        self.assertIn("The number 01632 960123 is removed.", page)
        self.assertNotIn("01632 960123", page.split("is removed.")[1])
        self.assertEqual(self.site.count("SELECT count(*) FROM telephone WHERE telephone_ref = 1 AND valid_to IS "
                                         "NOT NULL"), 1)
        # It was the main number: the other one is the main one now.
        self.assertEqual(self.site.rows("SELECT telephone_ref FROM telephone WHERE individual_ref = 1 AND "
                                        "valid_to IS NULL AND main_number = 'Y'"), [(2,)])
        # Another member's number, posted by reference, is not removed.
        action, fields = self.form("/person/6/telephones")
        fields.update({"TelephoneRef": "2", "remove": "Y"})
        _, _, page = self.open(action, fields)
        self.assertIn("That number is not one of yours.", page)
        self.assertEqual(self.site.count("SELECT count(*) FROM telephone WHERE telephone_ref = 2 AND valid_to IS "
                                         "NULL"), 1)


if __name__ == "__main__":
    unittest.main()
