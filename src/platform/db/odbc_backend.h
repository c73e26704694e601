// The ODBC backend: how the library reaches SQL Server in production, through
// unixODBC and FreeTDS or Microsoft's driver. It serves every connection string that
// does not name the embedded database ("Driver=...;", "DSN=...;"), handing the string
// to the driver manager as it stands.
//
//   - Statements and batches go to the server as written (SQLExecDirectW), with their
//     `?` markers bound in order: texts as wide characters (nvarchar(4000), or
//     nvarchar(max) beyond 4000 characters), Integer as smallint, Long as int, Byte as
//     tinyint, Boolean as bit 1/0, Double as float, Date as a timestamp to the
//     millisecond, Null and empty as a NULL nvarchar. The server caches the plan of a
//     parameterised batch, so nothing is prepared on the client.
//   - Values are read by column type: bit -> Boolean, tinyint -> Byte, smallint ->
//     Integer, int and bigint -> Long (Double past 32 bits), decimal, numeric and money
//     -> Double (Long without a scale when it fits), float and real -> Double, dates and
//     times -> Date, binary -> one code unit per byte, everything else -> Text read
//     wide in chunks; NULL -> Null.
//   - Every result of a batch is read before Execute returns: the first result set
//     that has columns is kept in memory, the others are drained, so a failing later
//     statement is reported, no statement is left busy on the link (SQL Server allows
//     one active result per connection) and a cursor holds no driver handle.
//   - Procedures are called with the ODBC call escape "{? = call name(?, ...)}". The
//     markers are bound by position: the return value (when a parameter asks for one)
//     first, then the others in the order given, which must be the procedure's
//     declared order. Output values arrive once every result is consumed.
//   - A failure carries the driver's first error record: its native code (SQL Server's
//     error number; -2147467259 when the driver gives none, as for the driver
//     manager's own errors), its message with the driver's bracketed prefixes, and the
//     source "ODBC" followed by the SQLSTATE, e.g. "ODBC 42S02".
//   - Connection handles are pooled per connection string (pool.h); the driver
//     manager's own pooling is left off. A handle goes back to the pool with any open
//     transaction rolled back and is closed instead when its link is broken. Logins
//     time out after 15 seconds, statements after 30, as the original client did.
//
// Thread safety: as client.h. The ODBC environment is shared by the whole process and
// created on first use; the driver manager serialises what needs it.
#pragma once

#include <memory>

#include "platform/db/client.h"

namespace quillon::db::odbc {

std::unique_ptr<Connection> Open(const Text& connection_string);

}  // namespace quillon::db::odbc
