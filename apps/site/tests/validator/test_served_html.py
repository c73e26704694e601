"""The HTML the members' area serves, through the Nu HTML checker: every route, and the
states a post leaves a page in (a form refused with what was typed, a warning, the
message after a save), fetched over HTTP into a folder and checked in one run of the
checker. A page passes with no error and no warning.

The checker is the vnu-jar that apps/site/tests/package.json pins, installed by
scripts/install-deps into apps/site/tests/node_modules, run on Debian's Java. The values
typed into the refused forms carry quotes, '<', '>' and '&', so a value put back in a
field without its escaping shows up as broken markup.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from demo_site import CLI, DemoSite  # noqa: E402
from test_contact_pages import forms_of  # noqa: E402
from test_report_pages import form as inputs_of  # noqa: E402

VNU = os.path.join(os.path.dirname(HERE), "node_modules", "vnu-jar", "build", "dist", "vnu.jar")
KEY = "validator-key"

# Awkward text for the boxes of refused forms.
AWKWARD = 'O"Neill <b>&amp; co\'s</b> >'

# Messages of the checker that are wrong for these pages, each with the reason. None so far.
ACCEPTED = []


def checker_missing():
    """Why the checker cannot run here, or None."""
    if not os.path.isfile(VNU):
        return "the Nu HTML checker is not installed (%s): run scripts/install-deps" % VNU
    if not shutil.which("java"):
        return "java is not installed: run scripts/install-deps"
    return None


def select_options(page, name):
    """The option texts of the select named `name`."""
    found = re.search(r'<select[^>]* name="%s"[^>]*>(.*?)</select>' % re.escape(name), page, re.S)
    return re.findall(r"<option[^>]*>([^<]*)</option>", found.group(1)) if found else []


def form_after(page, action, index=0):
    """The fields of the `index`-th post form of the page whose action is `action`."""
    return [fields for to, fields in forms_of(page) if to == action][index]


class Pages:
    """The page states of one site, each saved as NN-name.html in `folder`."""

    def __init__(self, site, folder):
        self.site, self.folder = site, folder
        self.saved = []  # (file, what was fetched, status)

    def keep(self, name, answer, what):
        status, _, body = answer
        self.assert_page(status, body, what)
        path = os.path.join(self.folder, "%02d-%s.html" % (len(self.saved) + 1, name))
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
        self.saved.append((path, what, status))
        return body

    @staticmethod
    def assert_page(status, body, what):
        if status not in (200, 400, 404, 410, 422) or "<!DOCTYPE html>" not in body[:100]:
            raise AssertionError("%s answered %s, not a page:\n%s" % (what, status, body[:500]))

    def get(self, name, path, client=None, follow=False):
        client = client or self.site.client()
        return self.keep(name, client.get(path, follow=follow), "GET " + path)

    def post(self, name, client, path, fields, follow=True):
        return self.keep(name, client.post(path, fields, follow=follow), "POST " + path)


def fetch_every_state(site, folder):
    pages = Pages(site, folder)
    for name, path in [
            ("members", "/"), ("members-found", "/?surname=Hughes"), ("members-none", "/?surname=Nobody"),
            ("members-sorted", "/?sort=town&page=1"), ("members-bad-number", "/?number=abc"),
            ("organisations", "/organisations"), ("organisations-none", "/organisations?name=Nobody"),
            ("details", "/person/1/details"), ("details-locked", "/person/10/details"),
            ("telephones", "/person/1/telephones"), ("telephones-none", "/person/5/telephones"),
            ("complete", "/person/10/complete"), ("complete-done", "/person/1/complete"),
            ("address", "/person/1/address"), ("organisation", "/organisation/1"),
            ("lookup", "/postcode-lookup"), ("lookup-found", "/postcode-lookup?postcode=HG2+0LB"),
            ("lookup-none", "/postcode-lookup?postcode=ZZ9+9ZZ"), ("new-member", "/members/new"),
            ("mail", "/mail"), ("mail-organisations", "/mail?group=2"), ("reports", "/reports"),
            ("report-page", "/reports/1/pages/1"), ("report-delete", "/reports/1/pages/1/delete"),
            ("not-found", "/nowhere/caf%C3%A9-%E2%82%AC-%E2%80%9Cquoted%E2%80%9D"),
            ("no-member", "/person/999/details")]:
        pages.get(name, path)
    pages.get("report-render", "/reports/2/pages/3/show", follow=True)

    client = site.client()
    _posts_member_pages(pages, client)
    _posts_staff_pages(pages, client)
    return pages.saved


def _posts_member_pages(pages, client):
    details = form_after(client.get("/person/2/details")[2], "/person/2/details")
    pages.post("details-refused", client, "/person/2/details",
               dict(details, Forename=AWKWARD, Surname="", Email="priya at <example>", DOB="soon"))
    pages.post("details-saved", client, "/person/2/details", dict(details, Honours="MBA"))

    page = client.get("/person/1/telephones")[2]
    numbers = [fields for to, fields in forms_of(page) if to == "/person/1/telephones"]
    pages.post("telephone-refused", client, "/person/1/telephones",
               dict(numbers[-1], Telephone_new=AWKWARD, TelephoneExt_new="12\"3"))
    pages.post("telephone-stored-refused", client, "/person/1/telephones", dict(numbers[0], Telephone_1="01632 96O123"))
    pages.post("telephone-added", client, "/person/1/telephones", dict(numbers[-1], Telephone_new="0113 496 0000"))
    pages.post("telephone-removed", client, "/person/1/telephones", dict(numbers[0], remove="Y"))

    complete = form_after(client.get("/person/10/complete")[2], "/person/10/complete")
    pages.post("complete-refused", client, "/person/10/complete",
               dict(complete, Title="<Dr>", Email='not "an" <email>', NINumber="QQ 12 <", Gender="F",
                    Telephone="call <me>", TelephoneExt=AWKWARD))
    pages.post("complete-stored", client, "/person/10/complete", dict(complete, Title="Dr"))

    address = form_after(client.get("/person/2/address")[2], "/person/2/address")
    pages.post("address-refused", client, "/person/2/address", dict(address, Add2=AWKWARD, Town="", Postcode=""))
    pages.post("address-saved", client, "/person/2/address", dict(address, Town="Knaresborough"))

    organisation = form_after(client.get("/organisation/1")[2], "/organisation/1")
    pages.post("organisation-refused", client, "/organisation/1",
               dict(organisation, CompanyName="", oHeadCount="lots <", Telephone=AWKWARD))
    pages.post("organisation-saved", client, "/organisation/1", dict(organisation, oHeadCount="12"))


def _posts_staff_pages(pages, client):
    new = form_after(client.get("/members/new")[2], "/members/new")
    pages.post("new-member-refused", client, "/members/new", dict(new, Forenames=AWKWARD, Surname=""))
    warning = pages.post("new-member-warning", client, "/members/new",
                         dict(new, Title="Mr", Forenames="david", Surname="Hughes", Postcode="SK7 2DW"))
    pages.post("new-member-stored", client, "/members/new", forms_of(warning)[0][1])

    mail = client.get("/mail")[2]
    recipients = select_options(mail, "recipient")
    letter = [(k, v) for k, v in inputs_of(mail, "/mail/preview").items() if k in ("form_token", "group")]
    pages.post("mail-preview", client, "/mail/preview",
               letter + [("body", "Dear [SALUTATION] <[FIRSTNAME]>, & co"), ("subject", AWKWARD)] +
               [("recipient", r) for r in recipients[2:5]])
    pages.post("mail-skipped", client, "/mail/preview",
               letter + [("body", "Hello [COMPANY]"), ("skip", "1")] + [("recipient", r) for r in recipients[:3]])
    pages.post("mail-unknown-field", client, "/mail/preview",
               letter + [("body", "Dear [NOBODY]"), ("recipient", recipients[0])])
    pages.post("mail-refused", client, "/mail/preview", letter + [("body", "")])

    reports = client.get("/reports")[2]
    create = form_after(reports, "/reports/1/pages")
    pages.post("report-name-taken", client, "/reports/1/pages", dict(create, PageName="Yorkshire members"))
    pages.post("report-created", client, "/reports/1/pages", dict(create, PageName=AWKWARD))
    instance = form_after(client.get("/reports/2/pages/3")[2], "/reports/2/pages/3")
    pages.post("report-refused", client, "/reports/2/pages/3", dict(instance, p6="lots <"))
    pages.post("report-saved", client, "/reports/2/pages/3", dict(instance, p6="12.5"))
    question = form_after(client.get("/reports/1/pages/2/delete")[2], "/reports/1/pages/2/delete")
    pages.post("report-deleted", client, "/reports/1/pages/2/delete", question)
    pages.get("report-gone", "/reports/1/pages/2/show", client, follow=True)


def fetch_debug_states(site, folder, pages):
    """The saves of a site run with --debug, which shows the library's diagnostics under them."""
    more = Pages(site, folder)
    more.saved = pages  # numbered on from the others
    client = site.client()
    address = form_after(client.get("/person/2/address")[2], "/person/2/address")
    more.post("debug-address-refused", client, "/person/2/address", dict(address, Add2=AWKWARD, Town=""))
    more.post("debug-address-saved", client, "/person/2/address", dict(address, Add2=AWKWARD))
    new = form_after(client.get("/members/new")[2], "/members/new")
    more.post("debug-new-member-stored", client, "/members/new", dict(new, Forenames=AWKWARD, Surname="Debug"))


