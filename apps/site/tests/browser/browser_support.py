"""Headless Chromium for the site's browser tests, and the page objects they drive.

Debian's chromium, chromium-driver and python3-selenium (scripts/install-deps); the
suite runs under Debian's own /usr/bin/python3, which owns that Selenium. The browser
is started and stopped here, with a fresh profile, and nothing is fetched at run time.

A road through the site reads as a member would walk it:

    with DemoSite() as site, Browser(site) as browser:
        page = browser.open(MembersPage).open_member("Ms Siobhan O'Neill")   # an AddressPage
        page.set("Town", "Kilkenny")
        page = page.save()
        assert page.messages() == ["Your address has been saved."]

Every click that loads another page returns the page the browser lands on, as the
class of that address (Browser.here): a save that redirects gives the page it
redirected to, a refused one the form again. A new page of the site gets a class here
(a subclass of Page with its `route`, its `path` and the few actions a member takes on
it, listed in PAGES) and a road in a test file beside this one.
"""

import atexit
import base64
import contextlib
import os
import re
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..")))

from demo_site import CLI, DemoSite  # noqa: E402,F401

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SCREENSHOTS = os.environ.get("QUILLON_SCREENSHOTS") or os.path.join(tempfile.gettempdir(), "quillon-screenshots")
AXE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "node_modules", "axe-core", "axe.min.js"))

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
    SELENIUM = None
except ImportError as e:  # reported by missing() below
    SELENIUM = e


def wait(driver, seconds=10):
    """A wait that looks often: the pages here answer in milliseconds."""
    return WebDriverWait(driver, seconds, poll_frequency=0.02)


def gone(element):
    """Whether an element's page has been left. Chromium answers a question about an
    element of a page being replaced either as stale or, in the middle of the change,
    with "Node with given id does not belong to the document": both mean it is gone."""
    try:
        element.is_enabled()
        return False
    except StaleElementReferenceException:
        return True
    except WebDriverException as e:
        if "does not belong to the document" in str(e):
            return True
        raise


def missing():
    """Why the browser tests cannot run here (None when they can)."""
    if SELENIUM is not None:
        return "python3-selenium is not installed for %s (%s): run scripts/install-deps" % (sys.executable, SELENIUM)
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            return "%s is missing: run scripts/install-deps" % path
    if not CLI:
        return "QUILLON_CLI is not set"
    return None


def literal(text):
    """The text as an XPath string literal (names like O'Neill hold quotes)."""
    if "'" not in text:
        return "'%s'" % text
    if '"' not in text:
        return '"%s"' % text
    return "concat(%s)" % ", \"'\", ".join("'%s'" % part for part in text.split("'"))


@contextlib.contextmanager
def environment(**values):
    """os.environ with `values` set, for a server started inside (None leaves one out)."""
    saved = {name: os.environ.get(name) for name in values}
    try:
        for name, value in values.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def requests_since(site, mark, last):
    """The (method, path) of each request the site logged after its log line `mark`,
    once the request `last` is among them (the log is read as the server writes it)."""
    def arrived(_):
        seen = [tuple(line.split()[2:4]) for line in site.log[mark:]]
        return seen if tuple(last) in seen else False
    return wait(site).until(arrived)


_axe = []


def axe_script():
    """axe-core's script, read once (scripts/install-deps puts it in node_modules)."""
    if not _axe:
        try:
            with open(AXE, encoding="utf-8") as f:
                _axe.append(f.read())
        except OSError as e:
            raise AssertionError("axe-core is missing (%s): run scripts/install-deps" % e) from None
    return _axe[0]


# Run in a page the first time it is checked, after axe-core's script: any change of the
# document from then on marks it as a new state, to be checked again.
WATCH = """
window.quillonAxe = {changed: false, observer: new MutationObserver(function () { window.quillonAxe.changed = true; })};
window.quillonAxe.watch = function () {
  window.quillonAxe.changed = false;
  window.quillonAxe.observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
};
"""

# What axe-core finds against its default rules (WCAG 2.0 and 2.1, A and AA, and its
# best practices), as plain lists. The watch is off while it runs.
RUN_AXE = """
var done = arguments[arguments.length - 1];
window.quillonAxe.observer.disconnect();
axe.run(document, {resultTypes: ['violations']}).then(function (results) {
  done(results.violations.map(function (v) {
    return [v.id, v.impact, v.help, v.nodes.map(function (n) { return [n.target.join(' '), n.html]; })];
  }));
}, function (e) { done('axe.run failed: ' + e); });
"""


