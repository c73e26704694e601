"""The site's settings and labels cache (apps/site/label_cache.h): every form page shows
exactly what it shows without the cache, also for the rows a lookup could match in more
than one way; an edited label or setting shows once the change counter is read (on the
next page by default, not before with a long interval); pages served side by side while
a label changes each show one version whole; and label-editing mode still adds a
missing label."""

import os
import re
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import CLI, ON_POSTGRESQL, DemoSite  # noqa: E402

# What differs between two sessions of the same page: their tokens.
TOKENS = re.compile(r'(name="(?:form_token|once_token)" value=")[0-9a-f]*(")')

# Rows the dictionaries must not answer wrongly: letter-case and trailing-space twins,
# blank, Null and "[/BLANK]" texts, spaces around a text, markup and accents, a key
# another area's label spells, another text set, a non-ASCII label, and settings with
# spaces, a blank value and a letter-case twin.
AWKWARD_TEXTS = [
    # Both answer to Town; the database finds the one stored first.
    ("general", "TOWN", 1, "Town (upper case twin):"),
    ("General", "Town", 1, "Town/City:"),
    ("General", "County ", 1, "County (trailing space):"),
    ("General", "Address2", 1, "   "),
    ("General", "Address3", 1, None),
    ("General", "Gender", 1, "[/BLANK]"),
    ("General", "Differentiator", 1, "  Differ\u00e9ntiator \u2014 <b>here</b>  "),
    ("Up", "dateCompanyNameLabel", 1, "spelt by another area"),
    ("General", "Country", 2, "another text set"),
    ("General", "T\u00f3wn", 1, "non-ASCII label"),
    ("Lookup", "11", 1, "A lookup's own label"),
    (None, "Town", 1, "no area"),
    ("MailMerge", "[SURNAME]", 1, "Family name"),
]
AWKWARD_SETTINGS = [
    ("UPDATE web_config SET setting = ' 2 ' WHERE global_config = 'globalNewUpdate'", ()),
    ("UPDATE web_config SET setting = '  ' WHERE global_config = 'globalEmailUpd'", ()),
    ("INSERT INTO web_config (global_config, setting) VALUES (?, ?)", ("GLOBALTELNODISP", "1")),
    ("INSERT INTO web_config (global_config, setting) VALUES (?, ?)", ("globalShowLabelX", "True")),
]


def on(site, env):
    """A second server on `site`'s database, with its own environment."""
    other = DemoSite(env=env)
    other.database.close()
    other.database = site.database
    other.close = other.stop  # the database is `site`'s
    other.start()
    return other


