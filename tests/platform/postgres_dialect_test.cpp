/*
 * Checks the translation of batches in the server's SQL dialect into PostgreSQL statements by
 * comparing exact output text, spacing and quoting included. A batch goes through TranslateBatch
 * together with a callback that names a table's identity column, and comes back as one entry per
 * resulting statement. The first two tests look at the SQL text alone. The identity test also
 * reads the flags, parameter counts and names that tie an insert to a later request for its new
 * key. Type names are checked separately through PostgresTypeName.
 */
#include "platform/db/postgres_dialect.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace quillon::db::postgres {
namespace {

// The column comes back already quoted, because it appears in exactly this form after RETURNING.
// An empty result means the table has no identity column. The name is lower-cased first, so any
// letter case of location matches.
std::string IdentityOf(const std::string& table) { return AsciiLower(table) == "location" ? "\"location_ref\"" : ""; }

// Keeps only the SQL text, so tables built on it do not check parameter counts or identity flags.
std::vector<std::string> Statements(const std::string& batch) {
  std::vector<std::string> out;
  for (const auto& s : TranslateBatch(batch, IdentityOf)) out.push_back(s.sql);
  return out;
}

// Placeholder numbers restart with each statement: the two updates use $1, then $1 and $2. A
// question mark inside a text or a comment takes no number, so the b = ? after both still becomes
// $1.
TEST(PostgresDialect, TranslatesEachStatementOfABatch) {
  struct Case {
    std::string batch;
    // One entry per translated statement, in order; an empty list means the batch leaves nothing
    // to run, as with set nocount on.
    std::vector<std::string> expected;
  } cases[] = {
      {"SELECT isNull(a, '') AS x FROM t WHERE b = ? AND c = ?",
       {"SELECT coalesce(a, '') AS \"x\" FROM t WHERE b = $1 AND c = $2"}},
      {"UPDATE a SET x = ?\r\nUPDATE b SET y = ? WHERE z = ?",
       {"UPDATE a SET x = $1", "UPDATE b SET y = $1 WHERE z = $2"}},
      {"SELECT CONVERT(varchar(11), ip.start_date, 106) AS s FROM ind_prog ip",
       {"SELECT CAST(quillon_date_style_106(ip.start_date) AS varchar(11)) AS \"s\" FROM ind_prog ip"}},
      {"SELECT CONVERT(int, x), CONVERT(nvarchar(max), y), CONVERT(datetime, ?) FROM t",
       {"SELECT CAST(x AS integer), CAST(y AS text), CAST($1 AS timestamp(3)) FROM t"}},
      {"SELECT [Report_REF], \"IDENT\", [a]]b] FROM [dbo].[Report]",
       {"SELECT \"report_ref\", \"ident\", \"a]b\" FROM \"dbo\".\"report\""}},
      {"SELECT data_type FROM information_schema.columns WHERE table_name = ?",
       {"SELECT data_type FROM quillon_columns WHERE table_name = $1"}},
      {"SELECT individual_ref FROM individual WITH (UPDLOCK, ROWLOCK) WHERE individual_ref = ?",
       {"SELECT individual_ref FROM individual WHERE individual_ref = $1 FOR UPDATE"}},
      {"SELECT a FROM t WITH (NOLOCK)", {"SELECT a FROM t"}},
      // Texts, comments and words that only look like the dialect are left alone.
      {"SELECT 'isNull(?)', a FROM t -- where ?\r\nWHERE b = ?", {"SELECT 'isNull(?)', a FROM t \n\nWHERE b = $1"}},
      {"set nocount on", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Statements(c.batch), c.expected) << c.batch;
}

// ORDER BY name finds the alias Name despite the letter case and must be written quoted, since
// PostgreSQL folds unquoted names to lower case and would miss the column. The AS inside CAST
// introduces a type, not an alias, so int stays unquoted while Total is quoted.
TEST(PostgresDialect, ResultColumnsKeepTheNamesTheStatementGivesThem) {
  struct Case {
    std::string batch;
    std::vector<std::string> expected;
  } cases[] = {
      // A select list's alias keeps its letters (the server names the column so); names
      // elsewhere, a table's alias among them, are the schema's lower-case ones.
      {"SELECT l.location_ref AS memberAddress, [Town] AS [Town Name] FROM location AS L WHERE L.town = ?",
       {"SELECT l.location_ref AS \"memberAddress\", \"town\" AS \"Town Name\" FROM location AS L WHERE L.town = $1"}},
      {"SELECT CAST(a AS int) AS Total, (SELECT max(b) AS Top FROM u) AS Inner_ FROM t",
       {"SELECT CAST(a AS int) AS \"Total\", (SELECT max(b) AS \"Top\" FROM u) AS \"Inner_\" FROM t"}},
      // ORDER BY an alias names it as the list does; NULL sorts first going up, last going down.
      {"SELECT surname AS Name, town FROM t ORDER BY name, t.town DESC, lower(x) ASC",
       {"SELECT surname AS \"Name\", town FROM t ORDER BY \"Name\" NULLS FIRST, t.town DESC NULLS LAST, lower(x) ASC "
        "NULLS FIRST"}},
      {"SELECT a FROM t ORDER BY a NULLS LAST", {"SELECT a FROM t ORDER BY a NULLS LAST"}},
      {"SELECT row_number() OVER (ORDER BY a DESC) AS n FROM t",
       {"SELECT row_number() OVER (ORDER BY a DESC NULLS LAST) AS \"n\" FROM t"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Statements(c.batch), c.expected) << c.batch;
}

TEST(PostgresDialect, TheIdentityComesFromTheInsertsOwnRoundTrip) {
  auto st = TranslateBatch(
      "SET NOCOUNT ON\r\nINSERT INTO location (town) VALUES (?)\r\nSELECT SCOPE_IDENTITY() as IDENT", IdentityOf);
  // SET NOCOUNT ON yields no statement, so three lines give two entries. The check is an ASSERT
  // because the lines below index into the vector.
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].sql, "INSERT INTO location (town) VALUES ($1) RETURNING \"location_ref\"");
  EXPECT_TRUE(st[0].returns_identity);
  EXPECT_EQ(st[0].parameter_count, 1);
  EXPECT_TRUE(st[1].selects_identity);
  EXPECT_EQ(st[1].identity_name, "IDENT");
  EXPECT_EQ(st[1].parameter_count, 0);

  // A table without an identity column returns nothing; a batch that never asks for
  // the identity keeps its insert as it is.
  st = TranslateBatch("INSERT INTO other (a) VALUES (1)\nSELECT SCOPE_IDENTITY()", IdentityOf);
  EXPECT_FALSE(st[0].returns_identity);
  // Without an alias the column is called scope_identity; IDENT above came from the statement's
  // own alias, letter case kept.
  EXPECT_EQ(st[1].identity_name, "scope_identity");
  st = TranslateBatch("INSERT INTO location (town) VALUES (?)", IdentityOf);
  EXPECT_EQ(st[0].sql, "INSERT INTO location (town) VALUES ($1)");

  // Used inside another statement, the identity is a parameter past the statement's own.
  st = TranslateBatch("INSERT INTO location (town) VALUES (?)\nINSERT INTO link (a, b) VALUES (?, SCOPE_IDENTITY())",
                      IdentityOf);
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[1].sql, "INSERT INTO link (a, b) VALUES ($1, $2::bigint)");
  // Counts only the statement's own question marks. The identity takes the next 1-based position,
  // here 1 + 1 = 2, matching $2 in the text.
  EXPECT_EQ(st[1].parameter_count, 1);
  EXPECT_EQ(st[1].identity_parameter, 2);
}

// Type names match in any letter case and keep their length or precision, except that a length of
// max becomes text. PostgreSQL has no one-byte integer, so tinyint widens to smallint.
TEST(PostgresDialect, TypeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"int", "integer"},
      {"tinyint", "smallint"},
      {"bit", "boolean"},
      {"datetime", "timestamp(3)"},
      {"float", "double precision"},
      {"varchar(11)", "varchar(11)"},
      {"NVARCHAR(20)", "varchar(20)"},
      {"varchar(max)", "text"},
      {"decimal(9,2)", "decimal(9,2)"},
      {"money", "numeric(19,4)"},
  };
  for (const auto& [server, expected] : cases) EXPECT_EQ(PostgresTypeName(server), expected) << server;
}

}  // namespace
}  // namespace quillon::db::postgres
