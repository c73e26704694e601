"""The library's forms as the site serves them, read as HTML without a browser or the
site's script: every field has a name a screen reader reads, ids are unique on the page,
radio buttons are labelled, boxes have the kind their name tells, and a refused form
comes back with what was typed in its fields (quotes, '<' and '>' included) and each
message beside its field."""

import html.parser
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite  # noqa: E402
from test_contact_pages import forms_of  # noqa: E402

AWKWARD = 'Dr "Who" <b>&amp;</b> >'


class Served(html.parser.HTMLParser):
    """The fields of a page as a browser builds them: each with its attributes, the
    label it is inside, and for a list its options; the ids and label for= of the page;
    the text of each element with an id."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.fields, self.ids, self.label_for, self.images, self.texts = [], [], {}, [], {}
        self._label = None  # the text of the label being read, when inside one
        self._labelled = []  # the fields inside it
        self._select = None
        self._open_ids = []  # (tag, id) of the elements being read that have an id

    def handle_starttag(self, tag, attrs):
        a = {k: ("" if v is None else v) for k, v in attrs}
        if "id" in a:
            self.ids.append(a["id"])
            self._open_ids.append((tag, a["id"]))
            self.texts[a["id"]] = ""
        if tag == "label":
            self._label, self._labelled = "", []
            if "for" in a:
                self.label_for[a["for"]] = self._label
        elif tag in ("input", "select", "textarea"):
            field = dict(a, tag=tag, options=[], label=None, content="")
            self.fields.append(field)
            if self._label is not None:
                self._labelled.append(field)
            if tag == "select":
                self._select = field
        elif tag == "option" and self._select is not None:
            self._select["options"].append(a)
        elif tag == "img":
            self.images.append(a)

    def handle_endtag(self, tag):
        if tag == "label" and self._label is not None:
            for field in self._labelled:
                field["label"] = self._label.strip()
            for key, value in list(self.label_for.items()):
                if value == "":
                    self.label_for[key] = self._label.strip()
            self._label = None
        elif tag == "select":
            self._select = None
        if self._open_ids and self._open_ids[-1][0] == tag:
            self._open_ids.pop()

    def handle_data(self, data):
        if self._label is not None:
            self._label += data
        if self.fields and self.fields[-1]["tag"] == "textarea":
            self.fields[-1]["content"] += data
        for _, id_ in self._open_ids:
            self.texts[id_] += data

    def named(self, name):
        return [f for f in self.fields if f.get("name") == name]

    def accessible_name(self, field):
        return field.get("aria-label") or field["label"] or self.label_for.get(field.get("id"), "")


def served(page):
    parser = Served()
    parser.feed(page)
    return parser


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class FinishedForms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def page(self, path):
        status, _, body = self.site.client().get(path)
        self.assertEqual(status, 200, path)
        return served(body)

    PAGES = ["/person/1/details", "/person/1/telephones", "/person/5/telephones", "/person/10/complete",
             "/person/1/address", "/organisation/1", "/organisation/4", "/members/new"]

    def test_every_field_is_named_and_every_id_unique(self):
        for path in self.PAGES:
            with self.subTest(path=path):
                page = self.page(path)
                self.assertEqual(sorted(set(page.ids)), sorted(page.ids), "an id repeated")
                for field in page.fields:
                    if field.get("type") in ("hidden", "submit", "button"):
                        continue
                    self.assertTrue(page.accessible_name(field).strip(), field)
                for image in page.images:
                    self.assertIn("alt", image)

    # Each case: the page, the field's name, which of the fields of that name, its accessible
    # name, and attributes it has.
    NAMES = [
        ("/person/1/details", "Forename", 0, "Forename(s)", {"aria-required": "true", "autocomplete": "given-name"}),
        ("/person/1/details", "Title", 0, "Title", {"autocomplete": "honorific-prefix"}),
        ("/person/1/details", "Gender", 0, "Male", {"type": "radio"}),
        ("/person/1/details", "Gender", 1, "Female", {"type": "radio", "id": "Gender_2"}),
        ("/person/1/details", "Email", 0, "Email", {"inputmode": "email", "autocomplete": "email"}),
        ("/person/1/address", "Add2", 0, "Address line 2", {}),
        ("/person/1/address", "Add3", 0, "Address line 3", {}),
        ("/person/1/address", "Postcode", 0, "Postcode", {"autocomplete": "postal-code"}),
        ("/person/1/telephones", "Telephone_1", 0, "Telephone", {"type": "tel", "autocomplete": "tel"}),
        ("/person/1/telephones", "TelephoneExt_1", 0, "Ext", {"autocomplete": "tel-extension"}),
        ("/person/1/telephones", "TelType", 1, "Telephone Type", {"id": "TelType_2"}),
        ("/person/1/telephones", "main", 2, "Default Number", {"type": "checkbox", "id": "main_3"}),
        ("/organisation/1", "oHeadCount", 0, "Head Count", {"inputmode": "numeric"}),
        ("/organisation/1", "FaxExt", 0, "Ext", {"inputmode": "tel"}),
        ("/members/new", "Surname", 0, "Surname:", {"autocomplete": "family-name"}),
    ]

    def test_fields_are_named_by_their_rows_and_kinds(self):
        pages = {}
        for path, name, index, accessible, attributes in self.NAMES:
            with self.subTest(path=path, name=name, index=index):
                page = pages.setdefault(path, self.page(path))
                field = page.named(name)[index]
                self.assertEqual(page.accessible_name(field), accessible)
                for attribute, value in attributes.items():
                    self.assertEqual(field.get(attribute), value, attribute)

    def test_lengths_are_lifted_where_the_page_checks_them(self):
        self.assertNotIn("maxlength", self.page("/person/1/details").named("Surname")[0])
        self.assertIn("maxlength", self.page("/person/1/address").named("Town")[0])  # the library checks these

    def test_a_refused_form_comes_back_with_what_was_typed(self):
        # Person 10 lacks a title, a gender, an e-mail address, an NI number and a telephone
        # number, so the quick form (built from the stored record) offers them; a bad NI
        # number refuses the form.
        self.site.database.execute("UPDATE individual SET title = NULL, gender = NULL WHERE individual_ref = 10")
        client = self.site.client()
        form = client.get("/person/10/complete")[2]
        [(action, fields)] = forms_of(form)
        email_types = [o["value"] for o in served(form).named("EmailType")[0]["options"]]
        fields.update({"Title": AWKWARD, "Gender": "F", "EmailType": email_types[-1], "Email": 'me"@<example>',
                       "NINumber": "QQ 12 <", "TelephoneExt": AWKWARD})
        status, _, body = client.post(action, fields)
        self.assertEqual(status, 200)
        self.assertNotIn("data-keep", body)
        page = served(body)
        self.assertEqual(page.named("Title")[0]["value"], AWKWARD)
        self.assertEqual(page.named("Email")[0]["value"], 'me"@<example>')
        self.assertEqual(page.named("TelephoneExt")[0]["value"], AWKWARD)
        self.assertEqual([("checked" in radio, radio["value"]) for radio in page.named("Gender")],
                         [(False, "M"), (True, "F")])
        self.assertEqual([o["value"] for o in page.named("EmailType")[0]["options"] if "selected" in o],
                         [email_types[-1]])
        ni = page.named("NINumber")[0]
        self.assertEqual(ni["value"], "QQ 12 <")
        self.assertEqual(ni["aria-invalid"], "true")
        self.assertIn("six digits and a letter A to D", page.texts[ni["aria-describedby"]])
        self.assertEqual(sorted(set(page.ids)), sorted(page.ids))

    def test_messages_stand_beside_fields_of_the_sites_own_forms_too(self):
        client = self.site.client()
        [(action, fields)] = forms_of(client.get("/members/new")[2])
        fields.update({"Forenames": AWKWARD, "Surname": ""})
        status, _, body = client.post(action, fields)
        self.assertEqual(status, 422)
        page = served(body)
        surname = page.named("Surname")[0]
        self.assertEqual(page.texts[surname["aria-describedby"]], "Surname: is a mandatory field.")
        self.assertEqual(page.named("Forenames")[0]["value"], AWKWARD)


if __name__ == "__main__":
    unittest.main()
