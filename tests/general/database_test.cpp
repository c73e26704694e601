/*
 * Runs the SQL helpers against SQLite test databases: lookups, writes, inserts that return their
 * identity, transactions and simulated statement faults. The helpers take their database from the
 * calling thread's session, which the fixture sets before each test, so a new thread has to set
 * its own. A ThreadTransaction hooks itself into that same session, and the helpers called while
 * it lives join it if they use the same database. The tests then read the tables back through
 * TestDatabase to see what was really stored. The last test needs no database and only renders SQL
 * as text.
 */
#include "general/database.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

// GoogleTest builds a new fixture, and with it a new TestDatabase, for each test, so the tests can
// expect exact row counts and identities that start at 1.
class DatabaseHelpers : public ::testing::Test {
 protected:
  // Puts the connection string of db_ into this thread's session, where helpers called without one
  // look for it.
  void SetUp() override { db_.Use(); }
  TestDatabase db_;
};

TEST_F(DatabaseHelpers, LookupValueReadsFirstValueAsTrimmedText) {
  db_.Exec(
      "INSERT INTO web_config (global_config, setting) VALUES ('a', '  padded  '), ('blank', '   '), ('null', NULL)");
  // A missing row, a NULL and a text that is blank after trimming all give the not-found value,
  // while a count of zero is the text "0" and so counts as found. Only the first column is read:
  // 2.5, 'ignored' gives "2.5".
  struct Case {
    const char16_t* sql;
    Parameters params;
    Variant expected;
  } cases[] = {
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"a")}, Variant(u"padded")},
      {u"SELECT count(*) FROM web_config WHERE global_config = ?", {Variant(u"none")}, Variant(u"0")},
      {u"SELECT count(*) FROM web_config", {}, Variant(u"3")},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"none")}, NotFound()},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"blank")}, NotFound()},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"null")}, NotFound()},
      {u"SELECT 2.5, 'ignored'", {}, Variant(u"2.5")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(LookupValue(c.sql, c.params).SameAs(c.expected)) << ToUtf8(c.sql);
  }
  // Converted without a test, a miss reads as False or 0, so a caller who has to tell it from a
  // stored 0 must ask IsNotFound first. LookupValueOrEmpty turns the same miss into an empty text.
  EXPECT_EQ(NotFound().ToText(), u"False");
  EXPECT_EQ(NotFound().ToLong(), 0);
  EXPECT_TRUE(LookupValueOrEmpty(u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"none")})
                  .SameAs(Variant(u"")));
}

TEST_F(DatabaseHelpers, DatesReadBackInTheRegionalFormat) {
  // Makes the day come first in date texts: 22/12/2026 has no reading with the month first.
  SetRegionalSettings("en-GB");
  ExecuteSql(u"INSERT INTO contact (organisation_ref, individual_ref, valid_from) VALUES (1, 1, ?)",
             {Variant(u"22/12/2026 09:30")});
  // The column holds the year-first form whatever the region; the regional order returns only when
  // the helper reads the value, with the seconds filled in.
  EXPECT_EQ(db_.Scalar("SELECT valid_from FROM contact"), "2026-12-22 09:30:00");
  EXPECT_EQ(LookupValue(u"SELECT valid_from FROM contact", {}).ToText(), u"22/12/2026 09:30:00");
  // A date text the server cannot read fails the write and stores nothing.
  Error e = ExpectError([] {
    ExecuteSql(u"INSERT INTO contact (organisation_ref, individual_ref, valid_to) VALUES (1, 2, ?)",
               {Variant(u"31/02/2026")});
  });
  EXPECT_NE(std::string(e.what()).find("Conversion failed"), std::string::npos);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM contact"), "1");
  // getdate() is the server's clock and compares with stored dates.
  ExecuteSql(u"INSERT INTO contact (organisation_ref, individual_ref, valid_from) VALUES (1, 3, '2999-01-01')", {});
  EXPECT_EQ(LookupValue(u"SELECT count(*) FROM contact WHERE valid_from < getdate()", {}).ToText(), u"1");
}

