"""The members' contact pages of the demo site over HTTP, as a browser uses them: a
person's details, telephone numbers and "complete your details" pages and an
organisation's page. Each test renders a page, posts its form back with the session's
cookie (which carries the form token), follows the redirect and reads the rows the page
stored."""

import os
import re
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite, FormFields  # noqa: E402

MARKUP = 'Tom "T" & <Jerry>'
MARKUP_SHOWN = "Tom &quot;T&quot; &amp; &lt;Jerry&gt;"


class BrowserForm(FormFields):
    """The posted fields of a form, radio buttons included."""

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("type") == "radio":
            if "checked" in a:
                self.fields[a["name"]] = a.get("value", "")
            return
        super().handle_starttag(tag, attrs)


def forms_of(page):
    """Every post form of a page: (action, fields), in page order."""
    found = []
    for match in re.finditer(r'<form method="post" action="([^"]*)"[^>]*>(.*?)</form>', page, re.S):
        parser = BrowserForm()
        parser.feed(match.group(2))
        parser.fields.pop(None, None)
        found.append((match.group(1), parser.fields))
    return found


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class ContactPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()
        cls.base = cls.site.base
        cls.browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def get(self, path):
        return self.browser.open(self.base + path).read().decode("utf-8")

    def post(self, action, fields):
        """Posts like a browser and follows the redirect: (final address, page)."""
        answer = self.browser.open(self.base + action, data=urllib.parse.urlencode(fields).encode("utf-8"))
        return answer.geturl(), answer.read().decode("utf-8")

    def rows(self, sql, *args):
        return self.site.rows(sql, *args)

    def test_people_list_links_each_member_to_the_details_page(self):
        self.assertIn('href="/person/4/details"', self.get("/"))

    def test_details_round_trip(self):
        page = self.get("/person/2/details")
        self.assertIn('value="Hughes"', page)
        self.assertIn('value="08-Mar-1972"', page)
        [(action, fields)] = forms_of(page)
        self.assertEqual(action, "/person/2/details")
        self.assertEqual(fields["Gender"], "M")
        self.assertEqual(fields["EmailType"], "41")
        fields.update({"Forename": MARKUP, "Honours": "MBA", "DOB": "9 March 1972", "Gender": "M",
                       "Email": "d.hughes@example.org"})
        where, answer = self.post(action, fields)
        self.assertTrue(where.endswith("/person/2/details"))
        self.assertIn("Your details are saved.", answer)
        self.assertIn('value="%s"' % MARKUP_SHOWN, answer)
        self.assertIn('value="09-Mar-1972"', answer)
        self.assertEqual(self.rows("SELECT forenames, honours, date_of_birth, gender, label_name FROM "
                                   "individual WHERE individual_ref = 2"),
                         [(MARKUP, "MBA", "1972-03-09 00:00:00", "M", "Mr Hughes")])
        self.assertEqual(self.rows("SELECT email_address FROM email WHERE individual_ref = 2 AND contact_ref IS "
                                   "NULL AND valid_to IS NULL"), [("d.hughes@example.org",)])
        # The message is shown once.
        self.assertNotIn("Your details are saved.", self.get("/person/2/details"))

    def test_details_refused_without_a_surname_or_with_a_bad_date(self):
        [(action, fields)] = forms_of(self.get("/person/3/details"))
        fields.update({"Surname": "", "DOB": "not a date"})
        where, answer = self.post(action, fields)
        self.assertTrue(where.endswith("/person/3/details"))
        self.assertIn("Please enter your surname.", answer)
        self.assertIn("The date of birth is not a date", answer)
        self.assertEqual(self.rows("SELECT surname FROM individual WHERE individual_ref = 3"), [("Sharma",)])

    def test_a_stored_ni_number_is_locked(self):
        page = self.get("/person/1/details")
        self.assertIn('value="QQ 12 34 56 A" readonly>', page)
        self.assertIn('title="Read Only"', page)

    def test_telephone_numbers_new_and_stored(self):
        page = self.get("/person/5/telephones")
        self.assertIn("There is no telephone number on record yet.", page)
        [(action, fields)] = forms_of(page)
        self.assertEqual(fields["TelephoneRef"], "0")
        self.assertEqual(fields["main"], "Y")  # the first number is the main one
        fields.update({"Telephone_new": "0113 496 0123", "TelephoneExt_new": '"1"&<2>', "TelType": "32"})
        where, answer = self.post(action, fields)
        self.assertTrue(where.endswith("/person/5/telephones"))
        self.assertIn("The number is added.", answer)
        [(ref, std, number, ext, kind, main)] = self.rows(
            "SELECT telephone_ref, std_code, number, extension, type, main_number FROM telephone WHERE "
            "individual_ref = 5")
        self.assertEqual((std, number, ext, kind, main), ("0113", "496 0123", '"1"&<2>', 32, "Y"))
        # The stored number in a block of its own, suffixed by its reference.
        self.assertIn('id="Telephone_%d" name="Telephone_%d" size=40  value="0113 496 0123"' % (ref, ref),
                      answer)
        self.assertIn('value="&quot;1&quot;&amp;&lt;2&gt;"', answer)
        stored, new = forms_of(answer)
        self.assertEqual(stored[1]["TelephoneRef"], str(ref))
        self.assertEqual(new[1]["TelephoneRef"], "0")
        self.assertNotIn("main", new[1])  # an unticked box for the second number

        # Editing: a second number, then the first one's extension.
        new[1].update({"Telephone_new": "07700 900999", "TelType": "32", "main": "Y"})
        self.post(new[0], new[1])
        self.assertEqual(sorted(self.rows("SELECT number, main_number FROM telephone WHERE individual_ref = 5")),
                         [("496 0123", "N"), ("900999", "Y")])
        first = [f for f in forms_of(self.get("/person/5/telephones")) if f[1].get("TelephoneRef") == str(ref)][0]
        first[1]["TelephoneExt_%d" % ref] = "77"
        where, answer = self.post(first[0], first[1])
        self.assertIn("The number is saved.", answer)
        self.assertEqual(self.rows("SELECT std_code, number, extension FROM telephone WHERE telephone_ref = ?", ref),
                         [("0113", "496 0123", "77")])

    def test_a_fax_number_is_labelled_as_one(self):
        page = self.get("/person/7/telephones")
        self.assertIn('<td class="Text">Fax:&nbsp;&nbsp;   </td>', page)
        self.assertIn('id="Telephone_15" name="Telephone_15" size=40  value="01632 960801"', page)

    def test_an_unchanged_number_keeps_its_stored_parts(self):
        # Anne-Marie's number has a dialling code with a space in it.
        [(action, fields)] = forms_of(self.get("/person/9/telephones"))[:1]
        self.assertEqual(fields["Telephone_11"], "+33 4 78 62 19 05")
        fields["TelephoneExt_11"] = "2"
        self.post(action, fields)
        self.assertEqual(self.rows("SELECT std_code, number, extension, main_number FROM telephone WHERE "
                                   "telephone_ref = 11"), [("+33 4", "78 62 19 05", "2", "Y")])

    def test_another_members_number_is_refused(self):
        [(action, fields)] = forms_of(self.get("/person/6/telephones"))
        fields.update({"TelephoneRef": "1", "Telephone_1": "0000 000000"})
        where, answer = self.post(action, fields)
        self.assertIn("That number is not one of yours.", answer)
        self.assertEqual(self.rows("SELECT number FROM telephone WHERE telephone_ref = 1"), [("960123",)])

    def test_complete_your_details(self):
        page = self.get("/person/10/complete")
        [(action, fields)] = forms_of(page)
        # Only what the record lacks: the e-mail address, the NI number and a telephone.
        self.assertEqual(sorted(fields), ["Email", "EmailType", "NINumber", "Telephone", "TelephoneExt",
                                          "TelephoneType", "form_token", "once_token"])
        fields.update({"Email": "gareth.evans@example.com", "NINumber": "AB 12 34 56 C", "Telephone": "029 2018 0000"})
        where, answer = self.post(action, fields)
        self.assertTrue(where.endswith("/person/10/complete"))
        self.assertIn("Thank you: your details are stored.", answer)
        self.assertIn("Your details are complete", answer)
        self.assertEqual(self.rows("SELECT ni_number FROM individual WHERE individual_ref = 10"), [("AB 12 34 56 C",)])
        self.assertEqual(self.rows("SELECT email_address, type, main_email FROM email WHERE individual_ref = 10"),
                         [("gareth.evans@example.com", 41, "Y")])
        self.assertEqual(self.rows("SELECT std_code, number, type, main_number FROM telephone WHERE "
                                   "individual_ref = 10"), [("029", "2018 0000", 31, "Y")])
        # The stored NI number now shows, whole and locked, on the details page; one
        # stored with markup in it is shown encoded.
        self.assertIn('value="AB 12 34 56 C" readonly>', self.get("/person/10/details"))
        self.site.database.execute("UPDATE individual SET ni_number = ? WHERE individual_ref = 10", "AB<12>&C")
        self.assertIn('value="AB&lt;12&gt;&amp;C" readonly>', self.get("/person/10/details"))

    def test_organisation_round_trip(self):
        listing = self.get("/organisations")
        self.assertIn('<a href="/organisation/4">Hartley &amp; Webb Consulting Ltd (Leeds)</a>', listing)
        page = self.get("/organisation/4")
        # The parent is shown read-only; its reference travels with the form.
        self.assertIn('id=parent name=parent value="Hartley &amp; Webb Consulting Ltd">', page)
        [(action, fields)] = forms_of(page)
        self.assertEqual(fields["parentref"], "1")
        self.assertEqual((fields["OrgType"], fields["OrgStatus"], fields["oHeadCount"]), ("51", "61", "20"))
        self.assertEqual(fields["Telephone"], "0113 4960555")
        fields.update({"CompanyName": MARKUP, "OrgStatus": "62", "oHeadCount": "25", "Fax": "0113 4960556",
                       "FaxType": "34", "Email": "leeds@hartleywebb.example.com"})
        where, answer = self.post(action, fields)
        self.assertTrue(where.endswith("/organisation/4"))
        self.assertIn("The organisation is saved.", answer)
        self.assertIn('id="CompanyName" name="CompanyName" size=40 value="%s">' % MARKUP_SHOWN, answer)
        self.assertEqual(self.rows("SELECT company_name, type, status, head_count, parent_ref FROM organisation "
                                   "WHERE organisation_ref = 4"), [(MARKUP, 51, 62, 25, 1)])
        self.assertEqual(self.rows("SELECT std_code, number, type, main_number FROM telephone WHERE "
                                   "organisation_ref = 4 ORDER BY telephone_ref"),
                         [("0113", "4960555", 33, "Y"), ("0113", "4960556", 34, "Y")])
        self.assertEqual(self.rows("SELECT email_address FROM email WHERE organisation_ref = 4"),
                         [("leeds@hartleywebb.example.com",)])
        # An organisation without a parent has no parent row, only the empty reference.
        page = self.get("/organisation/2")
        self.assertNotIn("id=parent", page)
        self.assertIn('id="parentref" name="parentref" value="0">', page)

    def test_the_pages_encode_a_text_as_the_librarys_forms_do(self):
        # The page's own heading and the library's form show the same stored name.
        cases = ["Caf\u00e9 \u20ac \u201cquoted\u201d", "snow \u2603 & clef \U0001d11e", "tab\there <&>\"'",
                 "no-break\u00c2\u00a0space"]
        stored = self.rows("SELECT company_name FROM organisation WHERE organisation_ref = 2")[0][0]
        try:
            for name in cases:
                with self.subTest(name=name):
                    self.site.database.execute("UPDATE organisation SET company_name = ? WHERE organisation_ref = 2", name)
                    page = self.get("/organisation/2")
                    library = re.search(r'id="CompanyName" name="CompanyName" [^>]*value="([^"]*)">', page).group(1)
                    self.assertNotEqual(library, name)  # each case has a character to encode
                    self.assertIn("<h1>%s</h1>" % library, page)
                    self.assertIn("<title>%s - " % library, page)
        finally:
            self.site.database.execute("UPDATE organisation SET company_name = ? WHERE organisation_ref = 2", stored)

    def test_posts_without_the_form_token_are_refused(self):
        [(action, fields)] = forms_of(self.get("/organisation/3"))
        del fields["form_token"]
        fields["CompanyName"] = "Changed"
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.post(action, fields)
        self.assertEqual(refused.exception.code, 403)
        self.assertEqual(self.rows("SELECT company_name FROM organisation WHERE organisation_ref = 3"),
                         [("University of Eastmoor",)])

    def test_unknown_people_and_organisations(self):
        for path in ("/person/999/details", "/person/999/telephones", "/person/999/complete", "/organisation/999"):
            with self.assertRaises(urllib.error.HTTPError) as missing:
                self.get(path)
            self.assertEqual(missing.exception.code, 404, path)


if __name__ == "__main__":
    unittest.main()