def check(files):
    """The checker's messages on the files: every error and warning, as dictionaries."""
    done = subprocess.run(["java", "-jar", VNU, "--format", "json", "--stdout"] + files,
                          capture_output=True, text=True, timeout=300)
    try:
        messages = json.loads(done.stdout)["messages"]
    except (ValueError, KeyError):
        raise AssertionError("the checker answered %d: %s %s" % (done.returncode, done.stdout, done.stderr))
    return [m for m in messages if m.get("type") != "info" or m.get("subType") == "warning"]


def accepted(message):
    return any(m == message.get("message") for m, _ in ACCEPTED)


@unittest.skipUnless(CLI, "QUILLON_CLI not set")
class ServedHtml(unittest.TestCase):
    def test_every_page_state_is_valid_html(self):
        missing = checker_missing()
        if missing:
            self.fail(missing)
        with tempfile.TemporaryDirectory() as folder:
            key_file = os.path.join(folder, "report.key")
            with open(key_file, "w", encoding="utf-8") as f:
                f.write(KEY + "\n")
            env = dict(os.environ, QUILLON_REPORT_HASH_KEY_FILE=key_file)
            env.pop("QUILLON_REPORT_HASH_KEY", None)
            pages_dir = os.path.join(folder, "pages")
            os.mkdir(pages_dir)
            with DemoSite(env=env) as site:
                saved = fetch_every_state(site, pages_dir)
            with DemoSite("--debug", env=env) as site:
                fetch_debug_states(site, pages_dir, saved)
            found = [m for m in check([path for path, _, _ in saved]) if not accepted(m)]
            keep = os.environ.get("QUILLON_HTML_PAGES")
            if keep:  # to look at the pages afterwards
                shutil.copytree(pages_dir, keep, dirs_exist_ok=True)
        fetched = {os.path.basename(path): "%s (%d)" % (what, status) for path, what, status in saved}
        lines = ["%s, %s line %s: %s: %s\n    %s" % (
            os.path.basename(m.get("url", "?")), fetched.get(os.path.basename(m.get("url", "?")), "?"),
            m.get("lastLine", "?"), m.get("subType", m.get("type")), m.get("message"),
            (m.get("extract") or "").replace("\n", " ")) for m in found]
        self.assertFalse(found, "%d messages on %d pages:\n%s" % (len(found), len(saved), "\n".join(lines)))


if __name__ == "__main__":
    unittest.main()
