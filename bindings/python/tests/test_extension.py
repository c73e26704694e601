"""The compiled call path under quillon.py: what it refuses, what it holds and lets
go, the texts of errors, calls on several threads, and how it is found."""

import gc
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import tracemalloc
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import quillon  # noqa: E402
import _quillon  # noqa: E402

CLI = os.environ.get("QUILLON_CLI")


class RawExtensionTest(unittest.TestCase):
    def test_wrong_arguments_are_refused(self):
        helper = quillon.create("quillon.Helper")
        member_id, _ = _quillon.member(helper, "returnSQLFriendlyString")
        cases = [
            (lambda: _quillon.invoke("helper", member_id, 1, ("x",)), TypeError),
            (lambda: _quillon.invoke(helper, "1", 1, ("x",)), TypeError),
            (lambda: _quillon.invoke(helper, member_id, 1.0, ("x",)), TypeError),
            (lambda: _quillon.invoke(helper, 2 ** 40, 1, ("x",)), OverflowError),
            (lambda: _quillon.invoke(helper, member_id, 1, ["x"]), TypeError),
            (lambda: _quillon.invoke(helper, member_id, 1), TypeError),
            (lambda: _quillon.create(5), TypeError),
            (lambda: _quillon.create("quillon.\udc00"), UnicodeEncodeError),
            (lambda: _quillon.member(helper, 5), TypeError),
            (lambda: _quillon.member(5, "x"), TypeError),
            (lambda: _quillon.prog_id(None), TypeError),
            (lambda: _quillon.set_locale(None), TypeError),
            (lambda: _quillon.setup(1, 2, 3, 4, 5, 6), TypeError),
            (lambda: _quillon.Member("x", 1), TypeError),
            (lambda: _quillon.Member(member_id, 1, "not an object"), TypeError),
            (lambda: _quillon.Member(member_id, 1)(), TypeError),
            (lambda: _quillon.Member(member_id, 1)("not an object", "x"), TypeError),
            (lambda: _quillon.Property(), TypeError),
            (lambda: helper.returnSQLFriendlyString(text="x"), TypeError),
            (lambda: helper.returnSQLFriendlyString(object()), TypeError),
            (lambda: helper.returnSQLFriendlyString(quillon.Ref(quillon.Ref("x"))), TypeError),
            (lambda: helper.returnSQLFriendlyString(2 ** 1100), OverflowError),
        ]
        for i, (call, error) in enumerate(cases):
            with self.assertRaises(error, msg="case %d" % i):
                call()
        with self.assertRaisesRegex(TypeError, "^quillon cannot pass a value of type object$"):
            helper.returnSQLFriendlyString(object())
        # The library's own refusals: an unknown kind, an identifier of no member, no object.
        for call, number in [(lambda: _quillon.invoke(helper, member_id, 99, ("x",)), 5),
                             (lambda: _quillon.invoke(helper, 999999, 1, ("x",)), 438),
                             (lambda: _quillon.invoke(_quillon.Handle(), member_id, 1, ("x",)), 91),
                             (lambda: quillon.Object().anything, 91)]:
            with self.assertRaises(quillon.Error) as caught:
                call()
            self.assertEqual(caught.exception.number, number)
        # After all that the module still works.
        self.assertEqual(_quillon.invoke(helper, member_id, 1, ("a'b",)), "a''b")

    def test_members_called_bound_and_unbound(self):
        helper = quillon.create("quillon.Helper")
        member_id, kinds = _quillon.member(helper, "returnSQLFriendlyString")
        self.assertEqual(kinds, 1)
        unbound = _quillon.Member(member_id, 1)
        self.assertEqual(unbound(helper, "'"), "''")
        self.assertEqual(unbound.__get__(helper)("'"), "''")
        bound = helper.returnSQLFriendlyString
        self.assertEqual([bound("'%d" % i) for i in range(3)], ["''0", "''1", "''2"])
        self.assertEqual(type(helper).returnSQLFriendlyString(helper, "'"), "''")

    def test_many_arguments(self):
        # Past the arguments kept on the C stack: the library refuses the count, and
        # every Ref still holds its value afterwards.
        d = quillon.create("CaprockDCT.Dictionary")
        for count in (17, 100000):
            refs = [quillon.Ref("v%d" % i) for i in range(count)]
            with self.assertRaises(quillon.Error) as caught:
                d.Add(*refs)
            self.assertEqual(caught.exception.number, 450)
            self.assertEqual([r.value for r in refs[:3] + refs[-2:]], ["v0", "v1", "v2"] + ["v%d" % (count - 2),
                                                                                               "v%d" % (count - 1)])


