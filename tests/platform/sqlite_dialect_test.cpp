/*
 * Feeds batches of SQL to TranslateBatch and compares the statements that come back: where a batch
 * is split, which words are rewritten and which flags are set. Tests that look at text alone go
 * through Statements, while the flag and date column tests call TranslateBatch directly. Most
 * rewrites are paired with near misses that must come through unchanged, so a rule that matches
 * too widely fails as well as one that matches too little.
 */
#include "platform/db/sqlite_dialect.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/test_database.h"

namespace quillon::db::sqlite {
namespace {

std::vector<std::string> Statements(const std::string& batch) {
  std::vector<std::string> out;
  for (const auto& s : TranslateBatch(batch)) out.push_back(s.sql);
  return out;
}

// A line break ends a statement only if the next word cannot continue it. SET after "UPDATE a"
// continues it, but a second UPDATE starts a new statement. SELECT continues after an INSERT
// column list, a UNION or an open parenthesis, yet starts afresh after a complete VALUES list.
TEST(SqliteDialect, SplitsBatchesWhereStatementsEnd) {
  QUILLON_SQLITE_ONLY("the embedded database's dialect");
  struct Case {
    std::string batch;
    // An empty list means the batch leaves nothing to run, as when SET NOCOUNT ON stands alone.
    std::vector<std::string> expected;
  } cases[] = {
      {"SET NOCOUNT ON\r\nINSERT INTO t (a) VALUES (?)\r\nSELECT SCOPE_IDENTITY() as IDENT",
       {"INSERT INTO t (a) VALUES (?)", "SELECT SCOPE_IDENTITY() as IDENT"}},
      {"UPDATE a SET x = 1\r\nUPDATE b SET y = 2", {"UPDATE a SET x = 1", "UPDATE b SET y = 2"}},
      {"UPDATE a\r\nSET x = 1", {"UPDATE a\r\nSET x = 1"}},
      {"INSERT INTO a (x)\r\nSELECT x FROM b", {"INSERT INTO a (x)\r\nSELECT x FROM b"}},
      {"SELECT x FROM a\r\nUNION\r\nSELECT x FROM b", {"SELECT x FROM a\r\nUNION\r\nSELECT x FROM b"}},
      {"SELECT x FROM a WHERE y IN (\r\nSELECT y FROM b)", {"SELECT x FROM a WHERE y IN (\r\nSELECT y FROM b)"}},
      {"SELECT 'a\r\nSELECT b'", {"SELECT 'a\r\nSELECT b'"}},
      {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
      {"set nocount on;", {}},
      {"-- a note\r\nSELECT 1", {"SELECT 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Statements(c.batch), c.expected) << c.batch;
}

TEST(SqliteDialect, TranslatesIsNullOnlyAsAFunction) {
  QUILLON_SQLITE_ONLY("the embedded database's dialect");
  EXPECT_EQ(Statements("SELECT isNull(a, '') AS x FROM t"),
            std::vector<std::string>{"SELECT ifnull(a, '') AS x FROM t"});
  // With no parenthesis after it, ISNULL is SQLite's own postfix null test, and renaming it would
  // break the condition.
  EXPECT_EQ(Statements("SELECT a FROM t WHERE a ISNULL"), std::vector<std::string>{"SELECT a FROM t WHERE a ISNULL"});
  EXPECT_EQ(Statements("SELECT 'isNull(' FROM t"), std::vector<std::string>{"SELECT 'isNull(' FROM t"});
  // A comment between the name and its parenthesis is white space (found by fuzzing).
  EXPECT_EQ(Statements("SELECT isNull -- note\n (a, 1) /* x */ FROM t"),
            std::vector<std::string>{"SELECT ifnull \n\n (a, 1) /* x */ FROM t"});
}

// In a bracketed name "]]" stands for one "]", which SQLite's bracket quoting cannot express, so
// such a name moves to double quotes and any double quote inside it is doubled: [a"b]]] names a"b]
// and becomes "a""b]".
TEST(SqliteDialect, DropsTableHintsAndRequotesNamesHoldingABracket) {
  struct Case {
    std::string batch, expected;
  } cases[] = {
      {"SELECT a FROM t WITH (UPDLOCK, ROWLOCK) WHERE a = ?", "SELECT a FROM t WHERE a = ?"},
      {"SELECT a FROM t x with (nolock)", "SELECT a FROM t x"},
      // A common table expression and a WITH holding other words are no hints.
      {"WITH (x) AS (SELECT 1) SELECT * FROM x", "WITH (x) AS (SELECT 1) SELECT * FROM x"},
      {"SELECT f WITH (a)", "SELECT f WITH (a)"},
      {"SELECT [x]]y], [plain] FROM t", "SELECT \"x]y\", [plain] FROM t"},
      {"SELECT [a\"b]]] FROM t", "SELECT \"a\"\"b]\" FROM t"},
  };
  for (const auto& c : cases) EXPECT_EQ(Statements(c.batch), std::vector<std::string>{c.expected}) << c.batch;
}

TEST(SqliteDialect, MarksInsertsAndSchemaQueries) {
  QUILLON_SQLITE_ONLY("the embedded database's dialect");
  auto st = TranslateBatch("INSERT INTO t VALUES (1)\nSELECT data_type FROM information_schema.columns");
  // Stops the test here on a wrong count, since the lines below index both statements.
  ASSERT_EQ(st.size(), 2u);
  EXPECT_TRUE(st[0].is_insert);
  EXPECT_FALSE(st[1].is_insert);
  EXPECT_TRUE(st[1].uses_information_schema);
}

// Values are matched to columns by position in every VALUES row, and the wrapper goes round the
// whole expression: the comma in f(1, 2) separates no values, so the call is wrapped once as the
// second value.
TEST(SqliteDialect, WrapsTheValuesOfDateColumnsOnly) {
  QUILLON_SQLITE_ONLY("the embedded database's dialect");
  // The dbo.T case is wrapped only if the table arrives here without its schema and the columns
  // without their brackets or quotes.
  const DateColumnTest is_date = [](const std::string& table, const std::string& column) {
    return AsciiLower(table) == "t" && (AsciiLower(column) == "d" || column == "valid from");
  };
  struct Case {
    std::string batch;
    std::string expected;
  } cases[] = {
      {"INSERT INTO t (a, d) VALUES (?, ?)", "INSERT INTO t (a, d) VALUES (?, quillon_datetime(?))"},
      {"insert into dbo.T ([valid from], \"D\", x) values (isNull(?, getdate()), f(1, 2), 3), (?, ?, ?)",
       "insert into dbo.T ([valid from], \"D\", x) values (quillon_datetime(ifnull(?, getdate())), "
       "quillon_datetime(f(1, 2)), 3), (quillon_datetime(?), quillon_datetime(?), ?)"},
      {"UPDATE t SET a = 1, d = CASE WHEN ? > 0 THEN ? END WHERE d < getdate()",
       "UPDATE t SET a = 1, d = quillon_datetime(CASE WHEN ? > 0 THEN ? END) WHERE d < getdate()"},
      {"UPDATE t SET d == ?", "UPDATE t SET d == quillon_datetime(?)"},
      {"UPDATE t SET d = :limit WHERE a = @where", "UPDATE t SET d = quillon_datetime(:limit) WHERE a = @where"},
      {"UPDATE t SET d = (SELECT max(d) FROM u), a = ?",
       "UPDATE t SET d = quillon_datetime((SELECT max(d) FROM u)), a = ?"},
      // Other tables, other shapes and other columns are left as they are.
      {"INSERT INTO u (a, d) VALUES (?, ?)", "INSERT INTO u (a, d) VALUES (?, ?)"},
      {"INSERT INTO t (a, d) SELECT a, d FROM u", "INSERT INTO t (a, d) SELECT a, d FROM u"},
      {"INSERT INTO t VALUES (?, ?)", "INSERT INTO t VALUES (?, ?)"},
      {"SELECT d FROM t WHERE d = ?", "SELECT d FROM t WHERE d = ?"},
      {"UPDATE t SET a = 'd = 1'", "UPDATE t SET a = 'd = 1'"},
  };
  for (const auto& c : cases) {
    auto st = TranslateBatch(c.batch, is_date);
    ASSERT_EQ(st.size(), 1u) << c.batch;
    EXPECT_EQ(st[0].sql, c.expected) << c.batch;
  }
}

}  // namespace
}  // namespace quillon::db::sqlite
