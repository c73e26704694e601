"""The members and organisations lists over HTTP: searched by each field (the start of
a value, letter case aside, a postcode with or without its space), sorted by the columns
shown, paged 25 at a time with the query string kept in every link, what is typed taken
literally (LIKE's wild cards match only themselves), the empty states, and every
parameter harmless whatever it holds."""

import html
import os
import re
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, DemoSite  # noqa: E402
from many_members import add_members, execute  # noqa: E402

INJECTIONS = ["x' OR '1'='1", "1; DROP TABLE individual; --", "%' UNION SELECT label_name FROM individual --",
              "\\", "<script>alert(1)</script>", "'; DELETE FROM member; --"]


def names(page):
    """The names of a list's rows, in order."""
    return [html.unescape(n) for n in re.findall(r'<td data-label="(?:Name|Organisation)"><a href="[^"]*">([^<]*)</a>',
                                                  page)]


def links(page):
    """The list's page links: {text: href} of the pager, text without the hidden words."""
    pager = re.search(r'<nav class="pager".*?</nav>', page, re.S)
    if not pager:
        return {}
    found = {}
    for href, text in re.findall(r'<a href="([^"]*)"[^>]*>(.*?)</a>', pager.group(0)):
        found[re.sub(r"<[^>]*>.*?</span>", "", text).strip() or text] = html.unescape(href)
    return found


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class MembersList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()
        cls.client = cls.site.client()

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def get(self, path, status=200):
        code, _, body = self.client.get(path)
        self.assertEqual(code, status, body[-2000:])
        return body

    def search(self, path="/", **fields):
        return names(self.get(path + "?" + urllib.parse.urlencode(fields)))

    def test_each_field_finds_by_the_start_of_its_value(self):
        cases = [
            ({"surname": "thorn"}, ["Mrs Margaret Anne Thornton"]),
            ({"surname": "THORNTON  "}, ["Mrs Margaret Anne Thornton"]),
            ({"forenames": "gareth"}, ["Mr Gareth Wyn Evans"]),
            ({"forenames": "wyn"}, []),  # the start of the forenames, not a middle name
            ({"postcode": "hg20lb"}, ["Mrs Margaret Anne Thornton"]),
            ({"postcode": "HG2 0"}, ["Mrs Margaret Anne Thornton"]),
            ({"postcode": "cf119 lj"}, ["Ms Siobhan O'Neill"]),
            ({"email": "PRIYA.SHARMA@"}, ["Dr Priya Sharma"]),
            ({"email": "d.hughes@"}, ["Mr David Hughes"]),  # any of a member's addresses
            ({"number": "4"}, ["Ms Siobhan O'Neill"]),
            ({"surname": "o'n"}, ["Ms Siobhan O'Neill"]),
            ({"surname": "h", "forenames": "d"}, ["Mr David Hughes"]),  # every field filled in must match
            ({"surname": "h", "postcode": "b"}, []),
        ]
        for fields, expected in cases:
            with self.subTest(fields):
                self.assertEqual(self.search(**fields), expected)

    def test_rows_show_full_names_member_numbers_and_towns(self):
        page = self.get("/?surname=Evans")
        self.assertIn('<td data-label="Name"><a href="/person/10/address">Mr Gareth Wyn Evans</a></td>'
                      '<td data-label="Member number">10</td><td data-label="Town">Aberystwyth</td>', page)
        # Every cell carries its column's label, for the stacked rows of a phone.
        for row in re.findall(r"<tr><td.*?</tr>", page):
            self.assertEqual(row.count("<td "), row.count("<td data-label="), row)

    def test_sorted_by_each_column_shown(self):
        rows = self.site.rows(
            "SELECT i.title, i.forenames, i.surname, m.member_ref, l.town FROM individual i LEFT JOIN member m ON "
            "m.individual_ref = i.individual_ref LEFT JOIN individual_loc k ON k.individual_ref = i.individual_ref "
            "AND k.main_location = 'Y' AND k.valid_to IS NULL LEFT JOIN location l ON l.location_ref = k.location_ref")
        full = {r: " ".join(p for p in r[:3] if p) for r in rows}
        keys = {"surname": lambda r: (r[2].lower(), r[1].lower()), "forenames": lambda r: (r[1].lower(), r[2].lower()),
                "number": lambda r: r[3], "town": lambda r: r[4].lower()}
        for sort, key in keys.items():
            with self.subTest(sort):
                self.assertEqual(self.search(sort=sort), [full[r] for r in sorted(rows, key=key)])
        # An unknown sort is the default one, never a piece of the statement.
        self.assertEqual(self.search(sort="i.individual_ref DESC"), self.search(sort="surname"))
        # The heading of the current sort says so; the others link to theirs, search kept.
        page = self.get("/?surname=h&sort=town")
        self.assertIn('<th scope="col" aria-sort="ascending"><a href="/?surname=h&amp;sort=town">Town</a>', page)
        self.assertIn('<a href="/?surname=h&amp;sort=number">Member number</a>', page)
        self.assertIn('<option value="town" selected>Town</option>', page)

    def test_literal_wild_cards(self):
        execute(
            self.site.database, "INSERT INTO individual (title, forenames, surname, label_name) VALUES "
            "('Ms', 'Ada', 'Per%cent_[b]\\x', 'Ms Per%cent'), ('Mr', 'Bob', 'Perxcentyby', 'Mr Perxcentyby')")
        try:
            for typed, expected in [("per%", ["Ms Ada Per%cent_[b]\\x"]), ("per%cent_", ["Ms Ada Per%cent_[b]\\x"]),
                                    ("per%cent_[b]\\", ["Ms Ada Per%cent_[b]\\x"]), ("per_", []), ("%", []),
                                    ("_", []), ("[p]", []), ("perx", ["Mr Bob Perxcentyby"])]:
                with self.subTest(typed):
                    self.assertEqual(self.search(surname=typed), expected)
        finally:
            self.site.database.execute("DELETE FROM individual WHERE surname LIKE 'Per%'")

    def test_no_match_says_what_was_searched_and_what_to_try(self):
        page = self.get("/?" + urllib.parse.urlencode({"surname": "Zebedee", "postcode": "ZZ9"}))
        text = html.unescape(re.sub(r"<[^>]+>", "", page))
        self.assertIn("No member matches surname starting \u201cZebedee\u201d and postcode starting \u201cZZ9\u201d.", text)
        self.assertIn("Try fewer letters, one field less", text)
        self.assertIn('<a href="/">clear the search</a>', page)
        self.assertNotIn("<table", page)
        # What was typed stays in the form.
        self.assertIn('name="surname" value="Zebedee"', page)

    def test_a_member_number_is_digits(self):
        page = self.get("/?number=12a", status=422)
        self.assertIn('aria-invalid="true" aria-describedby="number-error"', page)
        self.assertIn("A member number is digits only, for example 1042.", page)
        self.assertEqual(self.search(number="999999999"), [])
        self.assertEqual(self.get("/?number=9999999999", status=422).count('role="alert"'), 1)

    def test_every_parameter_is_harmless(self):
        people = self.site.count("SELECT count(*) FROM individual")
        members = self.site.count("SELECT count(*) FROM member")
        everyone = self.search()
        for name in ("surname", "forenames", "postcode", "email", "number", "sort", "page"):
            for value in INJECTIONS:
                with self.subTest(name=name, value=value):
                    code, _, page = self.client.get("/?" + urllib.parse.urlencode({name: value}))
                    self.assertIn(code, (200, 422), page[-1500:])
                    self.assertNotIn("<script>alert", page)
                    if name in ("sort", "page"):
                        self.assertEqual(names(page), everyone)
                    elif code == 200:
                        self.assertEqual(names(page), [])
        self.assertEqual(self.site.count("SELECT count(*) FROM individual"), people)
        self.assertEqual(self.site.count("SELECT count(*) FROM member"), members)

    def test_organisations_searched_sorted_and_literal(self):
        cases = [
            ({"name": "hartley"}, ["Hartley & Webb Consulting Ltd", "Hartley & Webb Consulting Ltd (Leeds)"]),
            ({"name": "hartley & webb consulting ltd ("}, ["Hartley & Webb Consulting Ltd (Leeds)"]),
            ({"name": "%"}, []),
            ({"postcode": "ls14ap"}, ["Hartley & Webb Consulting Ltd (Leeds)"]),
            ({"email": "INFO@"}, ["Pennine Community Health NHS Trust"]),
            ({"number": "13"}, ["University of Eastmoor"]),
            ({"sort": "town"}, ["Pennine Community Health NHS Trust", "Hartley & Webb Consulting Ltd (Leeds)",
                                "Hartley & Webb Consulting Ltd", "University of Eastmoor"]),
            ({"sort": "number"}, ["Hartley & Webb Consulting Ltd", "Pennine Community Health NHS Trust",
                                  "University of Eastmoor", "Hartley & Webb Consulting Ltd (Leeds)"]),
        ]
        for fields, expected in cases:
            with self.subTest(fields):
                self.assertEqual(self.search("/organisations", **fields), expected)
        page = self.get("/organisations?name=Nobody")
        self.assertIn("No organisation matches a name starting", page)
        self.assertNotIn("<table", page)
        for name in ("name", "postcode", "email", "number", "sort", "page"):
            for value in INJECTIONS:
                with self.subTest(name=name, value=value):
                    code, _, page = self.client.get("/organisations?" + urllib.parse.urlencode({name: value}))
                    self.assertIn(code, (200, 422), page[-1500:])
                    self.assertNotIn("<script>alert", page)
        self.assertEqual(self.site.count("SELECT count(*) FROM organisation"), 4)


