"""A member storing bad data on her own pages and being told, then putting it right:
the message beside the field with the focus there, what she typed still in the box,
nothing stored until it is right; Back after a save showing the page as it now is; the
telephone page grouped per number, every field named, a number removed after a
confirmation; the gender buttons named and clicked by their text."""

import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions

from browser_support import (CompletePage, DetailsPage, OrganisationPage, TelephonesPage, Visit, gone, missing,
                             requests_since, wait)

WHY_NOT = missing()
VISIT = None


def setUpModule():
    global VISIT
    if not WHY_NOT:
        VISIT = Visit().__enter__()


def tearDownModule():
    if VISIT:
        VISIT.__exit__(None, None, None)


def rows(sql, *params):
    return VISIT.site.rows(sql, *params)


def focused(page):
    return page.driver.execute_script("var e = document.activeElement; return e && e.name;")


@unittest.skipIf(WHY_NOT, WHY_NOT)
class HonestSaves(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser

    def test_bad_details_are_refused_beside_their_field_then_stored_when_right(self):
        page = self.browser.open(DetailsPage, 2)
        before = rows("SELECT * FROM individual WHERE individual_ref = 2")
        page.set("Email", "priya at example").set("DOB", "3 April 2031")
        page = page.save()
        self.assertEqual(self.browser.address(), "/person/2/details")
        self.assertIn("Nothing was stored.", page.alerts()[0])
        self.assertIn('"priya at example" is not an e-mail address', page.field_message("Email"))
        self.assertEqual(page.field_message("DOB"), "The date of birth cannot be in the future.")
        self.assertEqual(focused(page), "DOB")  # the first of the form's fields that is wrong
        self.assertEqual((page.value("Email"), page.value("DOB")), ("priya at example", "3 April 2031"))
        page.screenshot("honest-details-refused")
        self.assertEqual(rows("SELECT * FROM individual WHERE individual_ref = 2"), before)

        # The old box took 11 characters of a date: the whole of it is typed and stored.
        page.set("Email", "priya@example.org").set("DOB", "April 3 1980")
        page = page.save()
        self.assertEqual(page.messages(), ["Your details are saved."])
        self.assertEqual(page.value("DOB"), "03-Apr-1980")
        self.assertEqual(rows("SELECT date_of_birth FROM individual WHERE individual_ref = 2"),
                         [("1980-04-03 00:00:00",)])
        self.assertEqual(rows("SELECT email_address FROM email WHERE individual_ref = 2 AND contact_ref IS NULL "
                              "AND valid_to IS NULL"), [("priya@example.org",)])

        # A save from a fresh page, then Back: the form before the save is asked for again
        # (no copy was kept) and shows what is stored now, without the save's message.
        page = self.browser.open(DetailsPage, 2)
        page = page.set("Honours", "MBA").save()
        self.assertEqual(page.messages(), ["Your details are saved."])
        mark = len(self.site.log)
        page = page.leave(self.browser.driver.back)
        requests_since(self.site, mark, ("GET", "/person/2/details"))
        self.assertEqual((page.alerts(), page.messages()), ([], []))
        self.assertEqual((page.value("Honours"), page.value("DOB")), ("MBA", "03-Apr-1980"))

        # Saved again as it is: nothing to store, and the page says so.
        page = page.save()
        self.assertEqual(page.messages(), ["Nothing was changed."])

    def test_the_gender_buttons_are_named_and_clicked_by_their_text(self):
        page = self.browser.open(DetailsPage, 2)
        male, female = page.driver.find_elements(By.NAME, "Gender")
        self.assertEqual((male.accessible_name, female.accessible_name), ("Male", "Female"))
        self.assertNotEqual(male.get_attribute("id"), female.get_attribute("id"))
        page.driver.find_element(By.XPATH, "//label[normalize-space()='Female']").click()
        self.assertTrue(female.is_selected())
        page.driver.find_element(By.XPATH, "//label[normalize-space()='Male']").click()
        self.assertTrue(male.is_selected())
        self.assertEqual(page.field("Email").get_attribute("autocomplete"), "email")
        self.assertEqual(page.field("Email").get_attribute("inputmode"), "email")
        self.assertEqual(page.field("Surname").get_attribute("autocomplete"), "family-name")

    def test_telephone_numbers_grouped_named_checked_and_removed(self):
        page = self.browser.open(TelephonesPage, 1)
        driver = page.driver
        self.assertEqual([e.text for e in driver.find_elements(By.CSS_SELECTOR, "main legend")],
                         ["Home telephone: 01632 960123", "Mobile: 07700 900123", "A new number"])
        fields = driver.find_elements(By.CSS_SELECTOR, "main input:not([type=hidden]):not([type=submit]), main select")
        self.assertEqual(len(fields), 11)  # a number, an extension and a type per block; two boxes to tick
        for field in fields:
            self.assertTrue(field.accessible_name, field.get_attribute("name"))
        self.assertEqual(driver.execute_script(
            "var ids = Array.from(document.querySelectorAll('[id]')).map(function (e) { return e.id; });"
            "return ids.length - new Set(ids).size;"), 0)
        block = page.new_number()
        self.assertEqual(block.field("Telephone_new").accessible_name, "Telephone")
        self.assertEqual(block.field("TelephoneExt_new").accessible_name, "Ext")
        self.assertEqual(block.field("TelType").accessible_name, "Telephone Type")
        self.assertEqual(block.field("Telephone_new").get_attribute("type"), "tel")

        page = block.set_number("call me maybe").save()
        self.assertIn("is not a telephone number", page.new_number().field_message("Telephone_new"))
        self.assertEqual(page.new_number().number(), "call me maybe")
        self.assertEqual(focused(page), "Telephone_new")
        page.screenshot("honest-telephone-refused")
        self.assertEqual(rows("SELECT count(*) FROM telephone WHERE individual_ref = 1"), [(2,)])

        page = page.new_number().set_number("+44 (0)113 496 0000").save()
        self.assertEqual(page.messages(), ["The number is added."])
        self.assertEqual(rows("SELECT std_code, number FROM telephone WHERE individual_ref = 1 AND "
                              "telephone_ref > 2"), [("+44", "(0)113 496 0000")])

        # Removing asks first: dismissed, nothing happens; accepted, the number goes.
        remove = "//form[input[@name='TelephoneRef' and @value='2']]//button[normalize-space()='Remove this number']"
        driver.find_element(By.XPATH, remove).click()
        wait(driver).until(expected_conditions.alert_is_present())
        self.assertEqual(driver.switch_to.alert.text, "Remove the number 07700 900123?")
        driver.switch_to.alert.dismiss()
        self.assertEqual(rows("SELECT count(*) FROM telephone WHERE telephone_ref = 2 AND valid_to IS NULL"), [(1,)])
        old = driver.find_element(By.TAG_NAME, "html")
        driver.find_element(By.XPATH, remove).click()
        wait(driver).until(expected_conditions.alert_is_present())
        driver.switch_to.alert.accept()
        wait(driver).until(lambda d: gone(old))
        page = self.browser.here()
        self.assertEqual(page.messages(), ["The number 07700 900123 is removed."])
        self.assertEqual([n[1] for n in page.numbers()], ["01632 960123", "+44 (0)113 496 0000"])
        self.assertEqual(rows("SELECT count(*) FROM telephone WHERE telephone_ref = 2 AND valid_to IS NULL"), [(0,)])
        page.screenshot("honest-telephone-removed")

    def test_complete_your_details_refused_then_stored_whole(self):
        page = self.browser.open(CompletePage, 10)
        page = page.store()
        self.assertEqual(page.messages(), ["Nothing was changed: no detail was filled in."])
        page.set("Email", "not an email").set("NINumber", "QQ 12 34 56 C").set("Telephone", "029 2018 0000")
        page = page.store()
        self.assertIn('"not an email" is not an e-mail address', page.field_message("Email"))
        self.assertEqual(focused(page), "Email")
        # The quick form shows only what the record lacks: what was typed is put back.
        self.assertEqual([page.value(n) for n in ("Email", "NINumber", "Telephone")],
                         ["not an email", "QQ 12 34 56 C", "029 2018 0000"])
        self.assertEqual(rows("SELECT ni_number FROM individual WHERE individual_ref = 10"), [(None,)])
        page.screenshot("honest-complete-refused")
        page = page.set("Email", "gareth.evans@example.com").store()
        self.assertEqual(page.messages(), ["Thank you: your details are stored."])
        self.assertEqual(rows("SELECT ni_number FROM individual WHERE individual_ref = 10"), [("QQ 12 34 56 C",)])
        self.assertEqual(rows("SELECT email_address FROM email WHERE individual_ref = 10"),
                         [("gareth.evans@example.com",)])

    def test_a_head_count_of_lots_is_refused_and_kept(self):
        page = self.browser.open(OrganisationPage, 2)
        page.set("oHeadCount", "lots")
        page = page.save()
        self.assertIn("The head count is a whole number", page.field_message("oHeadCount"))
        self.assertEqual(page.value("oHeadCount"), "lots")
        self.assertEqual(focused(page), "oHeadCount")
        self.assertEqual(rows("SELECT head_count FROM organisation WHERE organisation_ref = 2"), [(2400,)])
        page = page.set("oHeadCount", "2450").save()
        self.assertEqual(page.messages(), ["The organisation is saved."])
        self.assertEqual(rows("SELECT head_count FROM organisation WHERE organisation_ref = 2"), [(2450,)])


# After the desktop roads: the phone's screen is set for this class alone.
@unittest.skipIf(WHY_NOT, WHY_NOT)
class OnAPhone(unittest.TestCase):
    def setUp(self):
        self.site, self.browser = VISIT.site, VISIT.browser

    def test_refusals_on_a_phone(self):
        self.browser.phone(True)
        self.addCleanup(self.browser.phone, False)
        page = self.browser.open(TelephonesPage, 4)
        page = page.new_number().set_number("call me maybe").save()
        self.assertIn("is not a telephone number", page.new_number().field_message("Telephone_new"))
        self.assertTrue(page.fits_the_screen())
        page.screenshot("honest-telephone-refused-phone")
        page = self.browser.open(DetailsPage, 4).set("DOB", "1 January 1890").save()
        self.assertEqual(page.field_message("DOB"), "The date of birth cannot be before 1900.")
        self.assertTrue(page.fits_the_screen())
        page.screenshot("honest-details-refused-phone")


if __name__ == "__main__":
    unittest.main()
