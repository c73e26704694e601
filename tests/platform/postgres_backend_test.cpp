/*
 * Checks the PostgreSQL backend in two layers. The plain tests need no server: they feed
 * connection strings, parameter values, column text and SQLSTATE codes straight to the conversion
 * functions and compare the results. The fixture tests run against a live server, each with its
 * own test database, writing through the library and reading back through that database object, so
 * a conversion error cannot hide by being undone on the way back. Many expected error numbers and
 * texts are SQL Server's, because callers see those whichever server is behind them.
 */
#include "platform/db/postgres_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "general/database.h"
#include "platform/db/pool.h"
#include "platform/db/postgres_settings.h"
#include "platform/db/postgres_values.h"
#include "support/test_database.h"

namespace quillon::db::postgres {
namespace {

using quillon::testing::ExpectError;
using quillon::testing::TestDatabase;

// Returns the first exact, case-sensitive match. A missing keyword gives "(none)", so an
// expectation fails with a readable text.
std::string KeywordOf(const Settings& s, const std::string& key) {
  for (const auto& [k, v] : s.keywords) {
    if (k == key) return v;
  }
  return "(none)";
}

// Mixes key spellings and letter case in one string. The braces around the password keep its
// semicolon from ending the value, so {s;cret} is read as s;cret.
TEST(PostgresSettings, KeysInEverySpellingAndTheDefaults) {
  const Settings s = ReadSettings(
      u"Provider=PostgreSQL; host=db.example.org;PORT=6432;Initial Catalog=members;user id=web;pwd={s;cret};"
      u"Application Name=site;Command Timeout=5;Max Pool Size=3;Idle Timeout=0;Prepared Statements=No");
  EXPECT_EQ(KeywordOf(s, "host"), "db.example.org");
  EXPECT_EQ(KeywordOf(s, "port"), "6432");
  EXPECT_EQ(KeywordOf(s, "dbname"), "members");
  EXPECT_EQ(KeywordOf(s, "user"), "web");
  EXPECT_EQ(KeywordOf(s, "password"), "s;cret");
  EXPECT_EQ(KeywordOf(s, "application_name"), "site");
  // The string sets neither this keyword nor the encoding, so both values are defaults.
  EXPECT_EQ(KeywordOf(s, "connect_timeout"), "15");
  EXPECT_EQ(KeywordOf(s, "client_encoding"), "UTF8");
  // The string gives seconds and the setting holds milliseconds: 5 becomes 5000, and the default
  // below, 30000, is 30 seconds.
  EXPECT_EQ(s.command_timeout_ms, 5000);
  EXPECT_FALSE(s.prepared_statements);
  EXPECT_EQ(s.pool.max_open, 3u);
  EXPECT_FALSE(s.pool.thread_slots);
  EXPECT_EQ(s.pool.idle_timeout.count(), 0);

  const Settings plain = ReadSettings(u"Provider=PostgreSQL;Database=d");
  EXPECT_EQ(plain.command_timeout_ms, 30000);
  EXPECT_TRUE(plain.prepared_statements);
  EXPECT_EQ(plain.pool.max_open, 20u);
  // The cast drops fractions of a second, so this pins the default to whole seconds only.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(plain.pool.idle_timeout).count(), 60);
}

// Each string breaks one rule and carries the same password, so one search of the description
// covers every kind of refusal.
TEST(PostgresSettings, WhatItCannotTakeIsRefusedWithoutThePassword) {
  const Text refused[] = {
      u"Provider=PostgreSQL;Database=d;Pasword=s3cret",             // a mistyped key is not ignored
      u"Provider=PostgreSQL;Database=d;Port=many;Password=s3cret",  // nor a port that is none
      u"Provider=PostgreSQL;Database=d;Max Pool Size=0;PWD=s3cret",
      u"Provider=PostgreSQL;Host=h;Password=s3cret",  // no database
  };
  for (const Text& cs : refused) {
    const Error e = ExpectError([&] { ReadSettings(cs); });
    EXPECT_EQ(e.number(), errors::kInvalidProcedureCall) << ToUtf8(cs);
    EXPECT_EQ(e.description().find(u"s3cret"), Text::npos) << ToUtf8(e.description());
  }
}

// The target type decides the text as much as the value does: True is "t" for a bool but "1" for
// an integer, and 2.75 loses its fraction for an integer. For a timestamp, numbers count days from
// 1900-01-01, so 2 gives 3 January, and an empty string gives day zero. Null and an unset Variant
// both yield no text at all, which is distinct from an empty string.
TEST(PostgresValues, ParametersAreSentAsTheServerExpectsThem) {
  const struct {
    Variant value;
    Oid type;
    std::optional<std::string> text;
  } cases[] = {
      // A date is read by the library in the regional format (en-GB here), whatever the
      // server's DateStyle would make of it.
      {Variant(u"10/12/1985"), oid::kTimestamp, "1985-12-10 00:00:00"},
      {Variant(u"31/12/1985 14:30"), oid::kTimestamp, "1985-12-31 14:30:00"},
      {Variant(u"19851210"), oid::kTimestamp, "1985-12-10 00:00:00"},
      {Variant(u""), oid::kTimestamp, "1900-01-01 00:00:00"},
      {Variant(int32_t{2}), oid::kTimestamp, "1900-01-03 00:00:00"},
      {Variant(kTrue), oid::kBool, "t"},
      {Variant(int16_t{-1}), oid::kBool, "t"},
      {Variant(u"0"), oid::kBool, "f"},
      {Variant(kTrue), oid::kInt4, "1"},
      {Variant(2.75), oid::kInt4, "2"},
      {Variant(2.75), oid::kFloat8, "2.75"},
      {Variant(u"O'Brien"), oid::kUnknown, "O'Brien"},
      {Variant::Null(), oid::kInt4, std::nullopt},
      {Variant(), oid::kText, std::nullopt},
  };
  for (const auto& c : cases) {
    // The failure message writes Null out by hand instead of converting the value to text.
    EXPECT_EQ(ParameterText(c.value, c.type), c.text) << ToUtf8(c.value.IsNull() ? Text(u"Null") : c.value.ToText());
  }
  const Error e = ExpectError([] { ParameterText(Variant(u"not a date"), oid::kTimestamp); });
  EXPECT_EQ(e.number(), 241);
  EXPECT_EQ(e.description(), u"Conversion failed when converting date and/or time from character string.");
}

// The second argument is the length in bytes, not characters: the last case has four characters in
// five bytes of UTF-8. A 64-bit integer becomes a Long when it fits 32 bits, as 3 does, and a
// Double when it does not, as with 9999999999.
TEST(PostgresValues, ResultsAreReadByTheirColumnsTypes) {
  EXPECT_EQ(ColumnValue("t", 1, oid::kBool).ToLong(), -1);
  EXPECT_EQ(ColumnValue("-7", 2, oid::kInt2).type(), VarType::Integer);
  EXPECT_EQ(ColumnValue("70000", 5, oid::kInt4).type(), VarType::Long);
  EXPECT_EQ(ColumnValue("3", 1, oid::kInt8).type(), VarType::Long);  // count(*)
  EXPECT_EQ(ColumnValue("9999999999", 10, oid::kInt8).type(), VarType::Double);
  EXPECT_EQ(ColumnValue("12.50", 5, oid::kNumeric).ToDouble(), 12.5);
  EXPECT_EQ(IsoDateText(ColumnValue("2024-01-15 09:30:00.12", 22, oid::kTimestamp).ToDate()),
            "2024-01-15 09:30:00.120");
  // The offset is dropped, not applied: 09:30 at +01 stays 09:30 and does not become 08:30.
  EXPECT_EQ(IsoDateText(ColumnValue("2024-01-15 09:30:00+01", 22, oid::kTimestampTz).ToDate()), "2024-01-15 09:30:00");
  EXPECT_EQ(ColumnValue("infinity", 8, oid::kTimestamp).ToText(), u"infinity");  // no date holds it
  EXPECT_EQ(ColumnValue("caf\xc3\xa9", 5, 99999).ToText(), u"caf\u00e9");        // citext, any type of the schema
}

// 40001 (serialization failure) and 40P01 (deadlock) share 1205, so code that retries on SQL
// Server's deadlock number covers both. A state without a counterpart falls back to the
// unspecified failure.
TEST(PostgresValues, TheServersFailuresCarrySqlServersNumbers) {
  const std::pair<const char*, int32_t> cases[] = {
      {"23505", 2627},
      {"40001", 1205},
      {"40P01", 1205},
      {"22001", 8152},
      {"42P01", 208},
      {"08006", kUnspecifiedFailure},
      {"XX000", kUnspecifiedFailure},
  };
  for (const auto& [state, number] : cases) EXPECT_EQ(ServerNumberOf(state), number) << state;
}

// The backend against the cluster of the pg.* run.
class PostgresBackend : public ::testing::Test {
 protected:
  // The guard comes first, ahead of the creation of a database that needs the server.
  void SetUp() override {
    QUILLON_POSTGRES_ONLY("the PostgreSQL backend against a server");
    db_ = std::make_unique<TestDatabase>();
    // Several tests call ExecuteSql and LookupValue without a connection string, so this database
    // has to be in use before the test body runs.
    db_->Use();
  }
  const Text& cs() const { return db_->connection_string(); }
  std::unique_ptr<TestDatabase> db_;
};

// 10/12/1985 is the telling case: read month first it would be stored as 12 October without any
// error, whereas 31/12/1985 could only fail.
TEST_F(PostgresBackend, DatesAreReadByTheLibraryNotByTheServersDateStyle) {
  db_->Exec("INSERT INTO individual (individual_ref, surname) VALUES (1, 'Hughes')");
  for (const auto& [given, stored] :
       {std::pair<Text, std::string>{u"10/12/1985", "1985-12-10 00:00:00"}, {u"31/12/1985", "1985-12-31 00:00:00"}}) {
    ExecuteSql(u"UPDATE individual SET date_of_birth = ? WHERE individual_ref = 1", {Variant(given)});
    EXPECT_EQ(db_->Scalar("SELECT date_of_birth FROM individual"), stored) << ToUtf8(given);
  }
  // Compared with a stored date the same way.
  EXPECT_EQ(LookupValue(u"SELECT count(*) FROM individual WHERE date_of_birth = ?", {Variant(u"31/12/1985")}).ToText(),
            u"1");
  const Error e = ExpectError(
      [] { ExecuteSql(u"UPDATE individual SET date_of_birth = ? WHERE individual_ref = 1", {Variant(u"soon")}); });
  EXPECT_EQ(e.number(), 241);
}

TEST_F(PostgresBackend, StatementsTheServerCannotTypeAndColumnsByAnyCase) {
  // "? IS NULL" gives the server no type: the values' own types are used.
  EXPECT_EQ(LookupValue(u"SELECT CASE WHEN ? IS NULL THEN 'none' ELSE 'some' END", {Variant::Null()}).ToText(),
            u"none");
  EXPECT_EQ(LookupValue(u"SELECT CASE WHEN ? IS NULL THEN 'none' ELSE 'some' END", {Variant(int32_t{5})}).ToText(),
            u"some");
  auto connection = db::Open(cs());
  auto rows = connection->Execute(u"SELECT 1 AS IDENT, 'x' AS memberAddress", {});
  ASSERT_TRUE(rows->Next());
  // PostgreSQL folds unquoted names to lower case and would report memberaddress, so the written
  // spelling has to come from the statement. Column indexes start at 0.
  EXPECT_EQ(rows->ColumnName(1), u"memberAddress");  // named as the statement writes it
  EXPECT_EQ(rows->Value(u"ident").ToLong(), 1);
}

TEST_F(PostgresBackend, TheIdentityIsTheInsertsOwnAndNoneWhenNothingWasStored) {
  const Variant first = InsertReturningIdentity(u"INSERT INTO location (town) VALUES (?)", {Variant(u"York")});
  const Variant second = InsertReturningIdentity(u"INSERT INTO location (town) VALUES (?)", {Variant(u"Leeds")});
  // The exact step of one relies on nothing else inserting into this test's own location table.
  EXPECT_EQ(second.ToLong(), first.ToLong() + 1);
  // The SELECT yields no rows. An answer taken from the session's last identity would wrongly give
  // the Leeds row here.
  EXPECT_TRUE(
      IsNotFound(InsertReturningIdentity(u"INSERT INTO location (town) SELECT town FROM location WHERE 1 = 0", {})));
  // The call does not throw on a failed insert: it returns not found and puts the error into this
  // object, which starts with number 0.
  Error cause(0, Text());
  EXPECT_TRUE(IsNotFound(InsertReturningIdentity(u"INSERT INTO location (postcode) VALUES (?)",
                                                 {Variant(Text(40, u'X'))}, Text(), &cause)));
  EXPECT_EQ(cause.number(), 8152);  // longer than its column
  // 23514 is a check constraint violation, not the 22001 of a too long value, yet the caller still
  // gets 8152.
  EXPECT_EQ(cause.source(), u"PostgreSQL 23514");
}

// After an error PostgreSQL answers COMMIT by rolling back, without raising an error. The backend
// has to turn that into a failure, or the caller would believe the first insert was stored.
TEST_F(PostgresBackend, ACommitAfterAFailureInTheTransactionIsAFailure) {
  auto connection = db::Open(cs());
  connection->BeginTransaction();
  connection->Execute(u"INSERT INTO location (town) VALUES ('Kept?')", {});
  EXPECT_THROW(connection->Execute(u"SELECT no_such_column FROM location", {}), Error);
  const Error e = ExpectError([&] { connection->Commit(); });
  EXPECT_EQ(e.source(), u"PostgreSQL 25P02");
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM location"), "0");
}

TEST_F(PostgresBackend, AKeyIsLockedOncePerTransaction) {
  auto connection = db::Open(cs());
  // This connection's own locks: other tests on the cluster take advisory locks too.
  auto pid_row = connection->Execute(u"SELECT pg_backend_pid()", {});
  ASSERT_TRUE(pid_row->Next());
  const std::string pid = ToUtf8(pid_row->Value(0).ToText());
  pid_row.reset();
  // Counts by the backend's process id, since pg_locks shows the locks of all sessions on the
  // cluster.
  const auto held = [&] {
    return db_->Scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND pid = " + pid);
  };
  connection->BeginTransaction();
  EXPECT_TRUE(connection->NeedsKeyLock(u"individual", 7));
  // The counter keeps running for the thread, so only the difference counts. It is read again
  // before held() runs its own query.
  const int64_t before = ThreadStatementCount();
  connection->LockKeyForWrite(u"individual", u"individual_ref", 7);
  connection->LockKeyForWrite(u"Individual", u"individual_ref", 7);  // the same table in another case
  EXPECT_EQ(ThreadStatementCount() - before, 1);
  EXPECT_FALSE(connection->NeedsKeyLock(u"individual", 7));
  EXPECT_TRUE(connection->NeedsKeyLock(u"individual", 8));
  EXPECT_TRUE(connection->NeedsKeyLock(u"organisation", 7));
  EXPECT_EQ(held(), "1");
  connection->Commit();
  EXPECT_EQ(held(), "0");
  // The next transaction holds none of them and asks again.
  connection->BeginTransaction();
  // Keys remembered from the committed transaction must be forgotten with it. Otherwise this one
  // would skip the lock and write the key unprotected.
  EXPECT_TRUE(connection->NeedsKeyLock(u"individual", 7));
  connection->LockKeyForWrite(u"individual", u"individual_ref", 7);
  EXPECT_EQ(held(), "1");
  connection->Rollback();
  EXPECT_TRUE(connection->NeedsKeyLock(u"individual", 7));
}

TEST_F(PostgresBackend, ProceduresReturnRowsValuesOrNothing) {
  db_->Exec("INSERT INTO report (report_ref, reportname, reportstatus) VALUES (1, 'Members', 1)");
  auto connection = db::Open(cs());
  // The name has a leading @ here and none in the list below; both forms are accepted.
  std::vector<ProcedureParameter> by_report{
      {u"@ReportRef", VarType::Integer, ParameterDirection::Input, 0, Variant(int16_t{1})}};
  auto rows = connection->CallProcedure(u"usp_getReportPropsFromReportRef", by_report);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Value(u"ReportName").ToText(), u"Members");

