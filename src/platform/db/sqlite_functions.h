// The SQL functions the SQL Server dialect needs on the embedded database:
//   - getdate(): the local clock as ISO-8601 text;
//   - quillon_datetime(value): a value read as the server reads it into a datetime
//     column (the date triggers and the translated inserts and updates call it): a
//     number counts days from 1 January 1900; a text is read as ISO-8601, in the
//     regional format, or in the server's unseparated forms (yyyymmdd, yymmdd, yyyy);
//     the empty text is 1 January 1900; anything else fails as the server fails;
//   - SCOPE_IDENTITY(): the identity of the running batch's last insert on the handle.
// Every function reports failures as SQL errors; nothing is thrown through SQLite.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/regional.h"

struct sqlite3;

namespace quillon::db::sqlite {

// Adds the functions to a connection; SCOPE_IDENTITY() only with the identity to read
// (the handle's, which the batch that runs on it sets), kept for the connection's life.
void RegisterFunctions(sqlite3* db, std::optional<int64_t>* scope_identity);

}  // namespace quillon::db::sqlite
