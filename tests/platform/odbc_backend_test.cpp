// The ODBC backend against a real driver manager and driver: unixODBC with Debian's
// SQLite ODBC driver (libsqliteodbc, registered as "SQLite3"). What is stored is read
// back straight through SQLite, so the checks do not depend on the code under test.
//
// The SQLite driver runs one statement per call (a batch led by a statement such as
// CREATE runs through sqlite3_exec without results), knows no stored procedures and
// reports SQLite's own result codes with SQLSTATE HY000; the cases below go as far as
// it allows.
#include "platform/db/odbc_backend.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "general/database.h"
#include "general/session_state.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "support/test_database.h"

namespace quillon::db {
namespace {

using quillon::testing::ExpectError;

constexpr int32_t kUnspecifiedFailure = -2147467259;

// Whether the driver manager has a driver registered under `name`.
bool DriverRegistered(const std::string& name) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLCHAR description[256];
  SQLCHAR attributes[1024];
  SQLSMALLINT dlen = 0, alen = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(
      SQLDrivers(env, direction, description, sizeof description, &dlen, attributes, sizeof attributes, &alen))) {
    if (name == reinterpret_cast<const char*>(description)) found = true;
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

int OpenFileDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

Text Repeat(TextView part, size_t times) {
  Text out;
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

class OdbcBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    QUILLON_SQLITE_ONLY("the ODBC backend on the SQLite ODBC driver and its files");
    if (!DriverRegistered("SQLite3")) {
      GTEST_SKIP() << "The SQLite3 ODBC driver is not registered with unixODBC (odbcinst -q -d); "
                      "install libsqliteodbc (scripts/install-deps) to run the ODBC backend tests";
    }
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/quillon-odbc-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++) + ".db";
    unlink(path_.c_str());
    cs_ = u"Driver=SQLite3;Database=" + FromUtf8(path_) + u";";
    Session() = SessionState();
  }

  void TearDown() override {
    Session() = SessionState();
    ClearPools();
    if (!path_.empty()) unlink(path_.c_str());
  }

  std::unique_ptr<Connection> Connect() const { return Open(cs_); }

  std::unique_ptr<Cursor> Run(TextView sql, const std::vector<Variant>& params = {}) const {
    return Connect()->Execute(sql, params);
  }

  // Every row of a query read straight through SQLite, each value as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> Raw(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path_;
      sqlite3_close(db);
      return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db) << "\n" << sql;
    } else {
      while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
          const unsigned char* t = sqlite3_column_text(s, i);
          row.push_back(t == nullptr ? "NULL"
                                     : std::string(reinterpret_cast<const char*>(t),
                                                   static_cast<size_t>(sqlite3_column_bytes(s, i))));
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
  }

  std::string RawScalar(const std::string& sql) const {
    auto rows = Raw(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }

  // Writes straight through SQLite.
  void RawExec(const std::string& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << "\n" << sql;
      sqlite3_free(err);
    }
    sqlite3_close(db);
  }

  std::string path_;
  Text cs_;
};

TEST_F(OdbcBackend, ConnectsAsGivenAndReportsTheDriverManagersError) {
  auto rows = Run(u"SELECT sqlite_version() AS v");
  ASSERT_TRUE(rows->Next());
  EXPECT_FALSE(rows->Value(u"v").ToText().empty());

  const int handles = OpenHandleCount();
  struct Case {
    const char16_t* connection_string;
    const char16_t* source;
    const char16_t* message;
  } cases[] = {
      {u"Driver=QuillonNoSuchDriver;Database=/tmp/never.db;", u"ODBC 01000",
       u"[unixODBC][Driver Manager]Can't open lib 'QuillonNoSuchDriver'"},
      {u"DSN=quillon_no_such_dsn;", u"ODBC IM002", u"[unixODBC][Driver Manager]Data source name not found"},
  };
  for (const auto& c : cases) {
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed open leaves nothing behind to trip the next
      Error e = ExpectError([&] { Open(c.connection_string); });
      EXPECT_EQ(e.number(), kUnspecifiedFailure) << ToUtf8(c.connection_string);
      EXPECT_EQ(e.source(), c.source) << ToUtf8(c.connection_string);
      EXPECT_TRUE(StartsWith(e.description(), c.message)) << ToUtf8(e.description());
    }
  }
  EXPECT_EQ(OpenHandleCount(), handles);
  EXPECT_EQ(odbc::OpenStatementCount(), 0);
}

