"""The staff e-mail page over HTTP: the merge fields and recipients it lists, and the
merged preview for the chosen recipients, with and without skipping those missing a
value; and the merge through the binding, where the text is changed in place."""

import html.parser
import os
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "bindings", "python"))
import quillon  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoDatabase, DemoSite  # noqa: E402


class Selects(html.parser.HTMLParser):
    """The options of every select by its id, as (value, text) pairs; an option without
    a value posts its text, as a browser does. Also the hidden inputs."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.options = {}
        self.hidden = {}
        self._select = None
        self._option = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "select":
            self._select = a.get("id")
            self.options[self._select] = []
        elif tag == "option" and self._select:
            self._option = [a.get("value"), ""]
        elif tag == "input" and a.get("type") == "hidden":
            self.hidden[a["name"]] = a.get("value", "")

    def handle_endtag(self, tag):
        if tag == "option" and self._option is not None:
            value, text = self._option
            self.options[self._select].append((text if value is None else value, text))
            self._option = None
        elif tag == "select":
            self._select = None

    def handle_data(self, data):
        if self._option is not None:
            self._option[1] += data


def parse(page):
    parser = Selects()
    parser.feed(page)
    return parser


def previews(page):
    """The preview sections of a page, markup as sent."""
    return [part.split("</section>")[0] for part in page.split('<section class="preview">\n')[1:]]


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class MailPageOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()
        cls.base = cls.site.base
        # A browser keeps the site's session cookie, which carries the form token.
        cls.browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def get(self, path):
        return self.browser.open(self.base + path).read().decode("utf-8")

    def post(self, path, fields):
        return self.browser.open(self.base + path, data=urllib.parse.urlencode(fields).encode("utf-8")).read() \
            .decode("utf-8")

    def compose(self, group=1):
        form = parse(self.get("/mail?group=%d" % group))
        return form, [text for _, text in form.options["recipient"]]

    def test_fields_and_recipients_listed(self):
        form, recipients = self.compose()
        self.assertEqual(form.options["mergefield"], [
            ("[COMPANY]", "Company name"), ("[FIRSTNAME]", "First name (as known)"), ("[FORENAMES]", "Forenames"),
            ("[HONOURS]", "Honours"), ("[JOBTITLE]", "Job title"), ("[MEMBERNO]", "Membership number"),
            ("[SALUTATION]", "Salutation"), ("[SURNAME]", "Surname")])
        # The members' e-mail rows, web addresses left out, by surname or company name.
        self.assertEqual(recipients, [
            "Emily Clarke (emily.clarke@example.org)", "Anne-Marie Dubois (anne-marie.dubois@example.net)",
            "Hartley & Webb Consulting Ltd (enquiries@hartleywebb.example.com)",
            "David Hughes (david.hughes@example.net)", "David Hughes (d.hughes@hartleywebb.example.com)",
            "Mohammed Iqbal (m.iqbal@example.com)", "Siobhan O'Neill (siobhan.oneill@example.com)",
            "Pennine Community Health NHS Trust (info@pennine-health.example.net)",
            "Priya Sharma (priya.sharma@pennine-health.example.net)",
            "Margaret Anne Thornton (margaret.thornton@example.com)", "Alan Whitaker (a.whitaker@eastmoor.example.org)"])
        self.assertIn('<option value="2">Organisation mailings</option>', self.get("/mail"))
        other, _ = self.compose(2)
        self.assertEqual([value for value, _ in other.options["mergefield"]], ["[ACCOUNT]", "[COMPANY]", "[MEMBERNO]"])

    def test_preview_merges_each_recipient(self):
        form, recipients = self.compose()
        chosen = [recipients[3], recipients[9], recipients[2]]  # Hughes, Thornton, Hartley & Webb
        fields = [("form_token", form.hidden["form_token"]), ("group", form.hidden["group"]),
                  ("body", "Dear [SALUTATION] <[FIRSTNAME]>,\r\nmember [MEMBERNO] of [COMPANY] & co")]
        fields += [("recipient", r) for r in chosen]
        page = self.post("/mail/preview", fields)
        self.assertEqual(previews(page), [
            "<h2>David Hughes (david.hughes@example.net)</h2>\n<p>To: david.hughes@example.net</p>\n"
            "<pre>Dear Mr Hughes &lt;David&gt;,&#10;member 2 of Hartley &amp; Webb Consulting Ltd &amp; co</pre>\n",
            "<h2>Margaret Anne Thornton (margaret.thornton@example.com)</h2>\n"
            "<p>To: margaret.thornton@example.com</p>\n"
            "<pre>Dear Mrs Thornton &lt;Margaret&gt;,&#10;member 1 of  &amp; co</pre>\n",
            "<h2>Hartley &amp; Webb Consulting Ltd (enquiries@hartleywebb.example.com)</h2>\n"
            "<p>To: enquiries@hartleywebb.example.com</p>\n"
            "<pre>Dear  &lt;&gt;,&#10;member 11 of Hartley &amp; Webb Consulting Ltd &amp; co</pre>\n"])
        # The draft comes back as it was sent.
        again = parse(page)
        self.assertEqual(again.hidden["group"], "1")
        self.assertIn("<option selected>Margaret Anne Thornton (margaret.thornton@example.com)</option>", page)
        self.assertIn('name="skip" value="1">', page)

    def test_a_long_letter_is_previewed(self):
        # 9,000 characters, some of them beyond ASCII: far under the body limit.
        form, recipients = self.compose()
        body = ("Dear [FIRSTNAME], caf\u00e9 \u20ac " * 300)[:9000]
        fields = [("form_token", form.hidden["form_token"]), ("group", form.hidden["group"]), ("body", body),
                  ("recipient", recipients[3])]
        page = self.post("/mail/preview", fields)
        self.assertEqual(len(previews(page)), 1)
        self.assertIn("Dear David, caf&#233; &#8364; Dear David", previews(page)[0])

    def test_skip_recipients_missing_a_value(self):
        form, recipients = self.compose()
        fields = [("form_token", form.hidden["form_token"]), ("group", "1"), ("skip", "1"),
                  ("body", "Hello [FIRSTNAME] at [COMPANY]"),
                  ("recipient", recipients[9]), ("recipient", recipients[3])]
        page = self.post("/mail/preview", fields)
        self.assertEqual(previews(page), [
            "<h2>Margaret Anne Thornton (margaret.thornton@example.com)</h2>\n"
            '<div class="note" role="status">Skipped: a merge field has no value for this recipient.</div>\n',
            "<h2>David Hughes (david.hughes@example.net)</h2>\n<p>To: david.hughes@example.net</p>\n"
            "<pre>Hello David at Hartley &amp; Webb Consulting Ltd</pre>\n"])
        self.assertIn('name="skip" value="1" checked>', page)

    def test_a_recipient_not_listed_and_a_post_without_token(self):
        form, _ = self.compose()
        page = self.post("/mail/preview", [("form_token", form.hidden["form_token"]), ("group", "1"),
                                           ("body", "[FIRSTNAME]"), ("recipient", "Someone (someone@example.com)")])
        self.assertIn("Not one of the members' addresses: Someone (someone@example.com)", page)
        self.assertEqual(previews(page), [])
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.post("/mail/preview", [("group", "1"), ("body", "x"), ("recipient", "x")])
        self.assertEqual(refused.exception.code, 403)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class MergeThroughTheBinding(unittest.TestCase):
    def test_text_changed_in_place_and_keys_of_either_kind(self):
        with DemoDatabase() as database:
            merge = quillon.create("quillon.MailMerge")
            merge.Connection(database.connection_string)
            merge.SysDebug(False)
            self.assertEqual(merge.clearMergeObj, True)
            merge.addSqlField("SELECT 'a number'", 7)
            merge.addSqlField("SELECT 'a text'", "7")  # another key
            with self.assertRaises(quillon.Error) as present:
                merge.addSqlField("SELECT 'again'", 7)
            self.assertEqual(present.exception.number, 457)
            body = quillon.Ref("[FIRSTNAME]: 7 of [HONOURS]")
            self.assertEqual(merge.BuildEmailText(body, 2, 1, True), "")  # Mr Hughes has no honours
            self.assertEqual(body.value, "David: a number of ")
            self.assertEqual(merge.LastSql, "SELECT member_ref FROM member WHERE individual_ref = 2")


if __name__ == "__main__":
    unittest.main()
