"""Duplicates over HTTP: the new-member page finds a person on record however staff type
them (letter case and accents, a postcode without its space, without middle names),
shows each possible match beside what was typed, and "Start again" keeps what was
typed; every create form of the site stores once however often the same rendered form
is posted (one after another or all at once)."""

import http.client
import os
import random
import re
import signal
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from demo_site import CLI, DemoSite, parse_form  # noqa: E402

ALERT = '<div class="error" role="alert">'


def forms_of(page):
    """Every post form of a page: (action, fields), in page order."""
    return [(m.group(1), parse_form(m.group(2)))
            for m in re.finditer(r'<form method="post" action="([^"]*)"[^>]*>(.*?)</form>', page, re.S)]


def match_rows(page):
    """The warning's comparison table: one tuple of cell texts per row (typed first)."""
    table = re.search(r'<table class="list matches">(.*?)</table>', page, re.S)
    if not table:
        return []
    body = table.group(1).split("<tbody>", 1)[1]
    return [tuple(re.sub(r"<[^>]+>", "", cell) for cell in re.findall(r"<t[hd][^>]*>(.*?)</t[hd]>", row))
            for row in re.findall(r"<tr[^>]*>(.*?)</tr>", body, re.S)]


def at_once(count, post):
    """Runs `post` on `count` threads started together; their answers."""
    answers = [None] * count
    start = threading.Barrier(count)

    def run(i):
        start.wait()
        answers[i] = post()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    return answers


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class DuplicatesOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = DemoSite()
        cls.site.start()
        # Élodie Marie Durand of 3 Valley Drive, HG2 0LB, stored through the page itself.
        cls.elodie = cls._store(cls.site.client(), Title="Mme", Forenames="Élodie Marie", Surname="Durand",
                                Add1="3 Valley Drive", Town="Harrogate", Postcode="HG2 0LB",
                                Email="Elodie.Durand@Example.org")

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    @staticmethod
    def _store(client, **values):
        """Stores a person through the form (past any warning); their individual_ref."""
        fields = client.form("/members/new")
        fields.update(values)
        status, headers, page = client.post("/members/new", fields)
        if status == 200:  # the warning: store all the same
            status, headers, page = client.post("/members/new", forms_of(page)[0][1])
        assert status == 303, (status, page)
        return int(headers["Location"].split("/")[2])

    def setUp(self):
        self.client = self.site.client()

    def typed(self, **values):
        fields = self.client.form("/members/new")
        fields.update(values)
        return fields

    def submit(self, **values):
        return self.client.post("/members/new", self.typed(**values))

    def count(self, table):
        return self.site.count("SELECT COUNT(*) FROM %s" % table)

    def test_the_same_person_typed_differently_is_caught(self):
        link = '<a href="/person/%d/address">Mme Durand</a>' % self.elodie
        cases = [
            ("without her middle name", dict(Forenames="Élodie", Surname="Durand", Postcode="HG2 0LB")),
            ("postcode in lower case without its space", dict(Forenames="Élodie", Surname="Durand", Postcode="hg20lb")),
            ("lower-case accented initial", dict(Forenames="élodie", Surname="DURAND", Postcode="HG2 0LB")),
            ("middle name, postcode and case at once", dict(Forenames="ÉLODIE", Surname="durand", Postcode="Hg20Lb")),
            ("e-mail address in another case", dict(Surname="Someone", Email="elodie.durand@example.ORG")),
        ]
        before = self.count("individual")
        for why, values in cases:
            with self.subTest(why):
                status, _, page = self.submit(**values)
                self.assertEqual(status, 200)
                self.assertIn(ALERT + "A member with these details is already on record: " + link + ".</div>", page)
        self.assertEqual(self.count("individual"), before)

    def test_accents_in_the_e_mail_address_and_a_surname_with_trailing_spaces(self):
        ref = self._store(self.site.client(), Forenames="Zoë", Surname="Ångström", Postcode="YO1 7HH",
                          Email="zoë@exämple.org")
        self.site.database.execute("UPDATE individual SET surname = 'Ångström  ' WHERE individual_ref = ?", ref)
        for why, values in [("e-mail", dict(Surname="Other", Email="ZOË@EXÄMPLE.ORG")),
                            ("surname", dict(Forenames="zoë", Surname="ångström", Postcode="yo17hh"))]:
            with self.subTest(why):
                _, _, page = self.submit(**values)
                self.assertIn('<a href="/person/%d/address">' % ref, page)

    def test_another_person_at_the_same_address_is_not_a_match(self):
        status, headers, page = self.submit(Forenames="Marie", Surname="Durand", Postcode="HG2 0LB")
        self.assertEqual(status, 303, page)
        self.assertNotIn(ALERT, page)

    def test_several_matches_are_each_shown_beside_what_was_typed(self):
        first = self._store(self.site.client(), Title="Mrs", Forenames="Siân Catrin", Surname="Evans",
                            Add1="1 Bute Street", Town="Cardiff", Postcode="CF10 5AA", Email="sian@example.org")
        second = self._store(self.site.client(), Title="Ms", Forenames="Siân", Surname="Evans",
                             Add1="1 Bute Street", Town="Cardiff", Postcode="cf10 5aa", Email="s.evans@example.org")
        status, _, page = self.submit(Title="Dr", Forenames="SIÂN", Surname="evans", Postcode="CF105AA",
                                      Email="new@example.org")
        self.assertEqual(status, 200)
        self.assertIn(ALERT + "More than one record on file has these details.</div>", page)
        members = dict(self.site.rows("SELECT individual_ref, member_ref FROM member WHERE individual_ref IN (?, ?)",
                                      first, second))
        self.assertEqual(match_rows(page), [
            ("What you typed", "Dr SI&#194;N evans", "CF105AA", "new@example.org", "(new)"),
            ("On record: Mrs Evans", "Mrs Si&#226;n Catrin Evans", "1 Bute Street, Cardiff, CF10 5AA",
             "sian@example.org", str(members[first])),
            ("On record: Ms Evans", "Ms Si&#226;n Evans", "1 Bute Street, Cardiff, CF10 5AA", "s.evans@example.org",
             str(members[second])),
        ])
        for ref in (first, second):
            self.assertIn('<a href="/person/%d/address">On record: ' % ref, page)

    def test_start_again_keeps_what_was_typed(self):
        typed = dict(Title="Mx", Forenames="Élodie", Surname="Durand", Add1="3 Valley Drive", Town="Harrogate",
                     County="North Yorkshire", Postcode="hg20lb", Email="e@example.org")
        _, _, warning = self.submit(**typed)
        fields = forms_of(warning)[0][1]
        fields["again"] = "yes"  # the "Start again" button
        before = self.count("individual")
        status, _, page = self.client.post("/members/new", fields)
        self.assertEqual(status, 200)
        self.assertIn("Store new member", page)
        again = parse_form(page)
        self.assertEqual({name: again[name] for name in typed}, typed)
        self.assertEqual(self.count("individual"), before)

    def assert_stored_once(self, table, path, fields, times):
        """Posts the same rendered form `times` times, one after another and then all at
        once with a second rendering: each time one row more, and every answer the same
        redirect."""
        for how in ("one after another", "at once"):
            with self.subTest(how=how, path=path):
                form = dict(fields() if callable(fields) else fields)
                before = self.count(table)
                if how == "at once":
                    answers = at_once(times, lambda: self.client.post(path, form))
                else:
                    answers = [self.client.post(path, form) for _ in range(times)]
                self.assertEqual(self.count(table), before + 1)
                self.assertEqual({a[0] for a in answers}, {303}, [a[2][:300] for a in answers if a[0] != 303])
                self.assertEqual(len({a[1]["Location"] for a in answers}), 1)

    def test_each_create_form_stores_once(self):
        def new_member():
            return self.typed(Forenames="Once", Surname="Only-%d" % self.count("individual"), Postcode="LS1 1AA")

        def confirmed():
            _, _, warning = self.submit(Title="Mr", Forenames="david", Surname="Hughes", Postcode="SK7 2DW")
            return forms_of(warning)[0][1]

        def telephone():
            [(action, fields)] = [f for f in forms_of(self.client.get("/person/5/telephones")[2])
                                  if f[1].get("TelephoneRef") == "0"]
            fields.update({"Telephone_new": "0113 496 0%03d" % self.count("telephone"), "TelType": "32"})
            return fields

        def page_instance():
            [fields] = [f for a, f in forms_of(self.client.get("/reports")[2]) if a == "/reports/2/pages"]
            fields["PageName"] = "Once %d" % self.count("ReportPageInstance")
            return fields

        for times in (2, 5):
            self.assert_stored_once("individual", "/members/new", new_member, times)
            self.assert_stored_once("individual", "/members/new", confirmed, times)
            self.assert_stored_once("telephone", "/person/5/telephones", telephone, times)
            self.assert_stored_once("ReportPageInstance", "/reports/2/pages", page_instance, times)

    def test_the_second_post_gets_the_first_answer_and_its_message(self):
        form = self.typed(Forenames="Back", Surname="Resubmit", Postcode="LS2 2BB")
        first = self.client.post("/members/new", form)
        self.client.get(first[1]["Location"])  # the first answer's page, its message shown
        again = self.client.post("/members/new", form, follow=True)
        self.assertEqual(again[0], 200)
        self.assertIn('<div class="note" role="status">New member stored.</div>', again[2])
        self.assertEqual(self.site.count("SELECT COUNT(*) FROM individual WHERE surname = 'Resubmit'"), 1)

    def test_back_to_the_form_then_the_warning_again_stores_once(self):
        form = self.typed(Title="Mr", Forenames="David", Surname="Hughes", Postcode="SK7 2DW")
        before = self.count("individual")
        _, _, warning = self.client.post("/members/new", form)
        confirm = forms_of(warning)[0][1]
        self.assertEqual(confirm["once_token"], form["once_token"])  # one form, from first to last
        stored = self.client.post("/members/new", confirm)
        self.assertEqual(stored[0], 303)
        # Back to the form and sent again: the warning again, now naming the member just stored too.
        status, _, warning = self.client.post("/members/new", form)
        self.assertEqual(status, 200)
        self.assertIn(stored[1]["Location"], warning)
        # The warning's button again, once and twice: the member stored, not another.
        for _ in range(2):
            status, headers, _ = self.client.post("/members/new", forms_of(warning)[0][1])
            self.assertEqual((status, headers["Location"]), (303, stored[1]["Location"]))
        self.assertEqual(self.count("individual"), before + 1)

    def test_a_form_from_the_history_with_other_values_is_a_post_of_its_own(self):
        form = self.typed(Forenames="First", Surname="Typed-In", Postcode="LS3 3CC")
        first = self.client.post("/members/new", form)
        # Back to the form, another person typed over the first: stored, not the first's answer.
        second = self.client.post("/members/new", dict(form, Forenames="Second", Surname="Typed-Over"))
        self.assertEqual((first[0], second[0]), (303, 303))
        self.assertNotEqual(first[1]["Location"], second[1]["Location"])
        # An update form too: the second save of an old page stores what it carries.
        [(action, fields)] = forms_of(self.client.get("/organisation/1")[2])
        for count in ("1000", "2000"):
            status, _, page = self.client.post(action, dict(fields, oHeadCount=count))
            self.assertEqual(status, 303, page)
        self.assertEqual(self.site.rows("SELECT head_count FROM organisation WHERE organisation_ref = 1"), [(2000,)])

    def test_a_form_that_stored_nothing_can_be_sent_again(self):
        form = self.typed(Forenames="Nobody")  # no surname: sent back
        self.assertEqual(self.client.post("/members/new", form)[0], 422)
        form["Surname"] = "Fixed"
        self.assertEqual(self.client.post("/members/new", form)[0], 303)

    def test_one_use_tokens_belong_to_their_session(self):
        form = self.typed(Surname="Stranger")
        other = self.site.client()
        mine = other.form("/members/new")
        mine.update(Surname="Stranger", once_token=form["once_token"])
        status, _, page = other.post("/members/new", mine)
        self.assertEqual(status, 403)
        self.assertIn("This form has expired", page)
        mine["once_token"] = "0" * 32
        self.assertEqual(other.post("/members/new", mine)[0], 403)
        self.assertEqual(self.site.count("SELECT COUNT(*) FROM individual WHERE surname = 'Stranger'"), 0)

    def test_a_session_keeps_its_newest_two_hundred_forms(self):
        oldest = self.typed(Surname="Oldest-Form")
        second = self.typed(Surname="Second-Form")
        for _ in range(199):
            newest = self.typed(Surname="Newest-Form")
        self.assertEqual(self.client.post("/members/new", oldest)[0], 403)  # given up for the newest
        self.assertEqual(self.client.post("/members/new", second)[0], 303)
        self.assertEqual(self.client.post("/members/new", newest)[0], 303)

    def test_every_rendered_form_has_a_token_of_its_own(self):
        tokens = [self.client.form("/members/new")["once_token"] for _ in range(3)]
        self.assertEqual(len(set(tokens)), 3)
        telephones = [f["once_token"] for _, f in forms_of(self.client.get("/person/5/telephones")[2])]
        self.assertEqual(len(set(telephones)), len(telephones))


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class KilledWhileStoringNewMembers(unittest.TestCase):
    """The server killed (SIGKILL) again and again while several browsers store new members:
    each member is stored whole (the person, the address link and the e-mail address) or
    not at all, and every member the site said it stored is there."""

    KILLS = 50
    WRITERS = 6

    def test_no_half_stored_member(self):
        with DemoSite() as site:
            first = site.count("SELECT MAX(member_ref) FROM member") + 1
            acknowledged = []
            for kill in range(self.KILLS):
                if kill:
                    site.start()
                stop = threading.Event()
                writers = [threading.Thread(target=self.write, args=(site, kill, w, stop, acknowledged))
                           for w in range(self.WRITERS)]
                for w in writers:
                    w.start()
                time.sleep(random.uniform(0.2, 0.6))
                site.process.send_signal(signal.SIGKILL)
                site.process.wait(10)
                stop.set()
                for w in writers:
                    w.join(30)
                site.stop()
            site.start()  # the database as the next start finds it
            members = site.rows(
                "SELECT m.member_ref, i.surname, (SELECT COUNT(*) FROM individual_loc k WHERE k.individual_ref = "
                "m.individual_ref), (SELECT COUNT(*) FROM email e WHERE e.individual_ref = m.individual_ref) "
                "FROM member m LEFT JOIN individual i ON i.individual_ref = m.individual_ref WHERE m.member_ref >= ?",
                first)
            orphans = site.count("SELECT COUNT(*) FROM individual i WHERE i.surname LIKE 'Killed%' AND NOT EXISTS "
                                 "(SELECT 1 FROM member m WHERE m.individual_ref = i.individual_ref)")
        half = [m for m in members if m[1] is None or m[2:] != (1, 1)]
        self.assertEqual(half, [])
        self.assertEqual(orphans, 0)
        stored = {m[1] for m in members}
        self.assertEqual([s for s in acknowledged if s not in stored], [])
        self.assertGreater(len(acknowledged), self.KILLS)  # the writers did store, between kills
        print("\n%d kills, %d members stored whole, %d acknowledged" % (self.KILLS, len(members), len(acknowledged)))

    @staticmethod
    def write(site, kill, writer, stop, acknowledged):
        client = site.client()
        n = 0
        while not stop.is_set():
            surname = "Killed-%02d-%d-%04d" % (kill, writer, n)
            n += 1
            try:
                fields = client.form("/members/new")
                fields.update(Forenames="Kay", Surname=surname, Add1="%d Crash Lane" % n, Town="Leeds",
                              Postcode="LS%d %dKK" % (writer + 1, n % 10), Email="%s@example.org" % surname.lower())
                status, _, _ = client.post("/members/new", fields)
            except (OSError, AssertionError, http.client.HTTPException):
                return  # the server is gone
            if status == 303:
                acknowledged.append(surname)


if __name__ == "__main__":
    unittest.main()