TEST_F(OdbcBackend, ConnectsToADataSourceByName) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "Debian's SQLite driver leaks what the ODBC installer library hands it when it reads a "
                  "data source (from a library it unloads again, so no suppression can name it); the "
                  "plain build runs this case";
#endif
  std::string ini = path_ + ".odbc.ini";
  {
    std::ofstream out(ini);
    out << "[quillon_odbc_test]\nDriver=SQLite3\nDatabase=" << path_ << "\n";
  }
  const char* saved = std::getenv("ODBCINI");
  std::string previous = saved != nullptr ? saved : "";
  setenv("ODBCINI", ini.c_str(), 1);
  Run(u"CREATE TABLE t (a int)");
  Open(u"DSN=quillon_odbc_test;")->Execute(u"INSERT INTO t (a) VALUES (?)", {Variant(int32_t{7})});
  if (saved != nullptr)
    setenv("ODBCINI", previous.c_str(), 1);
  else
    unsetenv("ODBCINI");
  unlink(ini.c_str());
  EXPECT_EQ(RawScalar("SELECT a FROM t"), "7");
}

TEST_F(OdbcBackend, BindsEveryParameterType) {
  Run(u"CREATE TABLE bound (k int, v)");  // no declared type: SQLite keeps what it is given
  const Text long_text = Repeat(u"x", 5000);
  struct Case {
    Variant value;
    const char* storage;
    std::string stored;
  } cases[] = {
      {Variant(u"Αθήνα 東京"), "text", "Αθήνα 東京"},
      {Variant(Text()), "text", ""},  // an empty text is not NULL
      {Variant(int16_t{-300}), "integer", "-300"},
      {Variant(INT32_MAX), "integer", "2147483647"},
      {Variant(INT32_MIN), "integer", "-2147483648"},
      {Variant(static_cast<uint8_t>(200)), "integer", "200"},
      {Variant(kTrue), "integer", "1"},
      {Variant(kFalse), "integer", "0"},
      {Variant(Boolean(1)), "integer", "1"},  // a page's 1 is a set bit too
      {Variant(2.75), "real", "2.75"},
      {Variant(-0.1), "real", "-0.1"},
      {Variant::Null(), "null", "NULL"},
      {Variant(), "null", "NULL"},
      {Variant(*MakeDate(DateParts{2026, 3, 5, 10, 11, 12, 345})), "text", "2026-03-05 10:11:12.345"},
      {Variant(*MakeDate(DateParts{1753, 1, 1, 0, 0, 0, 0})), "text", "1753-01-01 00:00:00.000"},
      {Variant(long_text), "text", ToUtf8(long_text)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Run(u"INSERT INTO bound (k, v) VALUES (?, ?)", {Variant(static_cast<int32_t>(i)), cases[i].value});
  }
  auto rows = Raw("SELECT typeof(v), v FROM bound ORDER BY k");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i][0], cases[i].storage) << "case " << i;
    EXPECT_EQ(rows[i][1].substr(0, 40), cases[i].stored.substr(0, 40)) << "case " << i;
    EXPECT_EQ(rows[i][1].size(), cases[i].stored.size()) << "case " << i;
  }

  // An object reference has no database value.
  Error e = ExpectError(
      [&] { Run(u"INSERT INTO bound (k, v) VALUES (99, ?)", {Variant(ObjectRef(std::make_shared<Object>()))}); });
  EXPECT_EQ(e.number(), errors::kTypeMismatch);
  EXPECT_EQ(RawScalar("SELECT count(*) FROM bound WHERE k = 99"), "0");
  EXPECT_EQ(odbc::OpenStatementCount(), 0);
}