def describe_violations(address, found):
    """The failure message: each rule broken, at which screens, and the nodes breaking it."""
    lines = ["axe-core finds %d rule(s) broken on %s:" % (len(found), address)]
    for (rule, impact, help_text, nodes), screens in found.items():
        lines.append("  %s (%s) at %s: %s" % (rule, impact, " and ".join(screens), help_text))
        lines.extend("    %s   %s" % node for node in nodes)
    return "\n".join(lines)


class Browser:
    """One headless Chromium with a profile of its own, on one demo site.

    Every page state a road reaches is checked with axe-core (check_accessibility): each
    page once loaded, and again when a road changes it in place; on the desktop and on
    a phone's screen. A rule broken fails the road, with the rule and the nodes."""

    DESKTOP = (1280, 1000)
    # The screens every page state is checked at: the desktop's and the phone's (phone()).
    SCREENS = (("1280x900", {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}),
               ("390x844", {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True}))

    def __init__(self, site):
        self.site = site
        self.screen_width = None  # a phone's, while one is emulated

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="quillon-chromium-")
        options = Options()
        options.binary_location = CHROMIUM
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", "--user-data-dir=" + self.profile,
                         "--window-size=%d,%d" % self.DESKTOP, "--lang=en-GB"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER, log_path=os.devnull),
                                       options=options)
        self.driver.set_page_load_timeout(30)
        return self

    def __exit__(self, *exc):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, page_class, *args):
        """Opens a page of the site by its class (the class knows its own path)."""
        page = page_class(self, *args)
        self.driver.get(self.site.url(page.path))
        return page.ready()

    def visit(self, address):
        """Types an address (path and query) into the address bar: the page it shows."""
        self.driver.get(self.site.url(address))
        return self.here()

    def address(self):
        """The address the browser shows, path and query, without the site's origin."""
        parts = urllib.parse.urlsplit(self.driver.current_url)
        return parts.path + ("?" + parts.query if parts.query else "")

    def here(self):
        """The page the browser shows now, once loaded, as the class of its address (Page
        when none)."""
        address = wait(self.driver).until(
            lambda d: d.execute_script("return document.readyState === 'complete' && location.href"))
        path = urllib.parse.urlsplit(address).path
        for page_class in PAGES:
            found = re.fullmatch(page_class.route, path)
            if found:
                page = page_class(self, *(int(g) for g in found.groups()))
                break
        else:
            page = Page(self)
        self.check_accessibility()
        return page

    def check_accessibility(self):
        """Checks the page shown with axe-core when it is a state not checked yet: a page
        of the site newly loaded, or one changed since its last check."""
        origin = "%s://%s" % urllib.parse.urlsplit(self.site.url("/"))[:2]
        state = self.driver.execute_script(
            "if (document.contentType !== 'text/html' || location.origin !== arguments[0]) return 'not the site';"
            "if (!window.quillonAxe) return 'new';"
            "return window.quillonAxe.changed ? 'changed' : 'checked';", origin)
        if state == "new":
            self.driver.execute_script(axe_script() + WATCH)
        elif state != "changed":
            return
        found = {}
        try:
            for screen, metrics in self.SCREENS:
                self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
                violations = self.driver.execute_async_script(RUN_AXE)
                if isinstance(violations, str):
                    raise AssertionError(violations)
                for rule, impact, help_text, nodes in violations:
                    key = (rule, impact, help_text, tuple(tuple(n) for n in nodes))
                    found.setdefault(key, []).append(screen)
        finally:
            self.phone(self.screen_width is not None)
            self.driver.execute_script("window.quillonAxe.watch()")
        if found:
            raise AssertionError(describe_violations(self.address(), found))

    def hand_over(self, site):
        """The browser as a fresh visitor of another site: one window, a desktop screen,
        no cookies (a session cookie names its host, not its port)."""
        self.site = site
        handles = self.driver.window_handles
        for handle in handles[1:]:
            self.driver.switch_to.window(handle)
            self.driver.close()
        self.driver.switch_to.window(handles[0])
        self.phone(False)
        self.driver.execute_cdp_cmd("Network.clearBrowserCookies", {})
        return self

    def phone(self, on=True):
        """A phone's screen (390 by 844, touch, the viewport meta honoured), or the desktop again."""
        if on:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
            self.screen_width = 390
        else:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            self.screen_width = None


_shared = []


