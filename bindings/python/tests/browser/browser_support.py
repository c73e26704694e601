"""Headless Chromium for the site's browser tests, and the page objects they drive.

Debian's chromium, chromium-driver and python3-selenium (scripts/install-deps); the
suite runs under Debian's own /usr/bin/python3, which owns that Selenium. The browser
is started and stopped here, with a fresh profile, and nothing is fetched at run time.

A road through the site reads as a member would walk it:

    with DemoSite() as site, Browser(site) as browser:
        page = browser.open(MembersPage).open_member("Ms O'Neill")   # an AddressPage
        page.set("Town", "Kilkenny")
        page = page.save()
        assert page.messages() == ["Your address has been saved."]

A new page of the site gets a class here (a subclass of Page with its `path` and the
few actions a member takes on it) and a road in a test file beside this one.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..")))

from demo_site import CLI, DemoSite  # noqa: E402,F401

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SCREENSHOTS = os.environ.get("QUILLON_SCREENSHOTS") or os.path.join(tempfile.gettempdir(), "quillon-screenshots")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
    SELENIUM = None
except ImportError as e:  # reported by missing() below
    SELENIUM = e


def wait(driver, seconds=10):
    """A wait that looks often: the pages here answer in milliseconds."""
    return WebDriverWait(driver, seconds, poll_frequency=0.02)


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


class Browser:
    """One headless Chromium with a profile of its own, on one demo site."""

    DESKTOP = (1280, 1000)

    def __init__(self, site):
        self.site = site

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

    def phone(self, on=True):
        """A phone's screen (390 by 844, touch, the viewport meta honoured), or the desktop again."""
        if on:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        else:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


class Page:
    """What every page of the site has: the layout, its messages, a screenshot."""

    path = "/"

    def __init__(self, browser):
        self.browser = browser
        self.driver = browser.driver

    def ready(self):
        wait(self.driver).until(lambda d: d.execute_script("return document.readyState") == "complete")
        return self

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

    def screenshot(self, name):
        """Saves the whole page as SCREENSHOTS/name.png; returns the file."""
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name + ".png")
        height = self.driver.execute_script("return document.documentElement.scrollHeight")
        width, _ = Browser.DESKTOP
        mobile = self.driver.execute_script("return window.innerWidth") < 600
        if not mobile:
            self.driver.set_window_size(width, max(600, height + 120))
        self.driver.save_screenshot(path)
        if not mobile:
            self.driver.set_window_size(*Browser.DESKTOP)
        return path

    def fits_the_screen(self):
        """True when nothing is wider than the window (no sideways scrolling)."""
        return self.driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth + 1")


class MembersPage(Page):
    path = "/"

    def members(self):
        return [a.text for a in self.driver.find_elements(By.CSS_SELECTOR, "table.list tbody a")]

    def open_member(self, name):
        self.driver.find_element(By.LINK_TEXT, name).click()
        return AddressPage(self.browser).ready()


class AddressPage(Page):
    """A member's address page: the library's address form."""

    def __init__(self, browser, person=None):
        super().__init__(browser)
        self.person = person
        self.path = "/person/%s/address" % person

    def field(self, name):
        return self.driver.find_element(By.NAME, name)

    def value(self, name):
        return self.field(name).get_attribute("value")

    def set(self, name, value):
        field = self.field(name)
        field.clear()
        field.send_keys(value)
        return self

    def label(self, name):
        """The field's accessible name, as a screen reader announces it."""
        return self.field(name).accessible_name

    def field_message(self, name):
        """The validation message shown beside a field ("" when none)."""
        described = self.field(name).get_attribute("aria-describedby")
        return self.driver.find_element(By.ID, described).text if described else ""

    def save(self):
        old = self.driver.find_element(By.TAG_NAME, "html")
        self.driver.find_element(By.CSS_SELECTOR, 'form.address button[type="submit"]').click()
        wait(self.driver).until(expected_conditions.staleness_of(old))
        return AddressPage(self.browser, self.person).ready()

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
        return self.form_page