TEST_F(OdbcBackend, ReadsValuesByColumnType) {
  RawExec(
      "CREATE TABLE typed (i int, s smallint, t tinyint, b bit, f float, big bigint, small_big bigint, "
      "dt datetime, d date, tm time, v varchar(50), tx text, bl varbinary(10));"
      "INSERT INTO typed VALUES (7, -300, 200, 1, 2.5, 9000000000, 42, '2026-03-05 10:11:12.345', '2026-03-05', "
      "'10:11:12', 'Ωμέγα', 'long text', x'41FF00');"
      "INSERT INTO typed (i, v) VALUES (NULL, NULL);"
      "INSERT INTO typed (i, v, b) VALUES (8, '', 0);");
  const Variant expected[] = {
      Variant(int32_t{7}),
      Variant(int16_t{-300}),
      Variant(static_cast<uint8_t>(200)),
      Variant(kTrue),
      Variant(2.5),
      Variant(9000000000.0),
      Variant(int32_t{42}),
      Variant(*MakeDate(DateParts{2026, 3, 5, 10, 11, 12, 345})),
      Variant(*MakeDate(DateParts{2026, 3, 5})),
      Variant(*MakeDate(DateParts{1899, 12, 30, 10, 11, 12})),
      Variant(u"Ωμέγα"),
      Variant(u"long text"),
      Variant(Text(u"A\u00FF") + Text(1, u'\0')),
  };
  const char16_t* names[] = {u"i",  u"s", u"t",  u"b", u"f",  u"big", u"small_big",
                             u"dt", u"d", u"tm", u"v", u"tx", u"bl"};

  auto rows = Run(u"SELECT * FROM typed ORDER BY rowid");
  ASSERT_EQ(rows->ColumnCount(), static_cast<int>(std::size(expected)));
  for (int c = 0; c < rows->ColumnCount(); ++c) EXPECT_EQ(rows->ColumnName(c), names[c]);
  ASSERT_TRUE(rows->Next());
  for (int c = 0; c < rows->ColumnCount(); ++c) {
    Variant v = rows->Value(c);
    EXPECT_TRUE(v.SameAs(expected[c])) << ToUtf8(names[c]) << ": type " << static_cast<int>(v.type()) << " "
                                       << (v.IsNull() ? "NULL" : ToUtf8(v.ToText()));
  }
  ASSERT_TRUE(rows->Next());
  for (int c = 0; c < rows->ColumnCount(); ++c) EXPECT_TRUE(rows->Value(c).IsNull()) << ToUtf8(names[c]);
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->Value(u"v").SameAs(Variant(Text())));  // empty, not NULL
  EXPECT_TRUE(rows->Value(u"b").SameAs(Variant(kFalse)));
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(ExpectError([&] { rows->Value(0); }).number(), errors::kNoCurrentRecord);

  auto count = Run(u"SELECT count(*) AS n FROM typed WHERE i > ?", {Variant(int32_t{0})});
  ASSERT_TRUE(count->Next());
  EXPECT_TRUE(count->Value(u"N").SameAs(Variant(int32_t{2})));
  EXPECT_EQ(ExpectError([&] { count->Value(1); }).number(), errors::kSubscriptOutOfRange);
}

TEST_F(OdbcBackend, WideTextsRoundTripOutsideLatin1) {
  Run(u"CREATE TABLE wide (k int, v text)");
  const Text emoji = u"\U0001F600";
  std::vector<Text> texts = {
      u"Αθήνα",
      u"東京都千代田区",
      emoji,
      u"O'Neill \u2013 Zürich \u20AC 5",
      u"mixed Ωμέγα 東 " + emoji + u" end",
      Repeat(u"é", 4000),
      Repeat(u"é", 4001),  // past the short-text binding
  };
  // Long values come back in chunks; put a surrogate pair across each possible cut.
  for (size_t prefix : {2045u, 2046u, 2047u, 4093u, 4094u}) {
    texts.push_back(Repeat(u"a", prefix) + emoji + Repeat(u"Ж", 3000) + emoji);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    Run(u"INSERT INTO wide (k, v) VALUES (?, ?)", {Variant(static_cast<int32_t>(i)), Variant(texts[i])});
  }
  auto raw = Raw("SELECT v FROM wide ORDER BY k");
  ASSERT_EQ(raw.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(raw[i][0] == ToUtf8(texts[i])) << "stored text " << i;
    auto rows = Run(u"SELECT v FROM wide WHERE k = ?", {Variant(static_cast<int32_t>(i))});
    ASSERT_TRUE(rows->Next());
    Variant v = rows->Value(0);
    ASSERT_TRUE(v.IsText()) << i;
    EXPECT_EQ(v.text().size(), texts[i].size()) << "text " << i;
    EXPECT_TRUE(v.text() == texts[i]) << "text " << i;
  }

  // Statement texts and column names travel wide as well. Debian's SQLite driver has
  // only the narrow entry points, so the driver manager converts them through Latin-1
  // on the way (and the driver then takes those bytes for UTF-8): a name comes back as
  // it went, a literal outside ASCII would not. SQL Server's drivers take both wide.
  auto rows = Run(u"SELECT 'plain' AS \"Größe\"");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->ColumnName(0), u"Größe");
  EXPECT_EQ(rows->Value(u"grÖße").ToText(), u"plain");
}