def shared_browser(site):
    """The test run's one Chromium, handed over to `site` (Browser.hand_over). It starts
    on first use and quits when the run ends: starting a browser costs more than most
    roads."""
    if not _shared:
        _shared.append(Browser(site).__enter__())
        atexit.register(_shared[0].__exit__, None, None, None)
        return _shared[0]
    return _shared[0].hand_over(site)


class Visit:
    """A demo site (started with `env` in its environment) and the shared browser on it,
    for the roads of one test module: enter in setUpModule, exit in tearDownModule."""

    def __init__(self, *extra, **env):
        self.extra = extra
        self.env = env

    def __enter__(self):
        with environment(**self.env):
            self.site = DemoSite(*self.extra).__enter__()
        try:
            self.browser = shared_browser(self.site)
        except BaseException:
            self.site.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.site.__exit__(*exc)


class Fields:
    """The named fields of a form, as a member fills them in. `scope()` is where they
    are looked for: the whole page, or one form of it."""

    def scope(self):
        return self.driver

    def field(self, name):
        return self.scope().find_element(By.NAME, name)

    def value(self, name):
        return self.field(name).get_attribute("value")

    def set(self, name, value):
        """Types into a text box, over what it held."""
        field = self.field(name)
        field.clear()
        field.send_keys(value)
        return self

    def choose(self, name, text):
        """Chooses the option of a list by the text it shows."""
        Select(self.field(name)).select_by_visible_text(text)
        return self

    def chosen(self, name):
        return Select(self.field(name)).first_selected_option.text

    def tick(self, name, on=True):
        box = self.field(name)
        if box.is_selected() != on:
            box.click()
        return self

    def label(self, name):
        """The field's accessible name, as a screen reader announces it."""
        return self.field(name).accessible_name

    def field_message(self, name):
        """The validation message shown beside a field ("" when none)."""
        described = self.field(name).get_attribute("aria-describedby")
        return self.driver.find_element(By.ID, described).text if described else ""

    def submit(self, button=None):
        """Presses the submit button showing this text (the only one when None)."""
        if button is None:
            found = self.scope().find_element(By.XPATH, './/*[@type="submit"]')
        else:
            found = self.scope().find_element(
                By.XPATH, './/input[@type="submit" and @value=%s] | .//button[@type="submit" and normalize-space()=%s]'
                % (literal(button), literal(button)))
        return self.page.leave(found.click)

    @property
    def page(self):
        return self


class Page:
    """What every page of the site has: the layout, its messages, a screenshot."""

    path = "/"
    route = None  # the pattern of the addresses this class stands for

    def __init__(self, browser):
        self.browser = browser
        self.driver = browser.driver

    def ready(self):
        wait(self.driver).until(lambda d: d.execute_script("return document.readyState") == "complete")
        self.browser.check_accessibility()
        return self

    def leave(self, act):
        """Does `act` (a click that loads another page); the page the browser lands on."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        act()
        wait(self.driver).until(lambda d: gone(old))
        return self.browser.here()

    def follow(self, text):
        """Clicks the link of the page's body showing this text."""
        link = self.driver.find_element(By.XPATH, "//main//a[normalize-space()=%s]" % literal(text))
        return self.leave(link.click)

    def go_to(self, section):
        """Clicks a link of the site's header navigation."""
        link = self.driver.find_element(By.XPATH, "//header//nav//a[normalize-space()=%s]" % literal(section))
        return self.leave(link.click)

    def reload(self):
        self.driver.refresh()
        return self.browser.here()

    def heading(self):
        return self.driver.find_element(By.TAG_NAME, "h1").text

    def messages(self):
        """The texts of the page's status boxes (news)."""
        return [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, 'main [role="status"]')]

    def alerts(self):
        """The texts of the page's alert boxes (failures)."""
        return [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, 'main [role="alert"]')]

    def navigation(self):
        """The header's links as (text, current) pairs."""
        return [(a.text, a.get_attribute("aria-current") == "page")
                for a in self.driver.find_elements(By.CSS_SELECTOR, "header nav a")]

    def columns(self, css="main table"):
        """The headings of a table's columns."""
        return [th.text for th in self.driver.find_elements(By.CSS_SELECTOR, css + " tr th")]

    def table(self, css="main table"):
        """The rows of a table below its header row, each a list of the cells' texts."""
        return self.driver.execute_script(
            "var t = document.querySelector(arguments[0]); if (!t) return null;"
            "return Array.from(t.rows).filter(function (r) { return !r.querySelector('th'); }).map(function (r) {"
            "  return Array.from(r.cells).map(function (c) { return c.innerText.trim(); }); });", css)

    def screenshot(self, name):
        """Saves the whole page, scrolled parts too, as SCREENSHOTS/name.png; returns the file."""
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name + ".png")
        size = self.driver.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        return path

    def fetch(self, path):
        """Fetches an address of the site from this page, with its session: [status,
        content type, content disposition, the first four bytes as characters]."""
        return self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {credentials: 'same-origin'}).then(function (r) {"
            "  return r.arrayBuffer().then(function (b) {"
            "    done([r.status, r.headers.get('Content-Type'), r.headers.get('Content-Disposition'),"
            "          String.fromCharCode.apply(null, new Uint8Array(b.slice(0, 4)))]); });"
            "}).catch(function (e) { done([0, String(e), null, '']); });", path)

    def fetch_text(self, path):
        """The markup of an address of the site as the server sends it, with this page's session."""
        return self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1];"
            "fetch(arguments[0], {credentials: 'same-origin'}).then(function (r) { return r.text(); })"
            ".then(done, function (e) { done('fetch failed: ' + e); });", path)

    def fits_the_screen(self):
        """True when nothing is wider than the screen (no sideways scrolling). A phone
        zooms a page that is too wide out until it fits, which widens window.innerWidth
        with it: on a phone the page is measured against the phone's own width."""
        return self.driver.execute_script(
            "return document.documentElement.scrollWidth <= (arguments[0] || window.innerWidth) + 1",
            self.browser.screen_width)

    def images_drawn(self):
        """True when every image of the page has loaded and has a size (none broken)."""
        return self.driver.execute_script(
            "return Array.from(document.images).every(function (i) { return i.complete && i.naturalWidth > 0; })")