class ListSite(unittest.TestCase):
    """A class's site (cls.site, started in setUpClass) and a client of it."""

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def get(self, path):
        code, _, body = self.client.get(path)
        self.assertEqual(code, 200, body[-2000:])
        return body


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class PagedList(ListSite):
    """70 members: the demo's 10 and 60 more (Forename<n> Surname<n>, member number n + 1000)."""

    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        add_members(cls.site.database, 60)
        cls.site.start()
        cls.client = cls.site.client()


    def test_pages_of_25_with_the_count_and_links_that_keep_the_query(self):
        first = self.get("/?sort=number")
        self.assertIn("70 members found; showing 1 to 25, page 1 of 3.", first)
        # The page after carries the key of this page's last row; the first and last
        # pages are their bare numbers.
        self.assertEqual(set(links(first)), {"1", "2", "3", "Next"})
        self.assertEqual((links(first)["1"], links(first)["3"]), ("/?sort=number", "/?sort=number&page=3"))
        self.assertEqual(links(first)["2"], links(first)["Next"])
        self.assertRegex(links(first)["Next"], r"^/\?sort=number&page=2&after=[0-9a-z.]+$")
        self.assertIn('aria-current="page"><span class="visually-hidden">Page </span>1</a>', first)
        numbers, page = [], first
        for n in (1, 2, 3):
            if n > 1:
                page = self.get(links(page)["Next"])
            numbers += re.findall(r'data-label="Member number">(\d+)<', page)
        self.assertEqual([int(n) for n in numbers], list(range(1, 11)) + list(range(1001, 1061)))
        self.assertEqual(names(page), names(self.get("/?sort=number&page=3")))
        last = self.get("/?sort=number&page=3")
        self.assertIn("showing 51 to 70, page 3 of 3.", last)
        self.assertRegex(links(last)["Previous"], r"^/\?sort=number&page=2&before=[0-9a-z.]+$")
        self.assertIn("showing 26 to 50, page 2 of 3.", self.get(links(last)["Previous"]))
        self.assertNotIn("Next", links(last))
        # A page past the end is the last; one that is not a number the first.
        self.assertEqual(names(self.get("/?sort=number&page=99")), names(last))
        self.assertEqual(names(self.get("/?sort=number&page=x")), names(first))

    def test_a_search_pages_too(self):
        page = self.get("/?surname=surname&sort=forenames&page=2")
        self.assertIn("60 members found; showing 26 to 50, page 2 of 3.", page)
        self.assertEqual(links(page)["Next"], "/?surname=surname&sort=forenames&page=3")
        self.assertEqual(links(page)["1"], "/?surname=surname&sort=forenames")

    def test_each_sort_pages_through_everyone_once(self):
        for sort in ("surname", "forenames", "number", "town"):
            with self.subTest(sort):
                seen = []
                for n in (1, 2, 3):
                    seen += re.findall(r'<a href="/person/(\d+)/address">', self.get("/?sort=%s&page=%d" % (sort, n)))
                self.assertEqual(sorted(map(int, seen)), list(range(1, 11)) + list(range(1001, 1061)))

    def test_members_without_a_town_or_a_number_come_last(self):
        execute(self.site.database, "INSERT INTO individual (title, forenames, surname) VALUES ('Mr', 'Al', 'Aaron')")
        try:
            for sort in ("town", "number"):
                with self.subTest(sort):
                    last = self.get("/?sort=%s&page=3" % sort)
                    self.assertEqual(names(last)[-1], "Mr Al Aaron")
                    self.assertIn("71 members found", last)
        finally:
            self.site.database.execute("DELETE FROM individual WHERE surname = 'Aaron'")