TEST_F(OdbcBackend, BatchesRunAsFarAsTheDriverRunsThem) {
  // A batch led by CREATE runs statement after statement; a failing later statement is
  // reported, and what ran before it stays done.
  Error e = ExpectError(
      [&] { Run(u"CREATE TABLE u (a int PRIMARY KEY);\nINSERT INTO u VALUES (1);\nINSERT INTO u VALUES (1)"); });
  EXPECT_EQ(e.number(), 19);
  EXPECT_EQ(e.source(), u"ODBC HY000");
  EXPECT_TRUE(Contains(e.description(), u"UNIQUE constraint failed: u.a")) << ToUtf8(e.description());
  EXPECT_EQ(RawScalar("SELECT count(*) FROM u"), "1");

  // The driver refuses other batches as a whole: the refusal is reported, nothing runs.
  e = ExpectError([&] { Run(u"INSERT INTO u VALUES (2); SELECT count(*) FROM u"); });
  EXPECT_TRUE(Contains(e.description(), u"only one SQL statement allowed")) << ToUtf8(e.description());
  EXPECT_NE(e.number(), 0);
  EXPECT_EQ(RawScalar("SELECT count(*) FROM u"), "1");

  // Statements without a result set give an empty cursor; an update that touches no
  // row (SQL_NO_DATA) is no failure.
  for (const char16_t* sql :
       {u"INSERT INTO u VALUES (3)", u"UPDATE u SET a = 9 WHERE a = 99", u"DELETE FROM u WHERE a = 99"}) {
    auto rows = Run(sql);
    EXPECT_EQ(rows->ColumnCount(), 0) << ToUtf8(sql);
    EXPECT_FALSE(rows->Next()) << ToUtf8(sql);
  }
  auto none = Run(u"SELECT a FROM u WHERE a = ?", {Variant(int32_t{99})});
  EXPECT_EQ(none->ColumnCount(), 1);
  EXPECT_FALSE(none->Next());
  EXPECT_EQ(odbc::OpenStatementCount(), 0);
}

