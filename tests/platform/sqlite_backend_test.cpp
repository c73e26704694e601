#include "platform/db/sqlite_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/server_dates.h"
#include "platform/db/sqlite_collation.h"
#include "platform/db/sqlite_functions.h"
#include "support/test_database.h"

namespace quillon::db {
namespace {

using testing::Backend;
using testing::ExpectError;
using testing::TestDatabase;

class SqliteBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    QUILLON_SQLITE_ONLY("the embedded backend's own handling of its files and statements");
    SetRegionalSettings("en-GB");
    db_.Use();
  }
  std::unique_ptr<Connection> Connect() const { return Open(db_.connection_string()); }

  // Every row of a result, each value as its text ("NULL" for Null).
  static std::vector<std::vector<std::string>> Read(Cursor& cursor) {
    std::vector<std::vector<std::string>> rows;
    while (cursor.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < cursor.ColumnCount(); ++i) {
        Variant v = cursor.Value(i);
        row.push_back(v.IsNull() ? "NULL" : ToUtf8(v.ToText()));
      }
      rows.push_back(row);
    }
    return rows;
  }

  TestDatabase db_{Backend::kSqlite};
};

// A datetime column receives what the server would store: a text is read as a date as
// it was given, never first turned into a number by the column's numeric affinity; a
// number is a day count from 1 January 1900.
TEST_F(SqliteBackend, DateColumnsReadTextsAsTheTextsTheyWere) {
  struct Case {
    Variant given;
    const char* stored;  // nullptr: the write fails and stores nothing
  } cases[] = {
      {Variant(u"1985"), "1985-01-01 00:00:00"},
      {Variant(u"20251231"), "2025-12-31 00:00:00"},
      {Variant(u"251231"), "2025-12-31 00:00:00"},
      {Variant(u"20251231 10:30"), "2025-12-31 10:30:00"},
      {Variant(u"12.5.2025"), "2025-05-12 00:00:00"},
      {Variant(u"31/12/2025"), "2025-12-31 00:00:00"},
      {Variant(u"2025-12-31T08:15:00"), "2025-12-31 08:15:00"},
      {Variant(u""), "1900-01-01 00:00:00"},
      {Variant(45000.5), "2023-03-17 12:00:00"},
      {Variant(static_cast<int32_t>(0)), "1900-01-01 00:00:00"},
      {Variant(u"45000"), nullptr},
      {Variant(u"12.5x"), nullptr},
      {Variant(u"1e19"), nullptr},
      {Variant(1e300), nullptr},
      {Variant(-1e300), nullptr},
  };
  auto c = Connect();
  int32_t ref = 0;
  for (const auto& k : cases) {
    ++ref;
    const std::string label = ToUtf8(k.given.ToText());
    auto insert = [&] {
      c->Execute(u"INSERT INTO contact (organisation_ref, individual_ref, valid_from) VALUES (1, ?, ?)",
                 {Variant(ref), k.given});
    };
    if (k.stored == nullptr) {
      ExpectError(insert);
      EXPECT_EQ(db_.Scalar("SELECT count(*) FROM contact WHERE individual_ref = " + std::to_string(ref)), "0") << label;
      continue;
    }
    insert();
    EXPECT_EQ(db_.Scalar("SELECT valid_from FROM contact WHERE individual_ref = " + std::to_string(ref)), k.stored)
        << label;
    // An update of the same column reads its value the same way.
    c->Execute(u"UPDATE contact SET valid_to = ?, valid_from = valid_from WHERE individual_ref = ?",
               {k.given, Variant(ref)});
    EXPECT_EQ(db_.Scalar("SELECT valid_to FROM contact WHERE individual_ref = " + std::to_string(ref)), k.stored)
        << label;
  }
  // The server's messages, which quote nothing of the value.
  Error e = ExpectError([&] {
    c->Execute(u"INSERT INTO contact (organisation_ref, individual_ref, valid_to) VALUES (1, 99, ?)", {Variant(u"x")});
  });
  EXPECT_EQ(e.description(), u"Conversion failed when converting date and/or time from character string.");
  e = ExpectError([&] {
    c->Execute(u"INSERT INTO contact (organisation_ref, individual_ref, valid_to) VALUES (1, 99, ?)", {Variant(1e300)});
  });
  EXPECT_EQ(e.description(), u"Arithmetic overflow error converting expression to data type datetime.");
}