class MembersPage(Page):
    path = "/"
    route = "/"

    def members(self):
        return [a.text for a in self.driver.find_elements(By.CSS_SELECTOR, "table.list tbody td:first-child a")]

    def open_member(self, name):
        """The member's address page, by the member's name."""
        return self.follow(name)

    def open_details(self, name):
        """The member's details page, from the "Details" link of the member's row."""
        link = self.driver.find_element(
            By.XPATH, "//main//tr[td/a[normalize-space()=%s]]//a[normalize-space()='Details']" % literal(name))
        return self.leave(link.click)


class PersonPage(Page, Fields):
    """A page of one member's own (/person/N/area), with the member's links."""

    area = None

    def __init__(self, browser, person):
        super().__init__(browser)
        self.person = person
        self.path = "/person/%s/%s" % (person, self.area)

    def member_links(self):
        """The texts of the member's links (details, telephone numbers, ...)."""
        return [a.text for a in self.driver.find_elements(By.CSS_SELECTOR, "nav.person a")]

    def download(self, link_text, folder):
        """Clicks a link whose answer is a file to keep; the file once it has arrived."""
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        before = set(os.listdir(folder))
        self.driver.find_element(By.XPATH, "//main//a[normalize-space()=%s]" % literal(link_text)).click()

        def arrived(_):
            new = [n for n in os.listdir(folder) if n not in before]
            kept = [n for n in new if not n.startswith(".") and not n.endswith(".crdownload")]
            return os.path.join(folder, kept[0]) if len(kept) == 1 and len(new) == 1 else False
        return wait(self.driver).until(arrived)

class AddressPage(PersonPage):
    """A member's address page: the library's address form."""

    area = "address"
    route = r"/person/(\d+)/address"

    def save(self):
        return self.submit("Save address")

    def find_address(self):
        """Presses the form's "Find Address" button: the lookup opens in a window of its own."""
        before = set(self.driver.window_handles)
        self.driver.find_element(By.ID, "PafButton").click()
        wait(self.driver).until(lambda d: len(set(d.window_handles) - before) == 1)
        home = self.driver.current_window_handle
        self.driver.switch_to.window((set(self.driver.window_handles) - before).pop())
        return LookupWindow(self.browser, home, self).ready()


class LookupWindow(Page):
    """The demo's postcode lookup, in the window the address form opened."""

    def __init__(self, browser, home, form_page):
        super().__init__(browser)
        self.home = home
        self.form_page = form_page

    def addresses(self):
        return [b.text for b in self.driver.find_elements(By.CSS_SELECTOR, "ul.addresses button")]

    def choose(self, text):
        """Chooses an address; the window closes and the form's page is back."""
        for button in self.driver.find_elements(By.CSS_SELECTOR, "ul.addresses button"):
            if button.text == text:
                button.click()
                break
        else:
            raise AssertionError("no address %r among %r" % (text, self.addresses()))
        wait(self.driver).until(lambda d: self.home in d.window_handles and len(d.window_handles) == 1)
        self.driver.switch_to.window(self.home)
        self.browser.check_accessibility()  # the form, with the address chosen
        return self.form_page