TEST_F(DatabaseHelpers, InsertReturningIdentityIsTheInsertsOwnIdentity) {
  // A trigger that inserts into another identity table must not disturb the result.
  db_.Exec(
      "CREATE TABLE audit (audit_ref INTEGER PRIMARY KEY AUTOINCREMENT, note varchar(20));"
      "INSERT INTO audit (note) VALUES ('a'), ('b'), ('c'), ('d'), ('e');"
      "CREATE TRIGGER location_audit AFTER INSERT ON location BEGIN INSERT INTO audit (note) VALUES ('new'); END;");
  // The audit table starts with five rows, so the trigger's own identities are 6 and 7 and cannot
  // be mistaken for the 1 and 2 expected of location. The maximum of 7 also proves that the
  // trigger ran for both inserts.
  Variant first = InsertReturningIdentity(u"INSERT INTO location (address1) VALUES (?)", {Variant(u"1 High St")});
  Variant second = InsertReturningIdentity(u"INSERT INTO location (address1) VALUES (?)", {Variant(u"2 High St")});
  EXPECT_EQ(first.ToLong(), 1);
  EXPECT_EQ(second.ToLong(), 2);
  EXPECT_EQ(db_.Scalar("SELECT max(audit_ref) FROM audit"), "7");

  // An insert that inserts nothing has no identity, even on the handle that just inserted.
  Variant none = InsertReturningIdentity(u"INSERT INTO location (address1) SELECT address1 FROM location WHERE 0", {});
  EXPECT_TRUE(IsNotFound(none));
  ExecuteSql(u"INSERT INTO location (address1) VALUES ('3 High St')", {});
  // Asked for in a call of its own, the identity is not found although the insert just before
  // succeeded. Code that needs it has to insert through InsertReturningIdentity.
  EXPECT_TRUE(IsNotFound(LookupValue(u"SELECT SCOPE_IDENTITY()", {})));
}

TEST_F(DatabaseHelpers, FailedInsertGivesNotFoundAndLeavesNothingOpen) {
  // Lets the pool open what it keeps before the count is taken, so that growth after the forty
  // failures below could only come from them.
  InsertReturningIdentity(u"INSERT INTO location (address1) VALUES ('warm up the pool')", {});
  const int handles = db::OpenHandleCount();
  for (int i = 0; i < 20; ++i) {
    // lookup_type_code is NOT NULL: a constraint failure inside the batch.
    Variant v = InsertReturningIdentity(u"INSERT INTO lookup_type (lookup_type_code) VALUES (?)", {Variant::Null()});
    EXPECT_TRUE(IsNotFound(v));
    EXPECT_TRUE(IsNotFound(InsertReturningIdentity(u"INSERT INTO no_such_table (x) VALUES (1)", {})));
  }
  EXPECT_EQ(db::OpenHandleCount(), handles);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM lookup_type"), "0");
}

TEST_F(DatabaseHelpers, FailuresTravelAsErrors) {
  Error bad_sql = ExpectError([] { ExecuteSql(u"UPDATE nowhere SET x = 1", {}); });
  EXPECT_EQ(bad_sql.source(), u"SQLite");
  EXPECT_NE(ToUtf8(bad_sql.description()).find("no such table"), std::string::npos);

  // From here on this thread has no database of its own. The two calls that rely on this come
  // before those that pass a string, because a passed string can stay behind as the thread's own.
  Session().ConnectionString.clear();
  Error empty = ExpectError([] { LookupValue(u"SELECT 1", {}); });
  EXPECT_NE(empty.number(), 0);
  // Opening fails for InsertReturningIdentity too: only failures after the open are swallowed.
  ExpectError([] { InsertReturningIdentity(u"INSERT INTO location (address1) VALUES ('x')", {}); });

  Error missing =
      ExpectError([] { LookupValue(u"SELECT 1", {}, u"Provider=SQLite;Data Source=/nonexistent/dir/members.db"); });
  EXPECT_NE(ToUtf8(missing.description()).find("/nonexistent/dir/members.db"), std::string::npos);
  // A string without a data source is refused as a bad argument, before there is a file to name in
  // the message.
  Error no_source = ExpectError([] { LookupValue(u"SELECT 1", {}, u"Provider=SQLite"); });
  EXPECT_EQ(no_source.number(), errors::kInvalidProcedureCall);

  // Two markers but one value. The connection string is passed because the session's was cleared
  // above.
  Error count =
      ExpectError([&] { LookupValue(u"SELECT ? + ?", {Variant(static_cast<int32_t>(1))}, db_.connection_string()); });
  EXPECT_EQ(count.number(), errors::kInvalidProcedureCall);
}