TEST_F(OdbcBackend, ErrorsCarryTheDriversCodeMessageAndState) {
  Run(u"CREATE TABLE k (a int PRIMARY KEY, b int NOT NULL)");
  Run(u"INSERT INTO k VALUES (1, 1)");
  auto connection = Connect();  // one connection through every failure
  struct Case {
    const char16_t* sql;
    std::vector<Variant> params;
    int32_t number;
    const char16_t* source;
    const char16_t* message;
  } cases[] = {
      {u"SELECT * FROM no_such_table", {}, 1, u"ODBC HY000", u"no such table: no_such_table"},
      {u"SELEC 1", {}, 1, u"ODBC HY000", u"syntax error"},
      {u"INSERT INTO k VALUES (?, ?)",
       {Variant(int32_t{1}), Variant(int32_t{2})},
       19,
       u"ODBC HY000",
       u"UNIQUE constraint failed: k.a"},
      {u"INSERT INTO k VALUES (?, ?)",
       {Variant(int32_t{2}), Variant::Null()},
       19,
       u"ODBC HY000",
       u"NOT NULL constraint failed: k.b"},
      // Marker and value counts that differ never reach the driver.
      {u"SELECT a FROM k WHERE a = ?", {}, errors::kInvalidProcedureCall, u"quillon.db", u"1 parameter markers"},
      {u"SELECT a FROM k", {Variant(int32_t{1})}, errors::kInvalidProcedureCall, u"quillon.db", u"0 parameter markers"},
  };
  for (const auto& c : cases) {
    Error e = ExpectError([&] { connection->Execute(c.sql, c.params); });
    EXPECT_EQ(e.number(), c.number) << ToUtf8(c.sql);
    EXPECT_EQ(e.source(), c.source) << ToUtf8(c.sql);
    EXPECT_TRUE(Contains(e.description(), c.message)) << ToUtf8(c.sql) << ": " << ToUtf8(e.description());
    EXPECT_EQ(odbc::OpenStatementCount(), 0) << ToUtf8(c.sql);
    auto rows = connection->Execute(u"SELECT count(*) FROM k", {});  // the connection still serves
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Value(0).ToLong(), 1);
  }
  // A '?' in a literal is no marker. (The SQLite driver, unlike SQL Server's, counts a
  // '?' in a comment, so comments are left to the marker tests.)
  auto rows = connection->Execute(u"SELECT '?' AS q, a FROM k WHERE a = ?", {Variant(int32_t{1})});
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Value(u"q").ToText(), u"?");
}

TEST_F(OdbcBackend, TransactionsCommitRollBackAndEndWithTheConnection) {
  Run(u"CREATE TABLE tx (a int)");
  {
    auto c = Connect();
    c->BeginTransaction();
    c->Execute(u"INSERT INTO tx VALUES (?)", {Variant(int32_t{1})});
    c->Rollback();
    c->BeginTransaction();
    c->Execute(u"INSERT INTO tx VALUES (?)", {Variant(int32_t{2})});
    c->Commit();
    EXPECT_EQ(ExpectError([&] { c->Commit(); }).number(), errors::kInvalidProcedureCall);
    c->Rollback();  // nothing open: nothing to do
    c->BeginTransaction();
    EXPECT_EQ(ExpectError([&] { c->BeginTransaction(); }).number(), errors::kInvalidProcedureCall);
    c->Rollback();
  }
  EXPECT_EQ(RawScalar("SELECT group_concat(a) FROM tx"), "2");

  // A connection released inside a transaction goes back rolled back, and the pooled
  // handle commits every statement again.
  const int handles = OpenHandleCount();
  {
    auto c = Connect();
    c->BeginTransaction();
    c->Execute(u"INSERT INTO tx VALUES (3)", {});
  }
  EXPECT_EQ(OpenHandleCount(), handles);  // kept in the pool
  Run(u"INSERT INTO tx VALUES (4)");
  EXPECT_EQ(RawScalar("SELECT group_concat(a) FROM tx"), "2,4");
}