class DetailsPage(PersonPage):
    """The member's details: the library's person form."""

    area = "details"
    route = r"/person/(\d+)/details"

    def save(self):
        return self.submit("Save details")


class TelephonesPage(PersonPage):
    """The member's telephone numbers: one block (a form of its own) per number, and
    one for a new number."""

    area = "telephones"
    route = r"/person/(\d+)/telephones"

    def number(self, ref):
        """The block of the stored number `ref`."""
        return TelephoneBlock(self, ref)

    def new_number(self):
        return TelephoneBlock(self, 0)

    def numbers(self):
        """Each stored number as its block shows it: (reference, number, main?), the
        main one showing the tick image instead of a box to tick."""
        return [tuple(n) for n in self.driver.execute_script(
            "return Array.from(document.querySelectorAll('main form')).map(function (f) {"
            "  var ref = f.querySelector('input[name=TelephoneRef]');"
            "  if (!ref || ref.value === '0') return null;"
            "  return [Number(ref.value), f.querySelector('input[name^=Telephone_]').value,"
            "          !!f.querySelector('img[src$=\"tickbox_on.gif\"]')];"
            "}).filter(Boolean);")]


class TelephoneBlock(Fields):
    """One telephone block of the telephone page, with its own save button."""

    def __init__(self, page, ref):
        self._page = page
        self.driver = page.driver
        self.ref = ref
        self.suffix = "_%d" % ref if ref else "_new"
        self._form = self.driver.find_element(
            By.XPATH, "//main//form[input[@name='TelephoneRef' and @value='%d']]" % ref)

    def scope(self):
        return self._form

    @property
    def page(self):
        return self._page

    def number(self):
        return self.value("Telephone" + self.suffix)

    def set_number(self, text):
        return self.set("Telephone" + self.suffix, text)

    def is_main(self):
        """The block shows the main number's tick (an image, not a box to tick)."""
        return bool(self._form.find_elements(By.CSS_SELECTOR, 'img[src$="tickbox_on.gif"]'))

    def make_main(self):
        return self.tick("main")

    def save(self):
        return self.submit()


class CompletePage(PersonPage):
    """"Complete your details": the quick form for what the member's record lacks."""

    area = "complete"
    route = r"/person/(\d+)/complete"

    def offered(self):
        """The labels of the rows the form offers, as shown, in order (none when the
        record lacks nothing)."""
        return self.driver.execute_script(
            "var table = document.querySelector('main form table'); if (!table) return [];"
            "return Array.from(table.rows).map(function (r) {"
            "  return r.cells[1].innerText.replace(/\\u00a0/g, ' ').trim().replace(/:$/, ''); });")

    def store(self):
        return self.submit("Store my details")


class OrganisationsPage(Page):
    path = "/organisations"
    route = "/organisations"

    def organisations(self):
        """Each row: organisation, part of, type, status."""
        return self.table()

    def open_organisation(self, name):
        return self.follow(name)


class OrganisationPage(Page, Fields):
    """An organisation's details: the library's organisation form."""

    route = r"/organisation/(\d+)"

    def __init__(self, browser, ref):
        super().__init__(browser)
        self.ref = ref
        self.path = "/organisation/%d" % ref

    def save(self):
        return self.submit("Save organisation")


class NewMemberPage(Page, Fields):
    """The new-member form, and the warning it shows when the person may be on record."""

    path = route = "/members/new"

    def fill(self, **values):
        """Types into the empty form's fields."""
        for name, value in values.items():
            self.field(name).send_keys(value)
        return self

    def store(self):
        return self.submit("Store new member")

    def store_anyway(self):
        return self.submit("Store as a new member")

    def match(self):
        """The member the warning links to: (link text, address), or None."""
        links = self.driver.find_elements(By.CSS_SELECTOR, 'main [role="alert"] a')
        if not links:
            return None
        return links[0].text, urllib.parse.urlsplit(links[0].get_attribute("href")).path