class ReferencesTest(unittest.TestCase):
    def test_no_reference_is_kept_or_lost(self):
        d = quillon.create("CaprockDCT.Dictionary")
        other = quillon.create("CaprockDCT.Dictionary")
        text = "".join(["k", "ey"])  # a text of its own, not shared with the code's constants
        ref = quillon.Ref("".join(["v", "alue"]))
        holder = quillon.Ref(other)
        addr = quillon.create("quillon.address")
        d.Add(text, ref)
        watched = (text, ref, other, holder, d)
        before = [sys.getrefcount(o) for o in watched]
        for _ in range(2000):
            d.Exists(text)
            d.Item(text)
            d.Exists(ref)
            addr.appDictShowText(holder)  # a Ref holding an object the member leaves alone
            with self.assertRaises(quillon.Error):
                d.Add(text, ref)  # a key already there: the failing path
        self.assertIs(holder.value, other)
        self.assertEqual([sys.getrefcount(o) for o in watched], before)

    def test_memory_stays_flat_over_many_calls(self):
        helper = quillon.create("quillon.Helper")
        d = quillon.create("CaprockDCT.Dictionary")
        d.Add("object", quillon.create("CaprockDCT.Dictionary"))
        ref = quillon.Ref("x'y")

        def calls(n):
            for i in range(n):
                helper.returnSQLFriendlyString(ref)
                helper.returnSQLFriendlyString("\U0001F600'\ud800")
                d.Item("object").Count  # an object handed back, wrapped and let go
                d.Count
                try:
                    helper.returnSQLFriendlyString()
                except quillon.Error:
                    pass

        calls(200)  # classes, members and caches made once
        gc.collect()
        tracemalloc.start()
        try:
            calls(100)
            gc.collect()
            first = tracemalloc.get_traced_memory()[0]
            calls(5000)
            gc.collect()
            grown = tracemalloc.get_traced_memory()[0] - first
        finally:
            tracemalloc.stop()
        self.assertLess(grown, 16 * 1024, "Python memory grew by %d bytes over 5000 rounds" % grown)

    def test_a_ref_holding_an_object(self):
        d = quillon.create("CaprockDCT.Dictionary")
        inner = quillon.create("CaprockDCT.Dictionary")
        inner.Add("a", 1)
        holder = quillon.Ref(inner)
        d.Add("inner", holder)
        self.assertIs(holder.value, inner)  # still the caller's own object
        got = quillon.Ref(quillon.Empty)
        got.value = d.Item("inner")
        self.assertEqual((type(got.value).__name__, got.value.Count), ("Dictionary", 1))
        # A member that fails on the object it was given leaves the Ref as it was.
        encoder = quillon.create("quillon.Encoder")
        key = quillon.Ref(inner)
        with self.assertRaises(quillon.Error) as caught:
            encoder.fEncrypt("text", key)
        self.assertEqual(caught.exception.number, 13)
        self.assertIs(key.value, inner)


class ErrorTextsTest(unittest.TestCase):
    def test_errors_carry_their_texts(self):
        helper = quillon.create("quillon.Helper")
        cases = [
            (lambda: quillon.create("quillon.N\u00f6pe"), 429, "ActiveX component can't create object: quillon.N\u00f6pe"),
            (lambda: helper.invoke("N\u00f6pe\u4e2d"), 438, "Object doesn't support this property or method: N\u00f6pe\u4e2d"),
            (lambda: helper.returnSQLFriendlyString(), 449, "Argument not optional"),
            (lambda: quillon.create("quillon.Encoder").fMakeStr("ZZ", "k"), 13, "Type mismatch"),
        ]
        for call, number, description in cases:
            with self.assertRaises(quillon.Error) as caught:
                call()
            e = caught.exception
            self.assertEqual((e.number, e.description, e.source), (number, description, "quillon"))
            self.assertEqual(str(e), "%d: %s" % (number, description))