TEST_F(DatabaseHelpers, ConnectionStringArgumentBecomesTheThreadsOwn) {
  TestDatabase other;
  db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('which', 'first')");
  other.Exec("INSERT INTO web_config (global_config, setting) VALUES ('which', 'second')");
  const Text query = u"SELECT setting FROM web_config WHERE global_config = 'which'";
  EXPECT_EQ(LookupValue(query, {}).ToText(), u"first");
  EXPECT_EQ(LookupValue(query, {}, other.connection_string()).ToText(), u"second");
  EXPECT_EQ(CurrentConnectionString(), other.connection_string());
  // No string is passed here, yet the second database answers: the argument of the call before
  // outlives that call. A caller who wants the first database again has to set it back.
  EXPECT_EQ(LookupValue(query, {}).ToText(), u"second");
}

TEST_F(DatabaseHelpers, SessionStateIsPerThread) {
  Session().TextID = 7;
  Session().DebugMode = kTrue;
  Text seen_connection;
  // Starts at -1 so that the 0 expected below can only have come from the worker.
  int32_t seen_text_id = -1;
  std::thread worker([&] {
    seen_connection = Session().ConnectionString;
    seen_text_id = Session().TextID;
    Session().ConnectionString = u"Provider=SQLite;Data Source=elsewhere.db";
  });
  // The worker writes the two locals by reference, so they may be read only after the join.
  worker.join();
  EXPECT_TRUE(seen_connection.empty());
  EXPECT_EQ(seen_text_id, 0);
  EXPECT_EQ(Session().ConnectionString, db_.connection_string());
  EXPECT_EQ(Session().TextID, 7);
}