  // The return value has its own entry, which the call fills in place; it is read from insert[0]
  // afterwards.
  std::vector<ProcedureParameter> insert{
      {u"ReturnID", VarType::Long, ParameterDirection::ReturnValue, 0, Variant()},
      {u"ReportRef", VarType::Integer, ParameterDirection::Input, 0, Variant(int16_t{1})},
      {u"PageName", VarType::String, ParameterDirection::Input, 0, Variant(u"O''Brien's page")},
      {u"PageReportRef", VarType::Integer, ParameterDirection::Input, 0, Variant(int16_t{1})},
      {u"ContextUser", VarType::String, ParameterDirection::Input, 0, Variant(u"Unknown")}};
  EXPECT_EQ(connection->CallProcedure(u"usp_insertNewPageInstance", insert)->ColumnCount(), 0);
  EXPECT_GT(insert[0].value.ToLong(), 0);
  // The doubled quote that was passed in is stored as one, while the single quote before the s is
  // kept.
  EXPECT_EQ(db_->Scalar("SELECT pagename FROM reportpageinstance"), "O'Brien's page");

  const Error e = ExpectError([&] { connection->CallProcedure(u"usp_noSuchProcedure", by_report); });
  EXPECT_EQ(e.number(), errors::kServerNoSuchProcedure);
  EXPECT_EQ(e.description(), u"Could not find stored procedure 'usp_noSuchProcedure'.");
}

TEST_F(PostgresBackend, AStatementPastTheCommandTimeoutIsCancelled) {
  const Text quick = cs() + u";Command Timeout=1";
  const auto start = std::chrono::steady_clock::now();
  const Error e = ExpectError([&] { db::Open(quick)->Execute(u"SELECT pg_sleep(10)", {}); });
  const auto took = std::chrono::steady_clock::now() - start;
  // The statement would sleep 10 seconds and the limit is 1, so finishing within 5 shows it was
  // cut short, with slack for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(e.description().find(u"Query timeout expired"), Text::npos) << ToUtf8(e.description());
  // The connection stays usable once the server has cancelled the statement.
  EXPECT_EQ(LookupValue(u"SELECT 1", {}, quick).ToText(), u"1");
}

TEST_F(PostgresBackend, AConnectionTheServerClosedIsReplacedBeforeItIsUsed) {
  const Text pid = LookupValue(u"SELECT pg_backend_pid()", {}).ToText();
  db_->Exec("SELECT pg_terminate_backend(" + ToUtf8(pid) + ")");
  // The pooled connection is gone; the next call opens another instead of failing.
  for (int i = 0; i < 50 && db_->Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + ToUtf8(pid)) != "0";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Text again = LookupValue(u"SELECT pg_backend_pid()", {}).ToText();
  EXPECT_NE(again, pid);
}

TEST_F(PostgresBackend, ThePoolHoldsNoMoreThanItsCapAndClosesWhatWaitsTooLong) {
  const Text capped = cs() + u";Max Pool Size=2;Connect Timeout=1;Idle Timeout=1";
  auto a = db::Open(capped);
  auto b = db::Open(capped);
  const auto start = std::chrono::steady_clock::now();
  // Both places are taken, so this waits out the one-second Connect Timeout and then fails. The
  // 900 ms bound below allows for timer inaccuracy.
  const Error e = ExpectError([&] { db::Open(capped); });
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));  // it waited for one
  EXPECT_NE(e.description().find(u"Max Pool Size"), Text::npos);
  // A connection given back serves the one waiting.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a.reset();
  });
  auto c = db::Open(capped);
  release.join();
  EXPECT_EQ(c->Execute(u"SELECT 1", {})->ColumnCount(), 1);
  b.reset();
  c.reset();
  const int open = db::OpenHandleCount();
  // Passes a time two seconds ahead instead of sleeping, which puts both connections past their
  // one-second Idle Timeout.
  HandlePool::Instance().CloseExpired(HandlePool::Clock::now() + std::chrono::seconds(2));
  EXPECT_EQ(db::OpenHandleCount(), open - 2);  // both idle past their second
}

TEST_F(PostgresBackend, AFailedConnectionNamesNoPassword) {
  // A host that starts with a slash is a socket directory to libpq, so a missing one fails at once
  // without using the network.
  const Error e = ExpectError([] { db::Open(u"Provider=PostgreSQL;Host=/nonexistent;Database=x;Password=s3cret"); });
  EXPECT_EQ(e.description().find(u"s3cret"), Text::npos) << ToUtf8(e.description());
  EXPECT_EQ(e.source(), u"PostgreSQL 08006");
}

}  // namespace
}  // namespace quillon::db::postgres
