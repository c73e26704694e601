// The SQL Server dialect, as the embedded database needs to receive it.
//
// The library writes its statements in the SQL Server dialect. SQLite understands most
// of it once getdate(), SCOPE_IDENTITY() and the information schema exist (the backend
// provides those); what remains is done here, as small passes over each statement's
// tokens (sql_tokens.h splits the batch):
//   - isNull(a, b) becomes ifnull(a, b) (in SQLite, ISNULL is an operator keyword);
//   - CONVERT(type, value[, style]) becomes quillon_convert('type', value[, style]),
//     a function the backend registers (RegisterConversionFunctions): to a text type
//     with style 106 a date reads "05 Mar 2009", as the server writes it; a text type's
//     length cuts the text; the number types convert as the server does, failing on a
//     text that is not a number;
//   - table hints ("WITH (UPDLOCK, ROWLOCK)") go: a write transaction holds the whole
//     database's write lock from its start;
//   - a bracketed name holding "]]" (the server's way of writing "]" in one) is written
//     in double quotes, which SQLite reads whole;
//   - given a test of which columns are datetime columns, the value an
//     "INSERT INTO t (columns) VALUES (...)" or an "UPDATE t SET column = value" gives
//     such a column is wrapped in quillon_datetime(...), so it is read as a date before
//     SQLite's column affinity could turn a text like "1985" into a number.
// String literals, quoted identifiers and comments are never touched.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quillon::db::sqlite {

struct DialectStatement {
  std::string sql;         // translated for SQLite
  bool is_insert = false;  // INSERT or REPLACE: its identity becomes SCOPE_IDENTITY()
  bool uses_information_schema = false;
};

// Whether column `column` of table `table` (names as written, unquoted) is a datetime column.
using DateColumnTest = std::function<bool(const std::string& table, const std::string& column)>;

// Splits a batch and translates each statement; empty statements and the ones SQLite
// has no use for are left out. Without `is_date`, no value is wrapped.
std::vector<DialectStatement> TranslateBatch(std::string_view batch, const DateColumnTest& is_date = {});

// Adds quillon_convert(type, value[, style]) to a connection.
void RegisterConversionFunctions(sqlite3* db);

// A date text (ISO-8601, as the embedded database keeps dates) in the server's style
// 106, "dd Mon yyyy"; nullopt when the text is not a date.
std::optional<std::string> DateStyle106(std::string_view iso);

}  // namespace quillon::db::sqlite
