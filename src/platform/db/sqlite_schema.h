// What the embedded database adds to its schema so that it answers as the server:
//   - information_schema.columns, a table in an attached in-memory database, filled
//     from the tables' declared types with the server's type names (int, varchar(n),
//     datetime...), lengths, precisions and nullability;
//   - one trigger after insert and one after update per table with datetime columns,
//     which read what a statement stored there as the server would (quillon_datetime)
//     and store it as ISO-8601 text. They catch what the translated inserts and
//     updates (see sqlite_dialect.h) do not reach, such as INSERT ... SELECT.
// Every function fails with Error and leaves no statement behind.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace quillon::db::sqlite {

// The server's name, length, precision and scale of a declared type ("varchar(50)":
// varchar, 50; "decimal(9,2)": decimal, precision 9, scale 2; "integer": int).
struct ServerType {
  std::string name;
  std::optional<int> length, precision, scale;
};
ServerType ServerTypeOf(const std::string& declared);

// Attaches the empty information_schema database to a new connection.
void CreateInformationSchema(sqlite3* db);
// Fills information_schema.columns anew from the main database's tables and views.
void FillInformationSchema(sqlite3* db);

// Creates the date triggers a table lacks.
void EnsureDateTriggers(sqlite3* db);

// The (table, column) pairs of every datetime column of the main database's tables.
std::vector<std::pair<std::string, std::string>> ReadDateColumns(sqlite3* db);

}  // namespace quillon::db::sqlite
