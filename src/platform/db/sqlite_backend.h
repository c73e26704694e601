// The embedded database backend (SQLite), chosen by "Provider=SQLite;Data Source=PATH".
//
// It accepts the SQL Server dialect the library writes (see sqlite_dialect.h) and adds
// what SQLite lacks:
//   - getdate(): the local clock as ISO-8601 text; SCOPE_IDENTITY(): the identity of
//     the batch's own last insert, NULL when the batch inserted nothing (triggers'
//     inserts elsewhere do not disturb it, a pooled handle's earlier batch neither);
//   - information_schema.columns with SQL Server type names, kept in step with the
//     schema;
//   - datetime columns that read a value the way the server does: a text in ISO-8601,
//     the server's unseparated forms or the regional format, a number as a day count,
//     stored as ISO-8601 text; an unreadable text fails the write. A text that looks
//     like a number ("1985", "20251231") reaches that reading as the text it was:
//     inserts and updates convert the values of datetime columns before SQLite's
//     numeric column affinity could turn them into numbers;
//   - stored procedures whose bodies are data in the sql_procedure table, with named
//     @Parameters; a result row whose columns all name output parameters (or
//     RETURN_VALUE) sets them instead of being returned.
// Files are opened in WAL mode with a busy timeout, so several threads writing one
// file at once all succeed. "Data Source=:memory:" is one shared in-memory database
// per connection string, alive while a pooled handle holds it.
//
// The backend's units, by concern: sqlite_handle (native statements, connections and
// the pooled handle with its prepared batches), sqlite_functions (the dialect's SQL
// functions), sqlite_schema (the information schema and the date triggers),
// sqlite_cursor (values both ways and the streaming cursor), sqlite_database
// (database creation and the procedure loader) and this one (the connection).
//
// Thread safety: as client.h.
#pragma once

#include <memory>
#include <string>

#include "platform/db/client.h"

struct sqlite3;

namespace quillon::db::sqlite {

std::unique_ptr<Connection> Open(const Text& connection_string);

// Creates (or completes) an embedded database file: runs the schema, installs the
// procedures, and, when `sample` holds a script, loads it. Fails with Error.
void CreateDatabase(const std::string& path, const std::string& schema_sql, const std::string& procedures_sql,
                    const std::string& sample_sql);

// Adds getdate(), the datetime reading the date columns' triggers call and the
// case-insensitive collation of the text columns to a raw SQLite connection, so that
// tools beside the library can read and write those tables.
void RegisterDialectFunctions(sqlite3* db);

// The SQL text of the procedures file split into (name, body) pairs: each procedure
// starts at a line "-- procedure: NAME" and runs to the next such line or "-- end".
std::vector<std::pair<std::string, std::string>> ParseProcedures(const std::string& procedures_sql);

}  // namespace quillon::db::sqlite
