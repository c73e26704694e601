"""A short scripted visit through the host binding: the calls a page makes, on the
embedded demo database."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bindings", "python"))
import quillon  # noqa: E402

database = sys.argv[1] if len(sys.argv) > 1 else "demo/members.db"
connection = "Provider=SQLite;Data Source=" + database

print("quillon", quillon.version(), "on", database)
helper = quillon.create("quillon.Helper")
print("returnSQLFriendlyString(\"O'Brien\") ->", helper.returnSQLFriendlyString("O'Brien"))

# The address object: session values for this thread, then a write the database answers.
addr = quillon.create("quillon.address")
addr.Connection(connection)
addr.SysDebug(True)
print("ChangeLocationOwner(3, contact link 1) ->", addr.ChangeLocationOwner(3, 1, "Contact"))
print("  LastSql:", addr.LastSql)
print("ChangeLocationOwner(3, organisation link 1) ->", addr.ChangeLocationOwner(3, 1, "Organisation"))
print("  LastSql:", addr.LastSql)
print("ChangeLocationOwner(3, individual link 99) ->", addr.ChangeLocationOwner(3, 99, "Individual"),
      "(no such link of location 3: nothing changed)")