TEST_F(OdbcBackend, ProcedureCallsFailCleanlyOnADriverWithoutProcedures) {
  Run(u"CREATE TABLE member (a int)");
  const int handles = OpenHandleCount();
  auto connection = Connect();
  std::vector<ProcedureParameter> params = {
      {u"@RETURN_VALUE", VarType::Long, ParameterDirection::ReturnValue, 0, Variant(int32_t{-5})},
      {u"@theReportRef", VarType::Integer, ParameterDirection::Input, 0, Variant(int16_t{3})},
      {u"@theName", VarType::String, ParameterDirection::InputOutput, 50, Variant(u"Ωμέγα")},
      {u"@theCount", VarType::Long, ParameterDirection::Output, 0, Variant()},
  };
  // The call escape reaches the driver, which cannot read it: its error is reported.
  Error e = ExpectError([&] { connection->CallProcedure(u"usp_GetReport", params); });
  EXPECT_EQ(e.number(), 1);
  EXPECT_EQ(e.source(), u"ODBC HY000");
  EXPECT_TRUE(Contains(e.description(), u"syntax error")) << ToUtf8(e.description());
  // Nothing was written back into the parameters.
  EXPECT_TRUE(params[0].value.SameAs(Variant(int32_t{-5})));
  EXPECT_TRUE(params[2].value.SameAs(Variant(u"Ωμέγα")));
  EXPECT_TRUE(params[3].value.IsEmpty());
  EXPECT_EQ(odbc::OpenStatementCount(), 0);

  // Names that are not plain identifiers never reach the driver.
  for (const char16_t* name : {u"usp_x; DROP TABLE member", u"usp_x(1)", u"", u"usp_x}"}) {
    std::vector<ProcedureParameter> none;
    Error refused = ExpectError([&] { connection->CallProcedure(name, none); });
    EXPECT_EQ(refused.number(), errors::kInvalidProcedureCall) << ToUtf8(name);
    EXPECT_EQ(refused.source(), u"quillon.db") << ToUtf8(name);
  }
  std::vector<ProcedureParameter> two_returns = {
      {u"a", VarType::Long, ParameterDirection::ReturnValue, 0, Variant()},
      {u"b", VarType::Long, ParameterDirection::ReturnValue, 0, Variant()},
  };
  EXPECT_EQ(ExpectError([&] { connection->CallProcedure(u"usp_x", two_returns); }).number(),
            errors::kInvalidProcedureCall);

  // The connection and the pool still serve.
  connection->Execute(u"INSERT INTO member VALUES (1)", {});
  connection.reset();
  EXPECT_EQ(RawScalar("SELECT count(*) FROM member"), "1");
  EXPECT_EQ(OpenHandleCount(), handles);  // the one pooled handle, back in the pool
  EXPECT_EQ(odbc::OpenStatementCount(), 0);
}

TEST_F(OdbcBackend, DatabaseHelpersRunThroughAnOdbcConnectionString) {
  SetRegionalSettings("en-GB");
  Session().ConnectionString = cs_;
  ExecuteSql(u"CREATE TABLE web_config (global_config varchar(50), setting varchar(200), changed datetime)", {});
  const Parameters inserts[] = {
      {Variant(u"a"), Variant(u"  padded  "), Variant::Null()},
      {Variant(u"blank"), Variant(u"   "), Variant::Null()},
      {Variant(u"null"), Variant::Null(), Variant::Null()},
      {Variant(u"greek"), Variant(u"Ωμέγα"), Variant(*MakeDate(DateParts{2026, 3, 5, 10, 11, 12}))},
  };
  for (const auto& p : inserts) {
    ExecuteSql(u"INSERT INTO web_config (global_config, setting, changed) VALUES (?, ?, ?)", p);
  }
  struct Case {
    const char16_t* sql;
    Parameters params;
    Variant expected;
  } cases[] = {
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"a")}, Variant(u"padded")},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"greek")}, Variant(u"Ωμέγα")},
      {u"SELECT count(*) FROM web_config WHERE global_config = ?", {Variant(u"none")}, Variant(u"0")},
      {u"SELECT count(*) FROM web_config", {}, Variant(u"4")},
      {u"SELECT changed FROM web_config WHERE global_config = ?", {Variant(u"greek")}, Variant(u"05/03/2026 10:11:12")},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"none")}, NotFound()},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"blank")}, NotFound()},
      {u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"null")}, NotFound()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(LookupValue(c.sql, c.params).SameAs(c.expected)) << ToUtf8(c.sql);
  }
  EXPECT_TRUE(
      LookupValueOrEmpty(u"SELECT setting FROM web_config WHERE global_config = 'none'", {}).SameAs(Variant(Text())));

  // A failing statement travels as the driver's error.
  Error e = ExpectError([] { ExecuteSql(u"INSERT INTO no_such_table VALUES (1)", {}); });
  EXPECT_EQ(e.source(), u"ODBC HY000");

  // SQLite has no SET NOCOUNT, so the identity batch fails after the open: NotFound,
  // nothing raised, nothing left open.
  EXPECT_TRUE(
      IsNotFound(InsertReturningIdentity(u"INSERT INTO web_config (global_config) VALUES (?)", {Variant(u"new")})));
  EXPECT_EQ(odbc::OpenStatementCount(), 0);
  // A connection that cannot be opened travels as an error, from every helper.
  Session().ConnectionString = u"Driver=QuillonNoSuchDriver;";
  EXPECT_EQ(ExpectError([] { InsertReturningIdentity(u"INSERT INTO t VALUES (1)", {}); }).source(), u"ODBC 01000");
  EXPECT_EQ(ExpectError([] { LookupValue(u"SELECT 1", {}); }).source(), u"ODBC 01000");

  // A helper given a connection string makes it the thread's.
  EXPECT_EQ(LookupValue(u"SELECT count(*) FROM web_config", {}, cs_).ToText(), u"4");
  EXPECT_EQ(CurrentConnectionString(), cs_);

  // The thread's transaction: the helpers join it; without Commit it rolls back.
  {
    ThreadTransaction t;
    ExecuteSql(u"INSERT INTO web_config (global_config) VALUES ('rolled back')", {});
    EXPECT_EQ(LookupValue(u"SELECT count(*) FROM web_config", {}).ToText(), u"5");
  }
  {
    ThreadTransaction t;
    ExecuteSql(u"INSERT INTO web_config (global_config) VALUES ('kept')", {});
    t.Commit();
  }
  EXPECT_EQ(RawScalar("SELECT group_concat(global_config) FROM web_config WHERE global_config IN ('kept', "
                      "'rolled back')"),
            "kept");
}