class ThreadsTest(unittest.TestCase):
    def test_calls_on_several_threads(self):
        errors = []
        start = threading.Barrier(6)

        def work(n):
            try:
                helper = quillon.create("quillon.Helper")
                d = quillon.create("CaprockDCT.Dictionary")
                ref = quillon.Ref("'%d" % n)
                start.wait()
                for i in range(300):
                    text = "\u00e9'%d\U0001F600%d" % (n, i)
                    if helper.returnSQLFriendlyString(text) != text.replace("'", "''"):
                        errors.append((n, i))
                    if helper.returnSQLFriendlyString(ref) != "''%d" % n or ref.value != "'%d" % n:
                        errors.append((n, i, "ref"))
                    d.Add(str(i), d)
                    if d.Item(str(i)).Count != i + 1:
                        errors.append((n, i, "object"))
            except Exception as e:  # pragma: no cover - reported below
                errors.append(e)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])

    @unittest.skipUnless(CLI, "QUILLON_CLI not set")
    def test_a_call_waiting_in_the_library_lets_other_threads_run(self):
        # A writer waits inside the library for the database lock this thread holds;
        # only if the call let go of the interpreter can this thread go on and commit.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "members.db")
            subprocess.run([CLI, "init-db", path], check=True, capture_output=True)
            blocker = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
            try:
                blocker.execute("BEGIN IMMEDIATE")
                ready, stored = threading.Event(), []

                def write():
                    addr = quillon.create("quillon.address")
                    addr.SysDebug(False)
                    ready.set()
                    stored.append(addr.AddIndividual("Dr", "Ada", "Byron", "F", "", "", 1, "", "", "N", "N", 1, "",
                                                     "Provider=SQLite;Data Source=" + path, ""))

                writer = threading.Thread(target=write)
                writer.start()
                ready.wait()
                time.sleep(0.3)  # the writer is in the library, waiting for the lock
                blocker.execute("COMMIT")
                writer.join()
            finally:
                blocker.close()
            self.assertEqual(len(stored), 1)
            self.assertGreater(stored[0], 0)


class FindingTest(unittest.TestCase):
    def run_quillon(self, folder, library):
        env = dict(os.environ, PYTHONPATH="")
        env.pop("QUILLON_LIBRARY", None)
        if library:
            env["QUILLON_LIBRARY"] = library
        return subprocess.run([sys.executable, "-c", "import quillon; print(quillon.version())"], cwd=folder,
                              env=env, capture_output=True, text=True)

    def test_a_missing_or_foreign_extension_is_a_clear_import_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            alone, beside = os.path.join(tmp, "alone"), os.path.join(tmp, "beside")
            for folder in (alone, beside):
                os.mkdir(folder)
                shutil.copy(quillon.__file__, folder)
            missing = self.run_quillon(alone, None)
            self.assertNotEqual(missing.returncode, 0)
            self.assertIn("ImportError: quillon's extension _quillon.abi3.so was not found", missing.stderr)
            self.assertIn("cmake --build build", missing.stderr)
            # An extension beside quillon.py, with its library beside it too.
            library = _quillon.library()
            shutil.copy(_quillon.__file__, beside)
            shutil.copy(library, os.path.join(beside, os.path.basename(library)))
            found = self.run_quillon(beside, None)
            self.assertEqual((found.returncode, found.stdout.strip()), (0, quillon.version()), found.stderr)
            # That extension uses its own library, not the copy QUILLON_LIBRARY names.
            other = os.path.join(alone, "libquillon.so")
            shutil.copy(library, other)
            foreign = self.run_quillon(beside, other)
            self.assertNotEqual(foreign.returncode, 0)
            self.assertIn("not the QUILLON_LIBRARY " + other, foreign.stderr)


if __name__ == "__main__":
    unittest.main()