TEST_F(DatabaseHelpers, EightThreadsWritingAtOnceAllLand) {
  constexpr int kThreads = 8, kRows = 150;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own session, which starts without a connection string.
      db_.Use();
      for (int i = 0; i < kRows; ++i) {
        // An exception that left the thread's function would end the whole program, so it is
        // caught here and counted.
        try {
          Variant id = InsertReturningIdentity(u"INSERT INTO location (address1, town) VALUES (?, ?)",
                                               {Variant(DecimalText(i)), Variant(DecimalText(t))});
          if (IsNotFound(id)) ++failures;
          ExecuteSql(u"INSERT INTO web_text (web_text_area, web_text_label, text_id) VALUES (?, ?, 1)",
                     {Variant(u"t" + DecimalText(t)), Variant(DecimalText(i))});
        } catch (const Error& e) {
          ADD_FAILURE() << e.what();
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 8 threads with 150 rows each make 1200 rows per table; the distinct count shows that no two
  // inserts shared an identity.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location"), std::to_string(kThreads * kRows));
  EXPECT_EQ(db_.Scalar("SELECT count(DISTINCT location_ref) FROM location"), std::to_string(kThreads * kRows));
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM web_text"), std::to_string(kThreads * kRows));
}

TEST_F(DatabaseHelpers, ThreadTransactionRollsBackUnlessCommitted) {
  {
    ThreadTransaction tx;
    ExecuteSql(u"INSERT INTO location (address1) VALUES ('kept')", {});
    EXPECT_EQ(LookupValue(u"SELECT count(*) FROM location", {}).ToText(), u"1");  // joined: sees its own write
    tx.Commit();
  }
  try {
    // The failing UPDATE throws before Commit is reached, so the destructor rolls both inserts
    // back while the exception passes. The one made through InsertReturningIdentity goes too,
    // which shows that both helpers join the transaction.
    ThreadTransaction tx;
    ExecuteSql(u"INSERT INTO location (address1) VALUES ('dropped')", {});
    InsertReturningIdentity(u"INSERT INTO location (address1) VALUES ('dropped too')", {});
    ExecuteSql(u"UPDATE nowhere SET x = 1", {});
    tx.Commit();
  } catch (const Error&) {
  }
  EXPECT_EQ(db_.Scalar("SELECT group_concat(address1) FROM location"), "kept");
  // The session must not keep a pointer to a transaction that has been destroyed, or the next
  // statement would try to join it.
  EXPECT_EQ(Session().transaction, nullptr);
}

TEST_F(DatabaseHelpers, FailedInsertTellsItsCauseWhenAsked) {
  // Starts empty, so the checks below pass only if the call filled it in. The result is still
  // not-found; the last argument merely tells why.
  Error cause(0, u"");
  EXPECT_TRUE(IsNotFound(InsertReturningIdentity(u"INSERT INTO no_such_table (x) VALUES (1)", {}, Text(), &cause)));
  EXPECT_NE(ToUtf8(cause.description()).find("no_such_table"), std::string::npos);
  EXPECT_EQ(cause.source(), u"SQLite");
}

TEST_F(DatabaseHelpers, TheNthStatementFailsAndTheTransactionWithIt) {
  // Begin (1), the insert (2), the commit (3): each in turn is refused, and nothing stays.
  const Error fault(5, u"refused here", u"fault simulation");
  // With 1 the constructor throws, with 2 the insert, with 3 Commit, and each time the table must
  // stay empty.
  for (int64_t nth = 1; nth <= 3; ++nth) {
    db::ArmStatementFault(nth, fault);
    Error e = ExpectError([] {
      ThreadTransaction tx;
      ExecuteSql(u"INSERT INTO location (address1) VALUES ('dropped')", {});
      tx.Commit();
    });
    EXPECT_TRUE(db::StatementFaultRaised());
    // The count returned equals nth, so the rollback that follows the failure is not counted as a
    // statement.
    EXPECT_EQ(db::DisarmStatementFault(), nth);
    EXPECT_EQ(e.description(), u"refused here");
    EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location"), "0");
    EXPECT_EQ(Session().transaction, nullptr);
  }
  // Only the nth fails; without arming nothing is counted.
  db::ArmStatementFault(1, fault);
  EXPECT_THROW(ExecuteSql(u"INSERT INTO location (address1) VALUES ('a')", {}), Error);
  // The second statement since arming: it goes through and brings the count to 2.
  ExecuteSql(u"INSERT INTO location (address1) VALUES ('b')", {});
  EXPECT_EQ(db::DisarmStatementFault(), 2);
  ExecuteSql(u"INSERT INTO location (address1) VALUES ('c')", {});
  EXPECT_EQ(db::DisarmStatementFault(), 2);  // not counted once disarmed
  EXPECT_EQ(db_.Scalar("SELECT group_concat(address1) FROM location"), "b,c");
}

TEST_F(DatabaseHelpers, ATransactionOnAnotherDatabaseIsItsOwn) {
  TestDatabase other;
  ThreadTransaction outer;
  ExecuteSql(u"INSERT INTO location (address1) VALUES ('outer')", {});
  // The session's string decides where the next statements go, while outer stays open on its own
  // connection.
  Session().ConnectionString = other.connection_string();
  {
    ThreadTransaction inner;  // not joined to the outer one: it cannot see its connection
    ExecuteSql(u"INSERT INTO location (address1) VALUES ('inner')", {});
  }  // rolled back
  // Must be put back before the next insert, or that row would go to the other database.
  Session().ConnectionString = db_.connection_string();
  ExecuteSql(u"INSERT INTO location (address1) VALUES ('outer again')", {});  // the outer one is joined again
  outer.Commit();
  EXPECT_EQ(db_.Scalar("SELECT group_concat(address1) FROM location"), "outer,outer again");
  EXPECT_EQ(other.Scalar("SELECT count(*) FROM location"), "0");
}

TEST(RenderSql, FillsMarkersOutsideQuotes) {
  // The quoted question mark takes no value, so the third value, the NULL, goes to d and not to c.
  // Quotes inside a text are doubled and True is written as 1.
  Text sql =
      RenderSql(u"UPDATE t SET a = ?, b = ?, c = '?', d = ?, e = ? WHERE f = ?",
                {Variant(u"O'Neill"), Variant(static_cast<int32_t>(5)), Variant::Null(), Variant(kTrue), Variant(2.5)});
  EXPECT_EQ(sql, u"UPDATE t SET a = 'O''Neill', b = 5, c = '?', d = NULL, e = 1 WHERE f = 2.5");
}

}  // namespace
}  // namespace quillon