def refs(page):
    return [int(r) for r in re.findall(r'<a href="/(?:person|organisation)/(\d+)(?:/address)?">', page)]


def showing(page):
    return re.search(r'<p class="found">([^<]*)</p>', page).group(1)


# Members whose sort keys are missing or tie (refs from 9001, clear of the others): no
# surname, no forenames, neither, the same name in two letter cases, some with a town.
AWKWARD = [(9001, "Nosurname", None, None), (9002, "Nosurname", None, None), (9003, None, "Noforenames", None),
           (9004, "Twin", "Same", None), (9005, "Twin", "Same", None), (9006, "twin", "SAME", None),
           (9007, None, None, "Town7"), (9008, "Twin", "Same", "Town7"), (9009, "Nosurname", None, "Town7"),
           (9010, "Twin", "Same", "town7")]


def null_first(text):
    return (text is not None, (text or "").lower())


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class KeyedPaging(ListSite):
    """Pages read by the key of the row before (or after) them: 60 members more than the
    demo's and the awkward ones above, 80 in all (four pages)."""

    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        add_members(cls.site.database, 60)
        statements = []
        for ref, forenames, surname, town in AWKWARD:
            statements.append("INSERT INTO individual (individual_ref, title, forenames, surname) VALUES (%d, 'Mx', %s, "
                              "%s)" % (ref, "'%s'" % forenames if forenames else "NULL",
                                       "'%s'" % surname if surname else "NULL"))
            if town:
                statements.append("INSERT INTO location (location_ref, display_name, town) VALUES (%d, '%s', '%s')"
                                  % (ref, town, town))
                statements.append("INSERT INTO individual_loc (ind_loc_ref, individual_ref, type, location_ref, "
                                  "main_location) VALUES (%d, %d, 21, %d, 'Y')" % (ref, ref, ref))
        execute(cls.site.database, *statements)
        cls.site.start()
        cls.client = cls.site.client()


    def expected(self, sort):
        """Every member's ref in the order of `sort`, worked out here: NULLs first, letter
        case aside, those without a town or a number after the others, by surname."""
        rows = self.site.rows(
            "SELECT i.individual_ref, i.forenames, i.surname, (SELECT min(m.member_ref) FROM member m WHERE "
            "m.individual_ref = i.individual_ref), l.town FROM individual i LEFT JOIN individual_loc k ON "
            "k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL LEFT JOIN location "
            "l ON l.location_ref = k.location_ref")

        def by_surname(r):
            return (null_first(r[2]), null_first(r[1]), r[0])

        keys = {"surname": by_surname,
                "forenames": lambda r: (null_first(r[1]), null_first(r[2]), r[0]),
                "number": lambda r: (r[3] is None, r[3] or 0, by_surname(r) if r[3] is None else ()),
                "town": lambda r: (r[4] is None, null_first(r[4]), by_surname(r))}
        return [r[0] for r in sorted(rows, key=keys[sort])]

    def test_next_and_previous_walk_every_sort_in_order(self):
        for sort in ("surname", "forenames", "number", "town"):
            with self.subTest(sort):
                expected = self.expected(sort)
                self.assertEqual(len(expected), 80)
                forward, page, n = [], self.get("/?sort=%s" % sort), 1
                while True:
                    self.assertEqual(showing(page), "80 members found; showing %d to %d, page %d of 4."
                                     % (n * 25 - 24, min(80, n * 25), n))
                    forward += refs(page)
                    if "Next" not in links(page):
                        break
                    page, n = self.get(links(page)["Next"]), n + 1
                self.assertEqual(forward, expected)
                backward, page = [], self.get("/?sort=%s&page=4" % sort)
                while True:
                    backward = refs(page) + backward
                    if "Previous" not in links(page):
                        break
                    page = self.get(links(page)["Previous"])
                self.assertEqual(backward, expected)
                # The bare page numbers (read by OFFSET) agree.
                self.assertEqual(sum((refs(self.get("/?sort=%s&page=%d" % (sort, n))) for n in (1, 2, 3, 4)), []),
                                 expected)

    def test_a_page_follows_its_row_whatever_changed_before_it(self):
        first, gone = self.get("/?sort=forenames"), None
        after = refs(self.get(links(first)["Next"]))
        execute(self.site.database, "INSERT INTO individual (individual_ref, title, forenames, surname) VALUES "
                "(9100, 'Mx', 'Aaa', 'Early')")
        try:
            # A member now sorts first: the link still goes on from the last row shown,
            # where the page number would show one row again.
            self.assertEqual(refs(self.get(links(first)["Next"])), after)
            self.assertEqual(refs(self.get("/?sort=forenames&page=2"))[1:], after[:-1])
            # The row a link follows need not be there any more.
            [gone] = self.site.rows("SELECT individual_ref, title, forenames, surname FROM individual WHERE "
                                    "individual_ref = ?", refs(first)[-1])
            self.site.database.execute("DELETE FROM individual WHERE individual_ref = ?", gone[0])
            self.assertEqual(refs(self.get(links(first)["Next"])), after)
        finally:
            self.site.database.execute("DELETE FROM individual WHERE individual_ref = 9100")
            if gone:
                execute(self.site.database, "INSERT INTO individual (individual_ref, title, forenames, surname) VALUES "
                        "(%d, '%s', '%s', '%s')" % gone)

    def test_a_changed_or_made_up_key_gives_the_first_page_and_says_so(self):
        first = self.get("/?sort=number")
        following = links(first)["Next"]
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(following).query))
        token = query["after"]
        payload, signature = token.rsplit(".", 1)
        flipped = signature[:-1] + ("0" if signature[-1] != "0" else "1")
        cases = [
            {"sort": "number", "page": "3", "after": token},  # another page number
            {"sort": "number", "page": "2", "after": payload + "." + flipped},
            {"sort": "number", "page": "2", "after": payload.replace(".i", ".i9") + "." + signature},
            {"sort": "number", "page": "2", "before": token},  # the other direction
            {"sort": "surname", "page": "2", "after": token},  # another sort
            {"sort": "number", "surname": "s", "page": "2", "after": token},  # another search
            {"sort": "number", "page": "2", "after": ""},
            {"sort": "number", "page": "2", "after": "0.n." + signature},
            {"sort": "number", "page": "2", "after": "x" * 5000},
        ] + [{"sort": "number", "page": "2", "after": value} for value in INJECTIONS] + [
            {"sort": "town", "page": "2", "before": value} for value in INJECTIONS]
        for fields in cases:
            with self.subTest(fields):
                page = self.get("/?" + urllib.parse.urlencode(fields))
                self.assertIn("That link to a page of the list is out of date or incomplete, so this is its first "
                              "page.", page)
                self.assertIn("showing 1 to 25, page 1 of", page)
                expected = self.get("/?" + urllib.parse.urlencode({"sort": fields["sort"],
                                                                    "surname": fields.get("surname", "")}))
                self.assertEqual(names(page), names(expected))
        self.assertNotIn("out of date", self.get(following))
        self.assertEqual(self.site.count("SELECT count(*) FROM individual"), 80)

    def test_organisations_page_by_key_too(self):
        # 30 organisations more: one name twice, one without a name, two with two member
        # numbers each, half of them with a town.
        statements = []
        for n in range(30):
            ref = 9200 + n
            name = "NULL" if n == 7 else "'Org %02d'" % (n if n != 9 else 8)
            statements.append("INSERT INTO organisation (organisation_ref, company_name) VALUES (%d, %s)" % (ref, name))
            for member in ([ref, ref + 100] if n in (3, 4) else [ref] if n % 3 else []):
                statements.append("INSERT INTO member (member_ref, organisation_ref) VALUES (%d, %d)" % (member, ref))
            if n % 2:
                statements.append("INSERT INTO location (location_ref, display_name, town) VALUES (%d, 'T', 'Town%d')"
                                  % (ref, n % 4))
                statements.append("INSERT INTO organisation_loc (org_loc_ref, organisation_ref, type, location_ref, "
                                  "main_location) VALUES (%d, %d, 22, %d, 'Y')" % (ref, ref, ref))
        execute(self.site.database, *statements)
        try:
            for sort in ("name", "number", "town"):
                with self.subTest(sort):
                    reference = sum((refs(self.get("/organisations?sort=%s&page=%d" % (sort, n))) for n in (1, 2)),
                                    [])
                    self.assertEqual(len(reference), 36)  # 34 organisations, two of them twice
                    page = self.get("/organisations?sort=%s" % sort)
                    self.assertIn("36 organisations found; showing 1 to 25, page 1 of 2.", page)
                    last = self.get(links(page)["Next"])
                    self.assertIn("showing 26 to 36, page 2 of 2.", last)
                    self.assertEqual(refs(page) + refs(last), reference)
            page = self.get("/organisations?sort=town&page=2")
            self.assertEqual(refs(self.get(links(page)["Previous"])) + refs(page),
                             sum((refs(self.get("/organisations?sort=town&page=%d" % n)) for n in (1, 2)), []))
            self.assertIn("out of date", self.get("/organisations?page=2&after=1.n.00"))
        finally:
            for table in ("organisation_loc", "member", "organisation", "location"):
                column = "location_ref" if table == "location" else "organisation_ref"
                self.site.database.execute("DELETE FROM %s WHERE %s >= 9200" % (table, column))


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class EmptyLists(unittest.TestCase):
    def test_an_empty_database_says_so(self):
        with DemoSite() as site:
            for table in ("individual_loc", "email", "telephone", "contact", "member", "individual",
                          "organisation_loc", "organisation"):
                site.database.execute("DELETE FROM %s" % table)
            _, _, page = site.client().get("/")
            self.assertIn("There are no members on record yet.", page)
            self.assertIn('<a href="/members/new">new member</a>', page)
            self.assertNotIn("<table", page)
            _, _, page = site.client().get("/organisations")
            self.assertIn("There are no organisations on record yet.", page)
            self.assertNotIn("<table", page)


if __name__ == "__main__":
    unittest.main()
