"""The staff e-mail page as a letter writer needs it: a subject line merged like the text,
bracketed names that are no merge fields of the group reported before any preview, and a
greeting that reads well when the recipient is an organisation."""

import os
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite  # noqa: E402
from test_mail_pages import parse, previews  # noqa: E402

HUGHES = "David Hughes (david.hughes@example.net)"
HARTLEY = "Hartley & Webb Consulting Ltd (enquiries@hartleywebb.example.com)"


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class MailDrafts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()
        cls.browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def preview(self, group, subject, body, recipients, skip=False):
        compose = self.browser.open(self.site.base + "/mail?group=%d" % group).read().decode("utf-8")
        token = parse(compose).hidden["form_token"]
        fields = [("form_token", token), ("group", str(group)), ("subject", subject), ("body", body)]
        fields += [("recipient", r) for r in recipients]
        if skip:
            fields.append(("skip", "1"))
        data = urllib.parse.urlencode(fields).encode("utf-8")
        return self.browser.open(self.site.base + "/mail/preview", data=data).read().decode("utf-8")

    def test_the_compose_form_offers_a_subject(self):
        page = self.browser.open(self.site.base + "/mail").read().decode("utf-8")
        self.assertIn('<label for="subject">Subject</label><br>\n<input id="subject" name="subject" '
                      'value="Your membership number [MEMBERNO]" maxlength="200" class="subject">', page)

    def test_subject_merged_like_the_text(self):
        page = self.preview(1, "Renewal for [FIRSTNAME] <[MEMBERNO]>", "Dear [FIRSTNAME],", [HUGHES, HARTLEY])
        self.assertEqual(previews(page), [
            "<h2>David Hughes (david.hughes@example.net)</h2>\n<p>To: david.hughes@example.net</p>\n"
            "<p>Subject: Renewal for David &lt;2&gt;</p>\n<pre>Dear David,</pre>\n",
            "<h2>Hartley &amp; Webb Consulting Ltd (enquiries@hartleywebb.example.com)</h2>\n"
            "<p>To: enquiries@hartleywebb.example.com</p>\n"
            "<p>Subject: Renewal for  &lt;11&gt;</p>\n<pre>Dear Sir or Madam,</pre>\n"])
        self.assertIn('value="Renewal for [FIRSTNAME] &lt;[MEMBERNO]&gt;"', page)
        # With the skip switch, a subject missing a value skips the recipient as the text does.
        page = self.preview(1, "For [HONOURS]", "Dear [FIRSTNAME],", [HUGHES], skip=True)
        self.assertIn("Skipped: a merge field has no value for this recipient.", previews(page)[0])

    def test_unknown_fields_reported_before_any_preview(self):
        cases = [
            # (group, subject, body, the messages in order: field, text)
            (1, "Hello", "Dear [FRISTNAME],\r\nYour number is [MEMBERNO].",
             [("body", "[FRISTNAME] is not a merge field of this group.")]),
            (1, "[NOSUCH] and [NOSUCH]", "Dear [firstname], [FRISTNAME] [FRISTNAME]",
             [("subject", "[NOSUCH] is not a merge field of this group."),
              ("body", "[firstname] is not a merge field of this group."),
              ("body", "[FRISTNAME] is not a merge field of this group.")]),
            # A field of the other group is not one of this group's.
            (2, "[ACCOUNT]", "Dear [FIRSTNAME], [COMPANY]", [("body", "[FIRSTNAME] is not a merge field of this group.")]),
        ]
        for group, subject, body, messages in cases:
            with self.subTest(subject=subject, body=body):
                page = self.preview(group, subject, body, [HUGHES])
                self.assertEqual(previews(page), [])
                self.assertIn("Nothing was previewed: these are not merge fields of this group.", page)
                listed = "".join('<li data-field="%s">%s</li>\n' % (field, text.replace("&", "&amp;"))
                                 for field, text in messages)
                self.assertIn('<ul class="messages">\n' + listed + "</ul>", page)
                # What was typed stays in the form.
                self.assertIn('id="body" name="body" rows="10" cols="72" class="draft">%s</textarea>'
                              % body.replace("\r\n", "&#10;"), page)
        # Other brackets are text, not fields.
        page = self.preview(1, "[1] notice", "Dear [FIRSTNAME], see [a b] and [ ].", [HUGHES])
        self.assertEqual(len(previews(page)), 1)
        self.assertIn("<pre>Dear David, see [a b] and [ ].</pre>", previews(page)[0])

    def test_greeting_for_a_recipient_without_a_person(self):
        cases = [("Dear [FIRSTNAME],\r\nHello", "Dear Sir or Madam,&#10;Hello"),
                 ("Intro\r\n  Dear [FORENAMES] ,\r\nHello", "Intro&#10;  Dear Sir or Madam,&#10;Hello"),
                 ("Dear [FIRSTNAME] of [COMPANY],", "Dear  of Hartley &amp; Webb Consulting Ltd,"),
                 ("Dearest [FIRSTNAME],", "Dearest ,")]
        for body, merged in cases:
            with self.subTest(body=body):
                page = self.preview(1, "", body, [HARTLEY])
                self.assertEqual(previews(page), [
                    "<h2>Hartley &amp; Webb Consulting Ltd (enquiries@hartleywebb.example.com)</h2>\n"
                    "<p>To: enquiries@hartleywebb.example.com</p>\n<pre>%s</pre>\n" % merged])
        # A person keeps the name the merge gives.
        page = self.preview(1, "", "Dear [FIRSTNAME],", [HUGHES])
        self.assertIn("<pre>Dear David,</pre>", previews(page)[0])


if __name__ == "__main__":
    unittest.main()
