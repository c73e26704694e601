"""The road of a typical address edit, as the site's pages travel it: render the
address form, fill its fields as a browser posts them, amend, read the rows back;
once through the binding directly and once through the demo site over HTTP."""

import os
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "bindings", "python"))
import quillon  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoDatabase, DemoSite, parse_form  # noqa: E402

ALL_FIELDS = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048
TOWN_AND_POSTCODE = 64 | 512


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class AddressRoadThroughTheBinding(unittest.TestCase):
    def setUp(self):
        self.db = DemoDatabase()
        self.addr = quillon.create("quillon.address")
        self.addr.Connection(self.db.connection_string)
        self.addr.TextID(1)
        self.addr.SysDebug(False)

    def tearDown(self):
        self.db.close()

    def stored(self, person):
        return self.db.rows(
            "SELECT k.ind_loc_ref, k.type, l.display_name, l.address1, l.address2, l.address3, l.town, l.county, "
            "l.postcode, l.country, l.country_ref, k.comments FROM individual_loc k JOIN location l ON "
            "l.location_ref = k.location_ref WHERE k.individual_ref = ? AND k.valid_to IS NULL AND "
            "k.main_location = 'Y'", person)[0]

    def render(self, person):
        link, kind, display, a1, a2, a3, town, county, postcode, country, cref, comments = self.stored(person)
        types = ",".join(str(r[0]) for r in self.db.rows(
            "SELECT l.lookup_ref FROM lookup l JOIN lookup_type t ON t.lookup_type_ref = l.lookup_type_ref "
            "WHERE t.lookup_type_code = 'LOCT'"))
        country_ref = quillon.Ref(str(cref) if cref else "")
        form = self.addr.BuildAddress(ALL_FIELDS, TOWN_AND_POSTCODE, display or "", "", a1 or "", a2 or "",
                                      a3 or "", town or "", county or "", postcode or "", country or "",
                                      country_ref, kind, types, "Y", True, "INDIVIDUAL", person, link, "",
                                      comments or "")
        return form

    def amend(self, posted):
        return self.addr.AmmendLocation(
            posted["EntityType"], int(posted["SysRef"]), quillon.Ref(int(posted["LocRef"])),
            posted.get("DisplayName", ""), posted.get("Differentiator", ""), posted["Add1"], posted.get("Add2", ""),
            posted.get("Add3", ""), posted.get("Town", ""), posted.get("County", ""), posted.get("Postcode", ""),
            posted.get("Country", ""), int(posted.get("Cref") or 0), posted.get("main_loc", ""),
            int(posted.get("LocType") or 0), posted["AddValidate"], False, False, 0, 0, 0, 0,
            posted.get("Comm", ""), "")

    def test_render_post_amend_read_back(self):
        posted = parse_form(self.render(1))
        self.assertEqual(posted["EntityType"], "INDIVIDUAL")
        self.assertEqual(posted["AddValidate"], "Add1,Address:|Town,Town/City:|Postcode,Postcode:|")
        # Unchanged, the submission writes nothing.
        self.assertEqual(self.amend(posted), 0)
        # A value full of markup survives the trip through the form.
        posted["County"] = 'Tyne & Wear "North" <East>'
        link = int(posted["LocRef"])
        self.assertEqual(self.amend(posted), link)
        self.assertEqual(self.stored(1)[7], 'Tyne & Wear "North" <East>')
        again = parse_form(self.render(1))
        self.assertEqual(again["County"], 'Tyne & Wear "North" <East>')
        self.assertIn("&quot;North&quot; &lt;East&gt;", self.render(1))

    def test_validation_list_comes_back_as_the_validator(self):
        posted = parse_form(self.render(2))
        posted["Town"] = ""
        posted["Postcode"] = ""
        self.assertEqual(self.amend(posted), -1)
        self.assertEqual(self.addr.LastError, "|Town/City: is a mandatory field.|Postcode: is a mandatory field.")

    def test_many_changes_store_a_new_address_and_keep_the_old(self):
        posted = parse_form(self.render(2))
        before = self.stored(2)
        posted.update({"Add1": "1 New Road", "Add2": "Eastside", "Town": "Leeds", "Postcode": "LS1 1AA"})
        self.assertEqual(self.amend(posted), before[0])
        self.assertEqual(self.db.rows("SELECT valid_to IS NOT NULL FROM individual_loc WHERE ind_loc_ref = ?",
                                      before[0]), [(1,)])
        now = self.stored(2)
        self.assertNotEqual(now[0], before[0])
        self.assertEqual(now[3:9], ("1 New Road", "Eastside", None, "Leeds", before[7], "LS1 1AA"))


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class AddressRoadThroughTheDemoSite(unittest.TestCase):
    def test_edit_an_address_in_the_members_area(self):
        with DemoSite() as site:
            # A browser keeps the site's session cookie, which carries the form token.
            browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())
            people = browser.open(site.url("/")).read().decode("utf-8")
            self.assertIn('href="/person/4/address"', people)
            page = browser.open(site.url("/person/4/address")).read().decode("utf-8")
            posted = parse_form(page)
            posted["Town"] = "Kilkenny"
            body = urllib.parse.urlencode(posted).encode("utf-8")
            answer = browser.open(site.url("/person/4/address"), data=body).read().decode("utf-8")
            self.assertIn("Your address has been saved", answer)
            self.assertIn('value="Kilkenny"', answer)
            self.assertEqual(site.stored_address(4)[3], "Kilkenny")
            # Labels come from the database: editing web_text changes the page.
            site.database.execute("UPDATE web_text SET web_text = 'Town or city:' WHERE web_text_label = 'Town'")
            page = browser.open(site.url("/person/4/address")).read().decode("utf-8")
            self.assertIn("Town or city:", page)


if __name__ == "__main__":
    unittest.main()
