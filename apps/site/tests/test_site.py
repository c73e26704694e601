"""The demo members' area over HTTP: the address road with post/redirect/get, what a
refused or failed save shows, the files the library's fragments reference, the error
pages, and the protection of the forms against posts from other sites."""

import os
import re
import socket
import sys
import tempfile
import unittest
import urllib.parse

from demo_site import CLI, DemoSite, raw_request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
ADDRESS = "/person/4/address"


def messages(body):
    """The texts of the page's status and alert boxes."""
    return [re.sub(r"<[^>]+>", "", m).strip()
            for m in re.findall(r'role="(?:status|alert)">(.*?)</div>', body, re.S)]


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class AddressRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.site.__exit__(None, None, None)

    def links(self, person):
        return self.site.count("SELECT count(*) FROM individual_loc WHERE individual_ref = ?", person)

    def test_a_save_redirects_and_a_reload_repeats_nothing(self):
        client = self.site.client()
        posted = client.form(ADDRESS)
        posted["County"] = "County Kilkenny"
        before = self.links(4)
        status, headers, _ = client.post(ADDRESS, posted)
        self.assertEqual((status, headers["Location"]), (303, ADDRESS))
        status, _, page = client.get(ADDRESS)
        self.assertEqual(status, 200)
        self.assertEqual(messages(page), ["Your address has been saved."])
        self.assertIn('role="status"', page)
        self.assertIn('value="County Kilkenny"', page)
        # The result page is a plain GET: loading it again writes nothing and says nothing.
        status, _, again = client.get(ADDRESS)
        self.assertEqual(messages(again), [])
        self.assertEqual(self.links(4), before)
        self.assertEqual(self.site.stored_address(4)[4], "County Kilkenny")

    def test_a_replaced_address_says_so_and_an_unchanged_one_writes_nothing(self):
        client = self.site.client()
        posted = client.form("/person/5/address")
        old_link = int(posted["LocRef"])
        posted.update({"Add1": "1 New Road", "Town": "Ripon", "Postcode": "HG4 1AA"})
        self.assertEqual(client.post("/person/5/address", posted)[0], 303)
        _, _, page = client.get("/person/5/address")
        self.assertEqual(messages(page), ["Your new address replaces the old one from today."])
        self.assertEqual(self.site.count("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = ? AND "
                                         "valid_to IS NOT NULL", old_link), 1)
        # The form now carries the new link: sending it as it is changes nothing.
        before = self.links(5)
        fresh = client.form("/person/5/address")
        self.assertEqual(client.post("/person/5/address", fresh)[0], 303)
        _, _, page = client.get("/person/5/address")
        self.assertEqual(messages(page), ["Your address is unchanged: it is the one we already hold."])
        self.assertEqual(self.links(5), before)

    def test_a_validation_failure_keeps_what_was_typed(self):
        client = self.site.client()
        posted = client.form("/person/2/address")
        before = self.site.stored_address(2)
        posted.update({"Add1": "99 Typed Street", "Add2": 'Flat "B" & more', "Town": "", "Postcode": ""})
        status, _, page = client.post("/person/2/address", posted)
        self.assertEqual(status, 422)
        self.assertIn('value="99 Typed Street"', page)
        self.assertIn('value="Flat &quot;B&quot; &amp; more"', page)
        self.assertIn('<li data-field="Town">Town/City: is a mandatory field.</li>', page)
        self.assertIn('<li data-field="Postcode">Postcode: is a mandatory field.</li>', page)
        self.assertIn('role="alert"', page)
        self.assertNotIn("saved", " ".join(messages(page)))
        self.assertEqual(self.site.stored_address(2), before)

    def test_a_form_of_another_member_is_refused(self):
        client = self.site.client()
        posted = client.form("/person/3/address")
        before = self.site.stored_address(3)
        posted["Town"] = "Elsewhere"
        status, _, page = client.post("/person/1/address", posted)
        self.assertEqual(status, 400)
        self.assertEqual(self.site.stored_address(3), before)
        self.assertEqual(client.post("/person/999/address", posted)[0], 404)

    def test_the_postcode_lookup_lists_the_sample_addresses(self):
        client = self.site.client()
        status, _, page = client.get("/postcode-lookup?postcode=hg2%200lb&house=14")
        self.assertEqual(status, 200)
        self.assertIn('data-add1="14 Beech Grove"', page)
        self.assertIn('data-postcode="HG2 0LB"', page)
        self.assertIn('data-cref="1"', page)
        _, _, none = client.get("/postcode-lookup?postcode=ZZ99")
        self.assertIn("No address was found", none)
        # What is typed is taken literally: LIKE's wild cards find nothing of their own.
        for typed in ("%25", "_", "HG2%25", "H_2", "%5B", "%5C"):
            with self.subTest(typed=typed):
                _, _, found = client.get("/postcode-lookup?postcode=" + typed)
                self.assertIn("No address was found", found)
        _, _, by_house = client.get("/postcode-lookup?postcode=hg2%200lb&house=%25")
        self.assertIn("No address was found", by_house)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class FailedSaves(unittest.TestCase):
    """A save the database refuses is reported as a failure and leaves every row as it
    was, with the debug switch on (the library traps it into LastError and returns 0) and
    off (an error of the call)."""

    def save(self, site):
        client = site.client()
        posted = client.form(ADDRESS)
        posted["Town"] = "Kilkenny"
        return client.post(ADDRESS, posted)

    def refuse(self, site):
        """The address's location row is written first, its link to the member next:
        refusing the link, a save must also undo the location written before it."""
        site.database.refuse_writes("individual_loc", "the disk is full")

    def address_rows(self, site):
        """Every row of the tables an address save writes."""
        return (site.rows("SELECT * FROM individual_loc ORDER BY ind_loc_ref"),
                site.rows("SELECT * FROM location ORDER BY location_ref"))

    def test_with_the_debug_switch_on(self):
        with DemoSite("--debug") as site:
            self.refuse(site)
            before = self.address_rows(site)
            status, _, page = self.save(site)
            self.assertEqual(status, 500)
            self.assertEqual(self.address_rows(site), before)
            self.assertIn("Your address could not be saved", page)
            self.assertNotIn("has been saved", page)
            self.assertNotIn("unchanged", page)
            self.assertIn('value="Kilkenny"', page)
            # LastError's "<br>" breaks are shown as breaks, the rest encoded; LastSql follows.
            box = page[page.index('<section class="diagnostics"'):]
            self.assertRegex(box, r'<div class="last-error">Description: [^<]*the disk is full[^<]*<br>\nSource: '
                                  r'[^<]*<br>\nStep: \d</div>')
            self.assertNotIn("&lt;br&gt;", box)
            self.assertIn('<pre class="last-sql">', box)

    def test_with_the_debug_switch_off(self):
        with DemoSite() as site:
            self.refuse(site)
            before = self.address_rows(site)
            status, _, page = self.save(site)
            self.assertEqual(status, 500)
            self.assertEqual(self.address_rows(site), before)
            self.assertIn("Your address could not be saved: ", page)
            self.assertIn("the disk is full", page)
            self.assertNotIn("diagnostics", page)
            self.assertIn('value="Kilkenny"', page)

    def test_debug_shows_the_diagnostics_of_a_save_on_the_next_page(self):
        with DemoSite("--debug") as site:
            status, _, _ = self.save(site)
            self.assertEqual(status, 303)
            client = site.client()
            posted = client.form(ADDRESS)
            posted["County"] = "Leinster"
            client.post(ADDRESS, posted)
            _, _, page = client.get(ADDRESS)
            self.assertEqual(messages(page)[0], "Your address has been saved.")
            self.assertIn('<h3>LastSql</h3>\n<pre class="last-sql">UPDATE', page)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class FilesAndErrorPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.site.__exit__(None, None, None)

    def test_the_fragments_files_resolve_from_every_page(self):
        client = self.site.client()
        pages = ["/", ADDRESS, "/postcode-lookup", "/members/new", "/a/b/c/d"]
        files = {"../custom/padlock.gif": "image/gif", "../custom/tickbox_on.gif": "image/gif",
                 "../common/paf.js": "text/javascript; charset=utf-8"}
        for page in pages:
            for ref, kind in files.items():
                path = urllib.parse.urlparse(urllib.parse.urljoin(self.site.url(page), ref)).path
                with self.subTest(page=page, ref=ref):
                    status, headers, _ = client.get(path)
                    self.assertEqual((status, headers["Content-Type"]), (200, kind))
        for path in ("/static/site.css", "/static/site.js"):
            self.assertEqual(client.get(path)[0], 200)
        for path in ("/custom/..%2Fsite.css", "/custom/draw.py", "/common/missing.js", "/static/../README.md"):
            with self.subTest(path=path):
                self.assertEqual(client.get(path)[0], 404)

    def test_the_images_are_the_ones_their_pictures_draw(self):
        sys.path.insert(0, os.path.join(ROOT, "apps", "site", "static", "custom"))
        try:
            import draw
        finally:
            sys.path.pop(0)
        with tempfile.TemporaryDirectory() as tmp:
            draw.main(tmp)
            for name in draw.IMAGES:
                with open(os.path.join(tmp, name), "rb") as fresh, \
                        open(os.path.join(ROOT, "apps", "site", "static", "custom", name), "rb") as kept:
                    self.assertEqual(fresh.read(), kept.read(), name + " differs from its picture: run draw.py")

    def test_a_missing_page_helps_the_visitor_on(self):
        status, headers, page = self.site.client().get("/no/such/page")
        self.assertEqual(status, 404)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        self.assertIn("<code>/no/such/page</code>", page)
        self.assertIn('<a href="/">list of members</a>', page)
        self.assertIn('<nav aria-label="Site">', page)
        self.assertEqual(self.site.client().get("/person/999/address")[0], 404)

    def test_every_page_has_the_layout(self):
        _, _, page = self.site.client().get(ADDRESS)
        self.assertIn('<html lang="en-GB">', page)
        self.assertIn('<meta name="viewport" content="width=device-width, initial-scale=1">', page)
        self.assertIn('<link rel="stylesheet" href="/static/site.css">', page)
        self.assertIn('<script src="/static/site.js" defer></script>', page)
        self.assertIn('<a href="/" aria-current="page">Members</a>', page)
        for href in ("/organisations", "/reports", "/mail", "/members/new"):
            self.assertIn('<a href="%s">' % href, page)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class Protection(unittest.TestCase):
    """A post changes something only with the session's token, from this site's
    own pages, under this site's own name; bodies are limited whatever their type."""

    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.site.__exit__(None, None, None)

    def test_posts_from_elsewhere_are_refused(self):
        client = self.site.client()
        good = client.form(ADDRESS)
        good["Town"] = "Refused Town"
        other = self.site.client().form(ADDRESS)["form_token"]
        here = self.site.base
        cases = [
            ("no token", {k: v for k, v in good.items() if k != "form_token"}, {}, 403),
            ("a wrong token", dict(good, form_token="0" * 32), {}, 403),
            ("the token of another session", dict(good, form_token=other), {}, 403),
            ("another site's origin", good, {"Origin": "http://evil.example"}, 403),
            ("an opaque origin", good, {"Origin": "null"}, 403),
            ("a cross-site fetch", good, {"Sec-Fetch-Site": "cross-site"}, 403),
            ("another site's referer", good, {"Referer": "http://evil.example/form"}, 403),
            ("a lookalike referer", good, {"Referer": here + ".evil.example/"}, 403),
            ("another host name", good, {"Host": "evil.example:%d" % self.site.port, "Origin": "http://evil.example:%d"
                                         % self.site.port}, 421),
        ]
        for name, fields, headers, expected in cases:
            with self.subTest(name):
                status, _, _ = client.post(ADDRESS, fields, headers=headers)
                self.assertEqual(status, expected)
        self.assertNotEqual(self.site.stored_address(4)[3], "Refused Town")
        # The same post from the site's own page goes through.
        status, _, _ = client.post(ADDRESS, good, headers={"Origin": here, "Sec-Fetch-Site": "same-origin",
                                                           "Referer": here + ADDRESS})
        self.assertEqual(status, 303)
        self.assertEqual(self.site.stored_address(4)[3], "Refused Town")

    def test_a_page_under_another_name_is_not_served(self):
        client = self.site.client()
        for host, expected in [("evil.example:%d" % self.site.port, 421), ("127.0.0.1:1", 421),
                               ("localhost:%d" % self.site.port, 200), ("127.0.0.1:%d" % self.site.port, 200)]:
            with self.subTest(host):
                self.assertEqual(client.get("/", headers={"Host": host})[0], expected)

    def test_bodies_are_limited_whatever_their_type(self):
        big = b"a" * (300 * 1024)
        boundary = "quillonboundary"
        multipart = (("--%s\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f\"\r\n\r\n" % boundary)
                     .encode() + big + ("\r\n--%s--\r\n" % boundary).encode())
        for kind, body in [("text/plain", big), ("application/json", big),
                           ("application/x-www-form-urlencoded", b"Town=" + big),
                           ("multipart/form-data; boundary=" + boundary, multipart)]:
            with self.subTest(kind):
                head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                        % (ADDRESS, self.site.port, kind, len(body))).encode()
                self.assertEqual(raw_request(self.site.port, head + body), 413)
        # A body in chunks has no length to check in advance: refused before it is read.
        chunked = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/plain\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n" % (ADDRESS, self.site.port)).encode()
        self.assertEqual(raw_request(self.site.port, chunked + b"40000\r\n" + big[:0x40000] + b"\r\n0\r\n\r\n"), 411)
        # And the server is still there for everyone else.
        self.assertEqual(self.site.client().get("/")[0], 200)


if __name__ == "__main__":
    unittest.main()