TEST_F(OdbcBackend, HandlesStayFlatOverManyCalls) {
  Run(u"CREATE TABLE web_config (global_config varchar(50), setting varchar(200))");
  Run(u"INSERT INTO web_config VALUES ('a', 'b')");
  ClearPools();
  const int handles = OpenHandleCount();
  const int descriptors = OpenFileDescriptors();

  Session().ConnectionString = cs_;
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(LookupValue(u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(u"a")}).ToText(), u"b");
    ExecuteSql(u"UPDATE web_config SET setting = ? WHERE global_config = 'none'", {Variant(u"x")});
    EXPECT_THROW(ExecuteSql(u"SELECT * FROM no_such_table", {}), Error);
    EXPECT_TRUE(
        IsNotFound(InsertReturningIdentity(u"INSERT INTO web_config VALUES (?, ?)", {Variant(u"c"), Variant(u"d")})));
    std::vector<ProcedureParameter> params = {
        {u"@RETURN_VALUE", VarType::Long, ParameterDirection::ReturnValue, 0, Variant()},
        {u"@out", VarType::String, ParameterDirection::Output, 20, Variant()},
    };
    EXPECT_THROW(Open(cs_)->CallProcedure(u"usp_missing", params), Error);
    EXPECT_THROW(Open(u"Driver=QuillonNoSuchDriver;"), Error);
    {
      // Several connections open at once, with a transaction left open on one.
      auto a = Open(cs_);
      auto b = Open(cs_);
      b->BeginTransaction();
      b->Execute(u"UPDATE web_config SET setting = 'b' WHERE global_config = 'a'", {});
    }
    ASSERT_EQ(OpenHandleCount(), handles + 2) << "after call " << i;
    ASSERT_EQ(odbc::OpenStatementCount(), 0) << "after call " << i;
  }
  ClearPools();
  EXPECT_EQ(OpenHandleCount(), handles);
  EXPECT_EQ(OpenFileDescriptors(), descriptors);  // every connection closed its database file
}

TEST_F(OdbcBackend, ServesSeveralThreadsAtOnce) {
  Run(u"CREATE TABLE web_config (global_config varchar(50), setting varchar(200))");
  for (int i = 0; i < 8; ++i) {
    Run(u"INSERT INTO web_config VALUES (?, ?)", {Variant(DecimalText(i)), Variant(u"Ωμέγα " + DecimalText(i))});
  }
  ClearPools();
  const int handles = OpenHandleCount();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Session().ConnectionString = cs_;
      for (int i = 0; i < 50; ++i) {
        Text key = DecimalText((t + i) % 8);
        Variant v = LookupValue(u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(key)});
        if (!v.IsText() || v.text() != u"Ωμέγα " + key) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  ClearPools();
  EXPECT_EQ(OpenHandleCount(), handles);
}

}  // namespace
}  // namespace quillon::db
