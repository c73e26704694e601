"""A call through the Python module beside the pure-Python function doing the same work.

    python3 bench/python_call_bench.py [--number N] [--repeat R]

Run from the repository root after a build: the module finds its extension
build/_quillon.abi3.so and the libquillon.so beside it (or the extension beside the
library QUILLON_LIBRARY names). Each case reports microseconds per call for
the module and for the pure-Python equivalent on the same inputs (best of R runs of N
calls), and the difference: what crossing into the library costs (for md5 it also holds
the library's own digest beside hashlib's OpenSSL one, which quillon_bench's
BM_CallPathMd5ById and BM_CallPathOpenSslMd5 measure alone). The target is a call no
more than 5 us above its pure-Python equivalent.
"""

import argparse
import hashlib
import os
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bindings", "python"))
import quillon  # noqa: E402


def sql_friendly(text):
    return text.replace("'", "''")


def md5_hex(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def sql_friendly_ref(ref):
    return ref.value.replace("'", "''")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--number", type=int, default=20000, help="calls per run")
    parser.add_argument("--repeat", type=int, default=5, help="runs; the best is reported")
    options = parser.parse_args()

    helper = quillon.create("quillon.Helper")
    md5 = quillon.create("quillon.cMD5")
    dictionary = quillon.create("CaprockDCT.Dictionary")
    dictionary.Add("key", "value")
    tiny = "O'Brien's"
    big = "".join(chr(32 + (i * 7) % 95) for i in range(64 * 1024))
    ref = quillon.Ref(tiny)

    cases = [
        ("returnSQLFriendlyString (9 characters)", lambda: helper.returnSQLFriendlyString(tiny),
         lambda: sql_friendly(tiny), 1),
        ("the same with a Ref argument", lambda: helper.returnSQLFriendlyString(ref), lambda: sql_friendly_ref(ref), 1),
        ("Dictionary.Count (property get)", lambda: dictionary.Count, lambda: len({"key": "value"}), 1),
        ("md5 of 64 KiB", lambda: md5.md5(big), lambda: md5_hex(big), 50),
    ]
    print("%-42s %12s %12s %12s" % ("case", "module us", "python us", "difference"))
    for name, through_module, pure, divisor in cases:
        if through_module() != pure():
            raise SystemExit("%s: the module and the pure-Python function disagree" % name)
        number = max(1, options.number // divisor)
        module_us = min(timeit.repeat(through_module, number=number, repeat=options.repeat)) / number * 1e6
        pure_us = min(timeit.repeat(pure, number=number, repeat=options.repeat)) / number * 1e6
        print("%-42s %12.2f %12.2f %+12.2f" % (name, module_us, pure_us, module_us - pure_us))
    print("(%d cores)" % (os.cpu_count() or 0))


if __name__ == "__main__":
    main()
