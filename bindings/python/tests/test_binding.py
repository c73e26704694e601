"""The Python binding: creating objects, arguments both ways, errors, threads."""

import datetime
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import quillon  # noqa: E402


class BindingTest(unittest.TestCase):
    def test_methods_and_texts(self):
        helper = quillon.create("quillon.Helper")
        self.assertEqual(helper.returnSQLFriendlyString("it's"), "it''s")
        self.assertEqual(helper.RETURNDISPLAYFRIENDLYSTRINGFROMSQL("a'''b"), "a''b")
        self.assertEqual(helper.returnSQLFriendlyString("\u20ac\u4e2d\U0001F600'"), "\u20ac\u4e2d\U0001F600''")
        self.assertEqual(helper.prog_id, "quillon.Helper")

    def test_errors_carry_number_description_source(self):
        with self.assertRaises(quillon.Error) as caught:
            quillon.create("quillon.NoSuchClass")
        self.assertEqual(caught.exception.number, 429)
        helper = quillon.create("quillon.Helper")
        with self.assertRaises(quillon.Error) as caught:
            helper.invoke("NoSuchMember")
        self.assertEqual(caught.exception.number, 438)
        self.assertEqual(caught.exception.source, "quillon")
        with self.assertRaises(AttributeError):
            helper.NoSuchMember
        with self.assertRaises(quillon.Error) as caught:
            helper.returnSQLFriendlyString()
        self.assertEqual(caught.exception.number, 449)
        with self.assertRaises(quillon.Error) as caught:
            helper.returnSQLFriendlyString(None)
        self.assertEqual(caught.exception.number, 94)

    def test_dictionary_values_of_every_kind(self):
        d = quillon.create("CaprockDCT.Dictionary")
        when = datetime.datetime(2026, 12, 22, 14, 30)
        values = {"text": "x", "long": 70000, "double": 2.5, "true": True, "false": False, "null": None,
                  "empty": quillon.Empty, "date": when}
        for key, value in values.items():
            d.Add(key, value)
        self.assertEqual(d.Count, len(values))
        for key, value in values.items():
            self.assertEqual(d.Item(key), value, key)
        self.assertEqual(d["long"], 70000)
        self.assertTrue(d.Exists("null"))
        self.assertFalse(d.Exists("NULL"))  # keys compare exactly
        d["text"] = "y"
        self.assertEqual(d["text"], "y")
        with self.assertRaises(quillon.Error) as caught:
            d.Add("text", 1)
        self.assertEqual(caught.exception.number, 457)

    def test_ref_receives_what_the_member_wrote(self):
        # Any argument may be a Ref; an argument the member leaves alone keeps its value.
        helper = quillon.create("quillon.Helper")
        ref = quillon.Ref("O'Neill")
        self.assertEqual(helper.returnSQLFriendlyString(ref), "O''Neill")
        self.assertEqual(ref.value, "O'Neill")  # by value: not written back

    def test_texts_cross_whole(self):
        # U+0000, characters outside the BMP and lone surrogates survive both ways.
        md5 = quillon.create("quillon.cMD5")
        self.assertEqual(md5.md5("a\0b"), hashlib.md5(b"a\x00b").hexdigest())
        helper = quillon.create("quillon.Helper")
        for text in ("a\0b'", "\U0001F600'\ud800", "\udc00x\0"):
            self.assertEqual(helper.returnSQLFriendlyString(text), text.replace("'", "''"), repr(text))
        encoder = quillon.create("quillon.Encoder")
        self.assertEqual(encoder.fDecrypt(encoder.fEncrypt("a\0b", "key"), "key"), "a\0b")

    def test_ref_written_before_a_failure_is_handed_back(self):
        # The key is lengthened as the decoding goes; then a pair that is not
        # hexadecimal fails the call, and the lengthened key is still handed back.
        encoder = quillon.create("quillon.Encoder")
        key = quillon.Ref("k")
        with self.assertRaises(quillon.Error) as caught:
            encoder.fMakeStr("6C6C6C6CZZ", key)
        self.assertEqual(caught.exception.number, 13)
        self.assertEqual(key.value, "kkkk")

    def test_members_resolve_per_class(self):
        # A member resolved on one object serves every object of its class, in any
        # spelling, and never another class's objects.
        first, second = quillon.create("CaprockDCT.Dictionary"), quillon.create("CaprockDCT.Dictionary")
        first.Add("a", 1)
        self.assertEqual((first.Count, second.COUNT, second.count), (1, 0, 0))
        helper = quillon.create("quillon.Helper")
        with self.assertRaises(AttributeError):
            helper.Count
        # Null and Empty cross both ways, by reference too.
        second.Add("null", quillon.Ref(None))
        second.Add("empty", quillon.Empty)
        empty, null = quillon.Ref(quillon.Empty), quillon.Ref(None)
        self.assertIsNone(second.Item("null"))
        self.assertIs(second.Item("empty"), quillon.Empty)
        self.assertTrue(second.Exists(quillon.Ref("null")))
        second.Add("empty2", empty)
        second.Add("null2", null)
        self.assertIs(empty.value, quillon.Empty)
        self.assertIsNone(null.value)
        # An object passed by reference and left alone is still the caller's object.
        holder = quillon.Ref(first)
        second.Add("dict", holder)
        self.assertIs(holder.value, first)
        self.assertEqual(second.Item("dict").Count, 1)

    def test_objects_on_many_threads(self):
        errors = []

        def work():
            try:
                h = quillon.create("quillon.Helper")
                for i in range(200):
                    if h.returnSQLFriendlyString("'%d" % i) != "''%d" % i:
                        errors.append(i)
            except Exception as e:  # pragma: no cover - reported below
                errors.append(e)

        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