TEST_F(SqliteBackend, DateTriggersCoverWhatTheTranslationDoesNotReach) {
  auto c = Connect();
  // INSERT ... SELECT is not rewritten: the trigger still reads the regional text.
  c->Execute(u"INSERT INTO contact (organisation_ref, individual_ref, valid_from) SELECT 1, 7, ?",
             {Variant(u"05/03/2026 14:00")});
  EXPECT_EQ(db_.Scalar("SELECT valid_from FROM contact WHERE individual_ref = 7"), "2026-03-05 14:00:00");
  // Dates read back as dates, in the regional format.
  auto rows = c->Execute(u"SELECT valid_from FROM contact WHERE individual_ref = 7", {});
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Value(0).type(), VarType::Date);
  EXPECT_EQ(rows->Value(0).ToText(), u"05/03/2026 14:00:00");
}

// A view with a date column gets no trigger (SQLite has none after an insert on a
// view): before, creating it failed, and with it every connection to the database.
TEST_F(SqliteBackend, AViewWithADateColumnLeavesConnectionsWorking) {
  db_.Exec("CREATE VIEW recent AS SELECT individual_ref, valid_from FROM contact");
  ClearPools();
  auto c = Connect();
  c->Execute(u"INSERT INTO contact (organisation_ref, individual_ref, valid_from) VALUES (1, 5, ?)",
             {Variant(u"1985")});
  EXPECT_EQ(Read(*c->Execute(u"SELECT valid_from FROM recent", {})),
            (std::vector<std::vector<std::string>>{{"01/01/1985"}}));
}

TEST_F(SqliteBackend, ServerDateTextsTable) {
  struct Case {
    const char* text;
    const char* iso;  // nullptr: not a date
  } cases[] = {
      {"2025-12-31", "2025-12-31 00:00:00"},
      {"  2025-12-31 23:59:59.5 ", "2025-12-31 23:59:59.500"},
      {"19991231", "1999-12-31 00:00:00"},
      {"491231", "2049-12-31 00:00:00"},
      {"501231", "1950-12-31 00:00:00"},
      {"0099", nullptr},
      {"20251332", nullptr},
      {"2025123", nullptr},
      {"20251231 25:00", nullptr},
      {"1 March 2026", "2026-03-01 00:00:00"},
      {"99999", nullptr},
  };
  for (const auto& c : cases) {
    auto d = ReadServerDateText(c.text);
    if (c.iso == nullptr) {
      EXPECT_FALSE(d.has_value()) << c.text;
    } else {
      ASSERT_TRUE(d.has_value()) << c.text;
      EXPECT_EQ(IsoDateText(*d), c.iso) << c.text;
    }
  }
}

// Every step of the schema view's filling is checked: a full in-memory schema database
// fails the query that needed the view instead of answering from half a view.
TEST_F(SqliteBackend, SchemaViewFailuresAreReported) {
  const char16_t* postcode =
      u"SELECT data_type, character_maximum_length, is_nullable FROM information_schema.columns "
      u"WHERE table_name = 'LOCATION' AND column_name = 'postcode'";
  auto c = Connect();
  // No room in the schema database for the view once the schema grows: the query that
  // needs the view fails instead of answering from part of it.
  c->Execute(u"PRAGMA information_schema.max_page_count = 1", {});
  std::string wide = "CREATE TABLE wide (c0 int";
  for (int i = 1; i < 300; ++i) wide += ", c" + std::to_string(i) + " varchar(20)";
  db_.Exec(wide + ")");
  Error e = ExpectError([&] { c->Execute(postcode, {}); });
  EXPECT_EQ(e.number(), SQLITE_FULL);
  EXPECT_EQ(e.source(), u"SQLite");
  // With room again, the view is filled whole on the next query.
  c->Execute(u"PRAGMA \"information_schema\".max_page_count = 100000", {});  // quoted: no refill before it
  EXPECT_EQ(Read(*c->Execute(postcode, {})), (std::vector<std::vector<std::string>>{{"varchar", "15", "YES"}}));
}

