// The SQL Server dialect, as PostgreSQL needs to receive it.
//
// Each statement of a batch (sql_tokens.h splits it) goes through small passes over
// its tokens:
//   - isNull(a, b) becomes coalesce(a, b);
//   - CONVERT(type, value) becomes CAST(value AS type), the type in PostgreSQL's name
//     (int -> integer, datetime -> timestamp(3), varchar(max) -> text, ...); with style
//     106 to a text type the value is written "dd Mon yyyy" first, as the server writes
//     a date in that style;
//   - a quoted name ([a b], "a b") is written in double quotes and in lower case: the
//     schema's names are lower case, and the server compares names without regard to
//     letter case;
//   - information_schema.columns becomes quillon_columns, the schema's view of
//     PostgreSQL's own information schema with SQL Server's type names;
//   - table hints go, and a hint that locks the rows read for an update (UPDLOCK,
//     XLOCK) becomes "FOR UPDATE" at the statement's end;
//   - SCOPE_IDENTITY(): a statement that only selects it is answered by the backend
//     from the batch's own insert (no round trip); an insert of such a batch into a
//     table with an identity column returns that column (RETURNING), which the backend
//     keeps as the batch's identity; anywhere else the call becomes a parameter the
//     backend fills with that identity;
//   - the `?` markers become $1, $2, ... in each statement.
// String literals and comments are never touched.
//
// Every function is pure and safe to call from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::db::postgres {

struct DialectStatement {
  std::string sql;                // translated, with $n markers
  int parameter_count = 0;        // how many of the batch's `?` values it takes, in order
  int identity_parameter = 0;     // $n that takes the batch's identity (0: none)
  bool selects_identity = false;  // "SELECT SCOPE_IDENTITY() [AS name]" alone
  std::string identity_name;      // that result's column name
  bool returns_identity = false;  // an insert whose RETURNING gives the batch's identity
};

// The identity column of a table (name as written, unquoted); "" when it has none.
using IdentityColumnOf = std::function<std::string(const std::string& table)>;

std::vector<DialectStatement> TranslateBatch(std::string_view batch, const IdentityColumnOf& identity_of = {});

// A type of the SQL Server dialect ("varchar(11)", "datetime", "int") in PostgreSQL's name.
std::string PostgresTypeName(std::string_view server_type);

}  // namespace quillon::db::postgres