def environment(**settings):
    env = {name: value for name, value in os.environ.items() if not name.startswith("QUILLON_LABEL_CACHE")}
    env.update(settings)
    return env


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class LabelCache(unittest.TestCase):
    def setUp(self):
        self.site = DemoSite(env=environment())  # the counter read on every page
        self.site.__enter__()
        self.addCleanup(self.site.close)

    def uncached(self):
        other = on(self.site, environment(QUILLON_LABEL_CACHE="off"))
        self.addCleanup(other.stop)
        return other

    def page(self, site, path):
        status, _, body = site.client().get(path)
        self.assertEqual(status, 200, path)
        return TOKENS.sub(r"\1\2", body)

    def form_pages(self):
        people = [row[0] for row in self.site.rows("SELECT individual_ref FROM individual ORDER BY individual_ref")]
        organisations = [row[0] for row in self.site.rows(
            "SELECT organisation_ref FROM organisation ORDER BY organisation_ref")]
        groups = [row[0] for row in self.site.rows(
            "SELECT web_mailmerge_group_ref FROM web_mailmerge_group ORDER BY web_mailmerge_group_ref")]
        paths = ["/members/new", "/mail"] + ["/mail?group=%d" % g for g in groups]
        for person in people:
            paths += ["/person/%d/%s" % (person, page) for page in ("address", "details", "telephones", "complete")]
        paths += ["/organisation/%d" % o for o in organisations]
        return paths

    def assertSamePages(self, cached, uncached):
        paths = self.form_pages()
        self.assertGreater(len(paths), 10)
        for path in paths:
            with self.subTest(path=path):
                self.assertEqual(self.page(cached, path), self.page(uncached, path))

    def test_every_form_page_is_the_same_with_and_without_the_cache(self):
        uncached = self.uncached()
        self.assertSamePages(self.site, uncached)
        self.site.database.execute("DELETE FROM web_text WHERE web_text_label = 'Town'")
        for area, label, text_set, text in AWKWARD_TEXTS:
            self.site.database.execute(
                "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES (?, ?, ?, ?)",
                area, label, text_set, text)
        for sql, params in AWKWARD_SETTINGS:
            self.site.database.execute(sql, *params)
        self.assertSamePages(self.site, uncached)

    def test_an_edit_shows_once_the_counter_is_read_and_not_before(self):
        # A cache that reads the counter only once an hour still shows the old label...
        slow = on(self.site, environment(QUILLON_LABEL_CACHE_SECONDS="3600"))
        self.addCleanup(slow.stop)
        self.assertIn("Town/City:", self.page(slow, "/person/4/address"))
        self.assertIn('id="Town"', self.page(slow, "/person/4/address"))
        for sql in ("UPDATE web_text SET web_text = 'Town or city:' WHERE web_text_label = 'Town'",
                    "UPDATE web_config SET setting = '1' WHERE global_config = 'globalTelNoDisp'"):
            self.site.database.execute(sql)
        self.assertIn("Town/City:", self.page(slow, "/person/4/address"))
        # ...while one that reads it on every page shows the edit on the next one, the
        # setting included (separate boxes for code and number), as without the cache.
        address = self.page(self.site, "/person/4/address")
        self.assertIn("Town or city:", address)
        self.assertNotIn("Town/City:", address)
        uncached = self.uncached()
        self.assertEqual(self.page(self.site, "/person/4/telephones"), self.page(uncached, "/person/4/telephones"))
        self.assertNotEqual(self.page(slow, "/person/4/telephones"), self.page(uncached, "/person/4/telephones"))

    def test_label_editing_mode_still_adds_a_missing_label(self):
        self.assertIn("Town/City:", self.page(self.site, "/person/4/address"))  # the cache is loaded
        for name, setting in (("globalShowLabel", "True"), ("globalLabelsMyIPOnly", "False")):
            self.site.database.execute("UPDATE web_config SET setting = ? WHERE global_config = ?", setting, name)
        missing = "SELECT count(*) FROM web_text WHERE web_text_area = 'General' AND web_text_label = 'Address2'"
        self.assertEqual(self.site.count(missing), 0)
        cached = self.page(self.site, "/person/4/address")
        self.assertIn("(General/Town)Town/City:", cached)
        self.assertEqual(self.site.count(missing), 1)
        self.assertEqual(cached, self.page(self.uncached(), "/person/4/address"))
        self.assertEqual(self.site.count(missing), 1)  # found now: not added twice

    def test_pages_served_side_by_side_while_a_label_changes_show_one_version_or_the_other(self):
        path = "/person/4/address"
        versions = ["Town/City:", "Town or city:"]
        reference = self.page(self.site, path)
        self.assertIn(versions[0], reference)
        shapes, failures = set(), []

        def reader():
            client = self.site.client()
            for _ in range(40):
                status, _, body = client.get(path)
                body = TOKENS.sub(r"\1\2", body)
                shown = [v for v in versions if v in body]
                if status != 200 or len(shown) != 1:
                    failures.append((status, shown))
                    return
                # The label names its field too (aria-label, without the colon).
                shapes.add(body.replace(shown[0].rstrip(":"), versions[0].rstrip(":")))

        readers = [threading.Thread(target=reader) for _ in range(8)]
        for r in readers:
            r.start()
        for i in range(20):
            self.site.database.execute("UPDATE web_text SET web_text = ? WHERE web_text_label = 'Town'",
                                       versions[(i + 1) % 2])
        for r in readers:
            r.join()
        self.assertEqual(failures, [])
        self.assertEqual(shapes, {reference})
        self.assertIn(versions[0], self.page(self.site, path))  # the last edit, on the next page

    def test_a_database_without_the_change_counter_is_served_without_the_cache(self):
        if ON_POSTGRESQL:
            drops = ["DROP TRIGGER web_config_changed ON web_config", "DROP TRIGGER web_text_changed ON web_text"]
        else:
            drops = ["DROP TRIGGER web_%s_changed_%s" % (table, event)
                     for table in ("config", "text") for event in ("insert", "update", "delete")]
        for sql in drops + ["DROP TABLE web_change"]:
            self.site.database.execute(sql)
        uncached = self.uncached()
        self.assertSamePages(self.site, uncached)
        self.site.database.execute("UPDATE web_text SET web_text = 'Town or city:' WHERE web_text_label = 'Town'")
        self.assertIn("Town or city:", self.page(self.site, "/person/4/address"))


if __name__ == "__main__":
    unittest.main()