// The view filled inside a transaction that is rolled back is filled again afterwards.
TEST_F(SqliteBackend, SchemaViewSurvivesARolledBackTransaction) {
  const char16_t* count = u"SELECT count(*) FROM information_schema.columns WHERE table_name = 'location'";
  auto c = Connect();
  c->BeginTransaction();
  auto rows = c->Execute(count, {});
  ASSERT_TRUE(rows->Next());
  const Variant inside = rows->Value(0);
  rows.reset();
  c->Rollback();
  rows = c->Execute(count, {});
  ASSERT_TRUE(rows->Next());
  EXPECT_GT(inside.ToLong(), 0);
  EXPECT_TRUE(rows->Value(0).SameAs(inside));
}

TEST_F(SqliteBackend, BatchesHandBackTheirFirstResultAndFreeEveryStatement) {
  ClearPools();
  const int handles = OpenHandleCount();
  {
    auto c = Connect();
    // The first result set is read into memory when later statements follow.
    auto rows = c->Execute(u"SELECT 1 AS a UNION ALL SELECT 2\r\nSELECT 3 AS b", {});
    EXPECT_EQ(rows->ColumnName(0), u"a");
    EXPECT_EQ(Read(*rows), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    EXPECT_FALSE(rows->Next());
    EXPECT_EQ(ExpectError([&] { rows->Value(0); }).number(), errors::kNoCurrentRecord);
    EXPECT_EQ(ExpectError([&] { rows->ColumnName(5); }).number(), errors::kSubscriptOutOfRange);

    // A failing statement in the middle of a batch fails the call; the batch runs again.
    db_.Exec("CREATE TABLE once (v int UNIQUE)");
    const char16_t* batch = u"INSERT INTO once (v) VALUES (?)\r\nSELECT count(*) FROM once";
    EXPECT_EQ(Read(*c->Execute(batch, {Variant(static_cast<int32_t>(1))})),
              (std::vector<std::vector<std::string>>{{"1"}}));
    Error e = ExpectError([&] { c->Execute(batch, {Variant(static_cast<int32_t>(1))}); });
    EXPECT_EQ(e.number(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(Read(*c->Execute(batch, {Variant(static_cast<int32_t>(2))})),
              (std::vector<std::vector<std::string>>{{"2"}}));

    // Two cursors of the same statement at once read independently.
    auto first = c->Execute(u"SELECT v FROM once ORDER BY v", {});
    auto second = c->Execute(u"SELECT v FROM once ORDER BY v", {});
    ASSERT_TRUE(first->Next());
    EXPECT_EQ(Read(*second), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
    EXPECT_EQ(first->Value(0).ToLong(), 1);

    EXPECT_EQ(ExpectError([&] { c->Execute(u"SELECT ?", {}); }).number(), errors::kInvalidProcedureCall);
    EXPECT_EQ(ExpectError([&] { c->Execute(u"SELECT * FROM missing", {}); }).source(), u"SQLite");
  }
  // Every cursor released: every handle went back to the pool, and leaves with it.
  ClearPools();
  EXPECT_EQ(OpenHandleCount(), handles);
}

TEST_F(SqliteBackend, ValuesBindAndReadByDeclaredType) {
  db_.Exec("CREATE TABLE typed (b bit, t tinyint, s smallint, i int, d datetime, f float, v varchar(20))");
  auto c = Connect();
  c->Execute(u"INSERT INTO typed VALUES (?, ?, ?, ?, ?, ?, ?)",
             {Variant(kTrue), Variant(static_cast<uint8_t>(200)), Variant(static_cast<int16_t>(-5)),
              Variant(static_cast<int32_t>(70000)), Variant(*MakeDate({2026, 1, 2, 3, 4, 5})), Variant(2.5),
              Variant(u"caf\u00e9 \U0001F600")});
  auto rows = c->Execute(u"SELECT b, t, s, i, d, f, v FROM typed", {});
  ASSERT_TRUE(rows->Next());
  const VarType types[] = {VarType::Boolean, VarType::Byte,   VarType::Integer, VarType::Long,
                           VarType::Date,    VarType::Double, VarType::String};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(rows->Value(i).type(), types[i]) << i;
  EXPECT_EQ(rows->Value(6).text(), u"caf\u00e9 \U0001F600");
  EXPECT_EQ(rows->Value(4).ToText(), u"02/01/2026 03:04:05");
  EXPECT_EQ(ExpectError([&] { c->Execute(u"SELECT ?", {Variant(ObjectRef())}); }).number(), errors::kTypeMismatch);
}

// Reading into one buffer gives each row's text as its value would, whatever the
// buffer held before: a long text, then a short one, a number, a date and a NULL.
TEST_F(SqliteBackend, TextsReadIntoOneBufferAsTheirValuesRead) {
  db_.Exec("CREATE TABLE mixed (n int, v varchar(40), d datetime)");
  auto c = Connect();
  c->Execute(u"INSERT INTO mixed VALUES (1, ?, ?), (2, 'ab', NULL), (3, NULL, NULL), (4, 17, NULL)",
             {Variant(u"caf\u00e9 \U0001F600 and a longer tail"), Variant(*MakeDate({2026, 1, 2, 3, 4, 5}))});
  auto rows = c->Execute(u"SELECT v, d, n FROM mixed ORDER BY n", {});
  const std::vector<std::vector<Text>> expected = {
      {u"caf\u00e9 \U0001F600 and a longer tail", u"02/01/2026 03:04:05", u"1"},
      {u"ab", u"", u"2"},
      {u"", u"", u"3"},
      {u"17", u"", u"4"}};
  Text buffer = u"what the buffer held before";
  for (const auto& row : expected) {
    ASSERT_TRUE(rows->Next());
    for (int i = 0; i < 3; ++i) {
      rows->ReadText(i, buffer);
      EXPECT_EQ(buffer, row[static_cast<size_t>(i)]) << i;
    }
  }
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(ExpectError([&] { rows->ReadText(0, buffer); }).number(), errors::kNoCurrentRecord);
}

// A one-value read gives what a cursor's first value reads as, whatever the statement:
// texts bound from the statement's own buffers (reused from run to run, whatever their
// length or characters), typed columns, batches, statements without columns or rows,
// and a statement whose cached form a cursor still reads.
TEST_F(SqliteBackend, FirstTextReadsAsACursorsFirstValue) {
  db_.Exec("CREATE TABLE typed (k varchar(40), v varchar(40), d datetime, b bit, n int)");
  auto c = Connect();
  c->Execute(u"INSERT INTO typed VALUES (?, ?, ?, 1, 7), ('short', NULL, NULL, 0, NULL), (?, ' x ', NULL, 0, 2)",
             {Variant(u"a key longer than any short text's room"), Variant(u"caf\u00e9 \U0001F600"),
              Variant(*MakeDate({2026, 1, 2, 3, 4, 5})), Variant(u"cl\u00e9")});
  const Text by_key = u"SELECT v, d, b, n FROM typed WHERE k = ?";
  struct Case {
    Text sql;
    std::vector<Variant> params;
  } cases[] = {
      {by_key, {Variant(u"a key longer than any short text's room")}},
      {by_key, {Variant(u"short")}},
      {by_key, {Variant(u"cl\u00e9")}},
      {by_key, {Variant(u"none")}},
      {u"SELECT d FROM typed WHERE n = ?", {Variant(7)}},
      {u"SELECT b FROM typed WHERE n = ?", {Variant(7)}},
      {u"SELECT n FROM typed WHERE k = ?", {Variant(u"short")}},
      {u"SELECT count(*) FROM typed WHERE d = ?", {Variant(*MakeDate({2026, 1, 2, 3, 4, 5}))}},
      {u"UPDATE typed SET n = n WHERE k = ?", {Variant(u"short")}},
      {u"UPDATE typed SET n = n WHERE k = ?\r\nSELECT k FROM typed WHERE n = 2", {Variant(u"short")}},
  };
  for (const Case& k : cases) {
    Text expected = u"untouched", got = u"untouched";
    auto rows = c->Execute(k.sql, k.params);
    if (rows->ColumnCount() > 0 && rows->Next()) rows->ReadText(0, expected);
    rows.reset();
    const bool found = c->FirstText(k.sql, k.params, got);
    EXPECT_EQ(got, expected) << ToUtf8(k.sql);
    EXPECT_EQ(found, expected != u"untouched") << ToUtf8(k.sql);
  }
  // The cached statement still read by a cursor: the value comes from a statement of its own.
  auto open = c->Execute(by_key, {Variant(u"short")});
  Text got;
  const std::vector<Variant> other_key{Variant(u"cl\u00e9")};
  EXPECT_TRUE(c->FirstText(by_key, other_key, got));
  EXPECT_EQ(got, u" x ");
  ASSERT_TRUE(open->Next());
  EXPECT_TRUE(open->Value(0).IsNull());
  EXPECT_EQ(ExpectError([&] { c->FirstText(by_key, {}, got); }).number(), errors::kInvalidProcedureCall);
}

TEST_F(SqliteBackend, ProceduresBindNamedParametersAndSetOutputs) {
  db_.Exec(
      "INSERT INTO sql_procedure (procedure_name, procedure_body) VALUES ('usp_test', "
      "'SELECT @a * 2 AS doubled; SELECT @a + 1 AS \"@next\", 7 AS RETURN_VALUE')");
  auto c = Connect();
  std::vector<ProcedureParameter> params{
      {u"@a", VarType::Long, ParameterDirection::Input, 0, Variant(static_cast<int32_t>(20))},
      {u"next", VarType::Integer, ParameterDirection::Output, 0, Variant()},
      {u"RETURN_VALUE", VarType::Long, ParameterDirection::ReturnValue, 0, Variant()},
  };
  auto rows = c->CallProcedure(u"usp_test", params);
  EXPECT_EQ(Read(*rows), (std::vector<std::vector<std::string>>{{"40"}}));
  EXPECT_TRUE(params[1].value.SameAs(Variant(static_cast<int16_t>(21))));
  EXPECT_TRUE(params[2].value.SameAs(Variant(static_cast<int32_t>(7))));

  EXPECT_EQ(ExpectError([&] { c->CallProcedure(u"usp_missing", params); }).number(), errors::kServerNoSuchProcedure);
  std::vector<ProcedureParameter> none;
  EXPECT_EQ(ExpectError([&] { c->CallProcedure(u"usp_test", none); }).number(), errors::kServerUndeclaredVariable);

  // Each call binds by its own list's names, whatever list the statement was bound from
  // before: another order, another letter case, a name given twice (the last counts).
  const auto doubled = [&](std::vector<ProcedureParameter> list) { return Read(*c->CallProcedure(u"usp_test", list)); };
  const auto input = [](const char16_t* name, int32_t value) {
    return ProcedureParameter{name, VarType::Long, ParameterDirection::Input, 0, Variant(value)};
  };
  EXPECT_EQ(doubled({input(u"x", 1), input(u"A", 5)}), (std::vector<std::vector<std::string>>{{"10"}}));
  EXPECT_EQ(doubled({input(u"@a", 3), input(u"x", 1)}), (std::vector<std::vector<std::string>>{{"6"}}));
  EXPECT_EQ(doubled({input(u"@a", 3), input(u"a", 4)}), (std::vector<std::vector<std::string>>{{"8"}}));
}

// A procedure's body is read once per transaction, yet a body changed since (in the
// same transaction, or by another connection before the next) is the one that runs.
TEST_F(SqliteBackend, AProcedureRunsItsCurrentBody) {
  db_.Exec("INSERT INTO sql_procedure (procedure_name, procedure_body) VALUES ('usp_v', 'SELECT 1 AS v')");
  auto c = Connect();
  auto other = Connect();
  std::vector<ProcedureParameter> none;
  auto run = [&] { return Read(*c->CallProcedure(u"usp_v", none)); };
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(run(), (Rows{{"1"}}));

  c->BeginRead();
  EXPECT_EQ(run(), (Rows{{"1"}}));
  EXPECT_EQ(run(), (Rows{{"1"}}));
  other->Execute(u"UPDATE sql_procedure SET procedure_body = 'SELECT 2 AS v' WHERE procedure_name = 'usp_v'", {});
  EXPECT_EQ(run(), (Rows{{"1"}}));  // the transaction's snapshot
  c->Commit();
  c->BeginRead();
  EXPECT_EQ(run(), (Rows{{"2"}}));  // the other connection's change, in the next transaction
  c->Commit();

  c->BeginTransaction();
  EXPECT_EQ(run(), (Rows{{"2"}}));
  c->Execute(u"UPDATE sql_procedure SET procedure_body = 'SELECT 3 AS v' WHERE procedure_name = 'usp_v'", {});
  EXPECT_EQ(run(), (Rows{{"3"}}));  // its own change, in the same transaction
  c->Rollback();
  EXPECT_EQ(run(), (Rows{{"2"}}));

  c->BeginRead();
  EXPECT_EQ(run(), (Rows{{"2"}}));
  c->Commit();
  c->BeginTransaction();
  c->Execute(u"UPDATE sql_procedure SET procedure_body = 'SELECT 4 AS v' WHERE procedure_name = 'usp_v'", {});
  c->Commit();
  c->BeginRead();
  EXPECT_EQ(run(), (Rows{{"4"}}));  // its own committed change
  c->Commit();

  // Transactions the connection's own statements begin and end, and a change of the
  // bodies made in one of them, as the calls of the library's own do.
  c->Execute(u"BEGIN", {});
  EXPECT_EQ(run(), (Rows{{"4"}}));
  c->Execute(u"COMMIT", {});
  other->Execute(u"UPDATE sql_procedure SET procedure_body = 'SELECT 5 AS v' WHERE procedure_name = 'usp_v'", {});
  c->Execute(u"BEGIN", {});
  EXPECT_EQ(run(), (Rows{{"5"}}));  // the other connection's change, in the next transaction
  c->Execute(
      u"INSERT OR REPLACE INTO sql_procedure (sql_procedure_ref, procedure_name, procedure_body) "
      u"SELECT sql_procedure_ref, procedure_name, 'SELECT 6 AS v' FROM sql_procedure WHERE procedure_name = 'usp_v'",
      {});
  EXPECT_EQ(run(), (Rows{{"6"}}));  // its own change, whatever statement made it
  c->Execute(u"ROLLBACK", {});
  EXPECT_EQ(run(), (Rows{{"5"}}));
}

TEST_F(SqliteBackend, ConnectionStringFailuresKeepPasswordsOut) {
  struct Case {
    const char16_t* connection_string;
  } cases[] = {
      {u"Provider=SQLite;Data Sourse=/tmp/x.db;Password=s3cret"},
      {u"Provider=SQLite;Pwd=\"s3cret;x\""},
      {u"Provider=SQLite;Data Source=/nonexistent/dir/s3cret.db;Pwd=s3cret"},
  };
  for (const auto& c : cases) {
    Error e = ExpectError([&] { Open(c.connection_string)->Execute(u"SELECT 1", {}); });
    EXPECT_EQ(ToUtf8(e.description()).find("s3cret"), std::string::npos) << ToUtf8(e.description());
  }
  Error e = ExpectError([&] { Open(u"Provider=SQLite;Data Sourse=x;Pwd=s3cret"); });
  EXPECT_EQ(e.description(),
            u"The embedded database connection string has no Data Source: Provider=SQLite;Data Sourse=x;Pwd=");
}

// A database file replaced under its path (a restore; init-db --force) while handles of
// the old one wait in the pool: a write through an old handle is refused, nothing written;
// soon after, every call uses the new file, and what it writes stays there when the old
// handles close (they must not take the new one's log with them).
TEST_F(SqliteBackend, AFileReplacedUnderItsPathIsTheOneUsed) {
  TestDatabase replacement(Backend::kSqlite);
  db_.Exec("INSERT INTO location (location_ref, town) VALUES (1, 'Old')");
  replacement.Exec("INSERT INTO location (location_ref, town) VALUES (1, 'New')");
  const Text town_sql = u"SELECT town FROM location WHERE location_ref = 1";
  const Text update_sql = u"UPDATE location SET town = 'Written' WHERE location_ref = 1";
  using Rows = std::vector<std::vector<std::string>>;
  const auto town = [&] { return Read(*Connect()->Execute(town_sql, {})); };
  std::unique_ptr<Connection> held = Connect(), idle = Connect();
  EXPECT_EQ(Read(*held->Execute(town_sql, {})), (Rows{{"Old"}}));
  EXPECT_EQ(Read(*idle->Execute(town_sql, {})), (Rows{{"Old"}}));
  idle.reset();  // its handle waits in the pool; the other is still in use

  // Replaced as init-db --force does: the old file and its log files go, the new one
  // moves in.
  replacement.Exec("PRAGMA wal_checkpoint(TRUNCATE)");  // all of it in its file
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((db_.path() + suffix).c_str());
  ASSERT_EQ(std::rename(replacement.path().c_str(), db_.path().c_str()), 0);

  const Error refused = ExpectError([&] { held->Execute(update_sql, {}); });
  EXPECT_EQ(refused.number(), SQLITE_READONLY_DBMOVED);
  EXPECT_THROW(held->BeginTransaction(), Error);
  held.reset();

  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // past the handles' check interval
  EXPECT_EQ(town(), (Rows{{"New"}}));
  Connect()->Execute(update_sql, {});
  ClearPools();  // the old file's handles close with the rest
  EXPECT_EQ(town(), (Rows{{"Written"}}));
}

// Writers of the process take turns on the file, and one of another process (a
// connection of its own, which the process's writers do not hear) is waited for too:
// every transaction gets through, and none loses another's update.
TEST_F(SqliteBackend, WritersTakeTurnsWithEachOtherAndWithAnotherProcess) {
  db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('counter', '0')");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite::RegisterDialectFunctions(other);
  ASSERT_EQ(sqlite3_exec(other,
                         "BEGIN IMMEDIATE; INSERT INTO web_config (global_config, setting) VALUES ('other', "
                         "'written');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> writers;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      try {
        for (int i = 0; i < kEach; ++i) {
          std::unique_ptr<Connection> c = Connect();
          c->BeginTransaction();
          const auto rows = Read(*c->Execute(u"SELECT setting FROM web_config WHERE global_config = 'counter'", {}));
          const int next = std::stoi(rows.at(0).at(0)) + 1;
          c->Execute(u"UPDATE web_config SET setting = ? WHERE global_config = 'counter'",
                     {Variant(DecimalText(next))});
          c->Commit();
        }
      } catch (const Error& e) {
        failures[t] = ToUtf8(e.description());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writers wait for the other process
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  for (std::thread& w : writers) w.join();
  sqlite3_close(other);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "writer " << t;
  EXPECT_EQ(db_.Scalar("SELECT setting FROM web_config WHERE global_config = 'counter'"),
            std::to_string(kThreads * kEach));
  EXPECT_EQ(db_.Scalar("SELECT setting FROM web_config WHERE global_config = 'other'"), "written");
}

TEST(SqliteCollation, ComparesAsTheServersDefaultCollation) {
  const struct {
    const char* a;
    const char* b;
    int order;  // the sign of the comparison
  } cases[] = {
      {"Hughes", "hughes", 0},
      {"Hughes", "Hughes   ", 0},         // trailing spaces do not count
      {" Hughes", "Hughes", -1},          // leading ones do
      {"\u00c9luard", "\u00e9LUARD", 0},  // letter case beyond ASCII
      {"\u0416", "\u0436", 0},            // Cyrillic too
      {"eluard", "\u00e9luard", -1},      // accents count
      {"a", "b", -1},
      {"ab", "a", 1},
      {"", "   ", 0},
      {"x\xff", "x\xfe", 1},  // bytes of no sequence stand for themselves
      {"\xc3", "\xc3\xa9", 1},
  };
  for (const auto& c : cases) {
    const auto* a = reinterpret_cast<const unsigned char*>(c.a);
    const auto* b = reinterpret_cast<const unsigned char*>(c.b);
    const int na = static_cast<int>(std::strlen(c.a)), nb = static_cast<int>(std::strlen(c.b));
    const int forward = sqlite::CompareCaseInsensitive(a, na, b, nb);
    const int backward = sqlite::CompareCaseInsensitive(b, nb, a, na);
    EXPECT_EQ((forward > 0) - (forward < 0), c.order) << c.a << " / " << c.b;
    EXPECT_EQ((backward > 0) - (backward < 0), -c.order) << c.a << " / " << c.b;
  }
}

TEST_F(SqliteBackend, CaseInsensitiveColumnsKeepTheirIndexes) {
  db_.Exec("INSERT INTO individual (individual_ref, surname) VALUES (1, '\u00e9luard'), (2, 'Hughes')");
  auto connection = Connect();
  EXPECT_EQ(Read(*connection->Execute(u"SELECT individual_ref FROM individual WHERE surname = ?",
                                      {Variant(u"\u00c9LUARD ")})),
            (std::vector<std::vector<std::string>>{{"1"}}));
  const auto plan = Read(*connection->Execute(
      u"EXPLAIN QUERY PLAN SELECT individual_ref FROM individual WHERE surname = ?", {Variant(u"x")}));
  ASSERT_FALSE(plan.empty());
  EXPECT_NE(plan[0].back().find("ix_individual_surname"), std::string::npos) << plan[0].back();
}

TEST(SqliteProcedures, FileSplitsIntoNamedBodies) {
  QUILLON_SQLITE_ONLY("the embedded database's procedure files");
  const auto procedures = sqlite::ParseProcedures(
      "-- heading\r\n-- procedure: usp_a\r\nSELECT 1;\r\n\r\n-- procedure:  usp_b \nSELECT @x;\n-- end\nignored\n"
      "-- procedure:\nnameless\n");
  ASSERT_EQ(procedures.size(), 2u);
  EXPECT_EQ(procedures[0], (std::pair<std::string, std::string>{"usp_a", "SELECT 1;"}));
  EXPECT_EQ(procedures[1], (std::pair<std::string, std::string>{"usp_b", "SELECT @x;"}));
}

}  // namespace
}  // namespace quillon::db