class ReportsPage(Page):
    """Every report with its page instances, and a form for a new one under each."""

    path = route = "/reports"

    def reports(self):
        return [h.text for h in self.driver.find_elements(By.CSS_SELECTOR, "main section h2")]

    def _section(self, report):
        return self.driver.find_element(By.XPATH, "//main//section[h2[normalize-space()=%s]]" % literal(report))

    def page_instances(self, report):
        """The report's page instances: (page, number, state)."""
        return [[c.text for c in row.find_elements(By.TAG_NAME, "td")[:3]]
                for row in self._section(report).find_elements(By.XPATH, ".//tr[td]")]

    def create_page_instance(self, report, name):
        section = self._section(report)
        section.find_element(By.NAME, "PageName").send_keys(name)
        return self.leave(section.find_element(By.XPATH, './/input[@type="submit"]').click)


class PageInstancePage(Page, Fields):
    """A report page instance's parameter values, by their prompts."""

    route = r"/reports/(\d+)/pages/(\d+)"

    def __init__(self, browser, report, page_instance):
        super().__init__(browser)
        self.report, self.page_instance = report, page_instance
        self.path = "/reports/%d/pages/%d" % (report, page_instance)

    def _input(self, prompt):
        label = self.driver.find_element(By.XPATH, "//main//form//label[normalize-space()=%s]" % literal(prompt))
        return self.driver.find_element(By.ID, label.get_attribute("for"))

    def parameters(self):
        """Prompt and value of every row of the form (the page name first)."""
        return dict(self.driver.execute_script(
            "return Array.from(document.querySelectorAll('main form label')).map(function (l) {"
            "  return [l.innerText.trim(), document.getElementById(l.htmlFor).value]; });"))

    def set_parameter(self, prompt, value):
        field = self._input(prompt)
        field.clear()
        field.send_keys(value)
        return self

    def save(self):
        return self.submit("Save")

    def show_report(self):
        """"Save and show report": saves the values on the screen, then shows the report."""
        return self.submit("Save and show report")


class RenderPage(Page):
    """The report's render page: the parameters it received, or why it refused them."""

    route = r"/reports/render/[^/]+"

    def parameters(self):
        """Each row: position, parameter, passed as, value, day, month, year."""
        return self.table()


class MailPage(Page, Fields):
    """The staff e-mail page: a merge group, a text with its merge fields, recipients,
    and the text merged for each of them."""

    path = "/mail"
    route = r"/mail(?:/preview)?"

    def choose_group(self, name):
        Select(self.driver.find_element(By.ID, "group")).select_by_visible_text(name)
        return self.submit("Choose")

    def group(self):
        return Select(self.driver.find_element(By.ID, "group")).first_selected_option.text

    def merge_fields(self):
        return [o.text for o in Select(self.driver.find_element(By.ID, "mergefield")).options]

    def text(self):
        return self.driver.find_element(By.ID, "body").get_attribute("value")

    def write(self, text, afresh=False):
        """Types into the text where its caret is (over all of it when `afresh`)."""
        box = self.driver.find_element(By.ID, "body")
        if afresh:
            box.clear()
        box.send_keys(text)
        return self

    def insert_field(self, label):
        """Chooses a merge field by its name and presses "Insert into the text"."""
        Select(self.driver.find_element(By.ID, "mergefield")).select_by_visible_text(label)
        self.driver.find_element(By.ID, "insertfield").click()
        return self

    def recipients(self):
        return [o.text for o in Select(self.driver.find_element(By.ID, "recipient")).options]

    def choose_recipients(self, *names):
        recipients = Select(self.driver.find_element(By.ID, "recipient"))
        recipients.deselect_all()
        for name in names:
            recipients.select_by_visible_text(name)
        return self

    def chosen_recipients(self):
        return [o.text for o in Select(self.driver.find_element(By.ID, "recipient")).all_selected_options]

    def skip_missing(self, on=True):
        return self.tick("skip", on)

    def preview(self):
        return self.submit("Preview")

    def previews(self):
        """Each recipient's preview as shown: its heading and the lines below it."""
        return [(s.find_element(By.TAG_NAME, "h2").text,
                 s.text.split("\n", 1)[1] if "\n" in s.text else "")
                for s in self.driver.find_elements(By.CSS_SELECTOR, "main section.preview")]


# The page classes Browser.here tells apart by address.
PAGES = [MembersPage, AddressPage, DetailsPage, TelephonesPage, CompletePage, OrganisationsPage, OrganisationPage,
         NewMemberPage, ReportsPage, PageInstancePage, RenderPage, MailPage]