class CommandTest(unittest.TestCase):
    def test_init_db_and_call(self):
        cli = os.environ.get("QUILLON_CLI")
        if not cli:
            self.skipTest("QUILLON_CLI not set")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "members.db")
            subprocess.run([cli, "init-db", path], check=True, capture_output=True)
            out = subprocess.run([cli, "call", "quillon.Helper", "returnSQLFriendlyString", "it's"],
                                 capture_output=True, text=True)
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            self.assertIn("\"it''s\"", out.stdout)
            bad = subprocess.run([cli, "call", "quillon.Helper", "nothing"], capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1)
            self.assertIn("\"number\": 438", bad.stdout)
            # A failure shows the arguments as the member left them.
            failed = subprocess.run([cli, "call", "quillon.Encoder", "fMakeStr", "6C6C6C6CZZ", "k"],
                                    capture_output=True, text=True)
            self.assertEqual(failed.returncode, 1)
            shown = json.loads(failed.stdout)
            self.assertEqual(shown["error"]["number"], 13)
            self.assertEqual(shown["args"], ["6C6C6C6CZZ", "kkkk"])



class DefaultAndEnumerationMembers(unittest.TestCase):
    """obj[key] calls the class's default member and a loop walks its enumeration member,
    as a script would; classes without them say so."""

    def test_a_report_is_indexed_and_walked(self):
        cli = os.environ.get("QUILLON_CLI")
        if not cli:
            self.skipTest("QUILLON_CLI not set")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "members.db")
            subprocess.run([cli, "init-db", path], check=True, capture_output=True)
            report = quillon.create("quillon.Report")
            report.LoadReport(1, "", "Provider=SQLite;Data Source=" + path)
            names = [page.PageName for page in report]
            self.assertEqual(names, ["Yorkshire members", "Long-standing members"])
            self.assertEqual(report[1].PageName, "Yorkshire members")  # by position
            self.assertEqual(report[2].ReportPageInstanceRef, 2)
            self.assertEqual([p.PageName for p in report], names)  # each loop starts afresh
            # The parameter set's default member is Item; it has no enumeration member.
            parameters = report[1].ParameterSet
            self.assertEqual(parameters[1].ParameterName, parameters.Item(1).ParameterName)
            with self.assertRaises(TypeError):
                iter(parameters).__next__()

    def test_classes_without_them(self):
        helper = quillon.create("quillon.Helper")
        with self.assertRaises(TypeError):
            helper[1]
        with self.assertRaises(TypeError):
            list(helper)
        d = quillon.create("CaprockDCT.Dictionary")
        d["a"] = 1
        self.assertEqual(d["a"], 1)


if __name__ == "__main__":
    unittest.main()
