"""The new-member page over HTTP: a person who is already on record (by names and
postcode, or by e-mail address) is shown with a link to their page and stored only when
the form is sent again; a new person is stored with the address and the e-mail address
and the browser goes on to their address page."""

import os
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from demo_site import CLI, DemoSite, parse_form  # noqa: E402
ALERT = '<div class="error" role="alert">'


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class NewMemberPageOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()
        cls.base = cls.site.base

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def setUp(self):
        # A browser keeps the site's session cookie, which carries the form token.
        self.browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())

    def open(self, path, fields=None):
        data = urllib.parse.urlencode(fields).encode("utf-8") if fields is not None else None
        try:
            with self.browser.open(self.base + path, data=data) as answer:
                self.status = answer.status
                return answer.geturl(), answer.read().decode("utf-8")
        except urllib.error.HTTPError as refused:  # a form sent back with its problems
            self.status = refused.code
            return refused.geturl(), refused.read().decode("utf-8")

    def submit(self, **values):
        """Fills the empty form with `values` and posts it, as a browser would."""
        _, page = self.open("/members/new")
        fields = parse_form(page)
        self.assertIn("form_token", fields)
        fields.update(values)
        return self.open("/members/new", fields)

    def query(self, sql, *args):
        return self.site.rows(sql, *args)

    def people(self):
        return self.query("SELECT COUNT(*) FROM individual")[0][0]

    def test_a_person_on_record_is_shown_and_stored_only_when_asked_again(self):
        before = self.people()
        url, page = self.submit(Title="Mr", Forenames="david", Surname="Hughes", Postcode="SK7 2DW")
        self.assertTrue(url.endswith("/members/new"))
        self.assertEqual(self.status, 200)
        self.assertIn(ALERT + 'A member with these details is already on record: '
                      '<a href="/person/2/address">Mr Hughes</a>.</div>\n'
                      "<p>Store this person as a new member all the same?</p>\n", page)
        self.assertEqual(self.people(), before)

        # The warning carries what was typed; sending it again stores the person.
        again = parse_form(page)
        self.assertEqual((again["Forenames"], again["Postcode"], again["confirm"]), ("david", "SK7 2DW", "yes"))
        url, page = self.open("/members/new", again)
        self.assertEqual(self.people(), before + 1)
        ref = self.query("SELECT MAX(individual_ref) FROM individual")[0][0]
        self.assertTrue(url.endswith("/person/%d/address" % ref))
        self.assertIn('<div class="note" role="status">New member stored.</div>', page)

    def test_an_e_mail_address_on_record_is_a_match_too(self):
        _, page = self.submit(Surname="Someone-Else", Email="m.iqbal@example.com")
        self.assertIn(ALERT + 'A member with these details is already on record: '
                      '<a href="/person/8/address">Mr Iqbal</a>.</div>', page)
        # Different members by name and by e-mail address: not one member.
        _, page = self.submit(Forenames="David", Surname="Hughes", Email="m.iqbal@example.com")
        self.assertIn(ALERT + "More than one record on file has these details.</div>", page)

    def test_a_new_person_is_stored_with_address_and_e_mail(self):
        url, page = self.submit(Title="Ms", Forenames="Ada", Surname="Lovelace", Add1="12 St James's Square",
                                Town="London", Postcode=" sw1y 4jh ", Email="ada@example.org")
        self.assertNotIn(ALERT, page)
        ref = int(url.rsplit("/", 2)[-2])
        self.assertEqual(self.query("SELECT title, forenames, surname, label_name FROM individual "
                                    "WHERE individual_ref = ?", ref), [("Ms", "Ada", "Lovelace", "Ms Lovelace")])
        self.assertEqual(self.query("SELECT l.address1, l.town, l.postcode, k.main_location FROM individual_loc k "
                                    "JOIN location l ON l.location_ref = k.location_ref WHERE k.individual_ref = ?",
                                    ref), [("12 St James's Square", "London", "SW1Y 4JH", "Y")])
        self.assertEqual(self.query("SELECT e.email_address, l.lookup_code, e.main_email FROM email e "
                                    "JOIN lookup l ON l.lookup_ref = e.type WHERE e.individual_ref = ?", ref),
                         [("ada@example.org", "EML", "Y")])
        self.assertEqual(parse_form(page)["Postcode"], "SW1Y 4JH")
        # Entered again, the same person is now found.
        _, page = self.submit(Forenames="Ada", Surname="Lovelace", Postcode="SW1Y 4JH")
        self.assertIn('<a href="/person/%d/address">Ms Lovelace</a>' % ref, page)

    def test_a_surname_and_a_sound_e_mail_address_are_needed(self):
        before = self.people()
        _, page = self.submit(Forenames="Nobody")
        self.assertEqual(self.status, 422)
        self.assertIn(ALERT + '<p class="lead">Please fill in the fields marked *:</p>\n<ul class="messages">\n'
                      '<li data-field="Surname">Surname: is a mandatory field.</li>\n</ul></div>', page)
        self.assertIn('name="Forenames" value="Nobody"', page)
        _, page = self.submit(Surname="Nobody", Email="nobody.example.com")
        self.assertEqual(self.status, 422)
        self.assertIn(ALERT + "E-mail address: nobody.example.com is not a valid e-mail address.</div>", page)
        self.assertEqual(self.people(), before)


if __name__ == "__main__":
    unittest.main()
