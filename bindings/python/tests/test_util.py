"""The utility classes through the binding: by-reference results, error numbers and
the component information of the loaded library itself."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import quillon  # noqa: E402


class UtilTest(unittest.TestCase):
    def test_digest_uses_the_low_byte_of_each_character(self):
        md5 = quillon.create("quillon.cMD5")
        self.assertEqual(md5.md5("abc"), "900150983cd24fb0d6963f7d28e17f72")
        self.assertEqual(md5.md5("\u00e9"), "3406877694691ddd1dfb0aca54681407")

    def test_encoder_hands_back_the_lengthened_key(self):
        enc = quillon.create("quillon.Encoder")
        key = quillon.Ref("ab")
        cipher = enc.fEncrypt("hello world", key)
        self.assertEqual(key.value, "ab" * 8)
        self.assertEqual(enc.fDecrypt(cipher, "ab"), "hello world")
        with self.assertRaises(quillon.Error) as caught:
            enc.fGetKeyMod(0, "ab")
        self.assertEqual(caught.exception.number, 5)

    def test_connection_string_deciphers_the_password_in_place(self):
        saved = os.environ.get("QUILLON_STRING_CIPHER_KEY")
        os.environ["QUILLON_STRING_CIPHER_KEY"] = "Kestrelhawkowl"
        try:
            stored = quillon.create("quillon.decrypt").fEncryptString("s3cret;x=1")
            password = quillon.Ref(stored)
            built = quillon.create("quillon.OleDB").fAssembleString("db1", "web", password, "members", True)
            self.assertEqual(built, "Driver=SQL Server;server=db1;uid=web;pwd={s3cret;x=1};database=members;")
            self.assertEqual(password.value, "s3cret;x=1")
            del os.environ["QUILLON_STRING_CIPHER_KEY"]
            with self.assertRaises(quillon.Error) as caught:
                quillon.create("quillon.decrypt").fDecryptString(stored)
            self.assertEqual(caught.exception.number, 5)
            self.assertIn("QUILLON_STRING_CIPHER_KEY", caught.exception.description)
        finally:
            if saved is None:
                os.environ.pop("QUILLON_STRING_CIPHER_KEY", None)
            else:
                os.environ["QUILLON_STRING_CIPHER_KEY"] = saved

    def test_component_information_names_the_loaded_library(self):
        saved = os.environ.get("QUILLON_COMPONENT_REGISTRY")
        os.environ["QUILLON_COMPONENT_REGISTRY"] = "/nonexistent/components.ini"
        try:
            info = quillon.create("quillon.dllInfo")
            path = info.DllPath("quillon.address")
            self.assertTrue(os.path.basename(path).startswith("libquillon.so"), path)
            if os.environ.get("QUILLON_LIBRARY"):
                self.assertEqual(path, os.path.realpath(os.environ["QUILLON_LIBRARY"]))
            self.assertEqual(info.VersionInfo("quillon.address"), quillon.version())
            self.assertEqual(info.VersionInfo("quillon.nothing"), "")
        finally:
            if saved is None:
                os.environ.pop("QUILLON_COMPONENT_REGISTRY", None)
            else:
                os.environ["QUILLON_COMPONENT_REGISTRY"] = saved

    def test_pattern_errors_and_weekly_code(self):
        re = quillon.create("quillon.RegEx")
        self.assertEqual(re.TestRegExp("ab", "xABy"), "1")
        with self.assertRaises(quillon.Error) as caught:
            re.TestRegExp("(ab", "ab")
        self.assertEqual(caught.exception.number, 5017)
        with self.assertRaises(quillon.Error) as caught:
            re.TestRegExp("(a+)+$", "a" * 30000 + "!")
        self.assertEqual(caught.exception.number, 5)

        codes = quillon.create("quillon.Codes")
        code = quillon.Ref(10)
        self.assertEqual(codes.modCode(code), "+")
        self.assertEqual(code.value, 43)
        self.assertEqual(len(codes.GetCodes()), 4)


if __name__ == "__main__":
    unittest.main()
