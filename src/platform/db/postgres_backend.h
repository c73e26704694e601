// The server database backend (PostgreSQL, through libpq), chosen by
// "Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;Password=...".
//
// Connection string keys (letter case ignored; any other key is refused, so a typing
// mistake is not silently ignored):
//   Host (a name, an address or a Unix socket folder), Port, Database (or Initial
//   Catalog), User ID (or User, UID), Password (or PWD), SSL Mode (libpq's sslmode),
//   Application Name, Connect Timeout (seconds, default 15), Command Timeout (seconds a
//   statement may run, default 30; 0 waits for ever), Max Pool Size (open connections
//   per process, default 20), Idle Timeout (seconds an unused pooled connection stays
//   open, default 60; 0 keeps it), Prepared Statements (Yes by default; No for a pooler
//   that hands each transaction another server session, such as pgbouncer in
//   transaction mode).
//
// What the backend does with the SQL Server dialect the library writes:
//   - statements are translated by postgres_dialect.h and prepared once per
//     connection (by the batch's text as the caller gave it); a batch is run statement
//     by statement on one connection, and the first result set that has columns is
//     returned;
//   - each parameter goes as the type the server expects it in (it describes every
//     statement once): a date parameter is read by the library in the host's regional
//     format (server_dates.h), never by the server's DateStyle; a Boolean is true/false
//     where a boolean is expected and 1/0 elsewhere; a statement whose parameter types
//     the server cannot tell ("? IS NULL") is prepared again with the types the values
//     give;
//   - values come back by column type: boolean -> Boolean, smallint -> Integer,
//     integer -> Long, bigint -> Long (Double past 32 bits), numeric and floating point
//     -> Double, timestamp and date -> Date, NULL -> Null, everything else -> Text;
//     result column names are compared without regard to letter case (client.h);
//   - SCOPE_IDENTITY() is the identity the batch's own insert returned (RETURNING), in
//     the same round trip as the insert;
//   - a procedure is the function of that name, called as
//     "SELECT * FROM name(param => $1, ...)" with its input parameters; a result whose
//     columns all name output parameters (or RETURN_VALUE) sets them instead of being
//     returned; a function returning void returns no rows;
//   - a failure carries SQLSTATE in its source ("PostgreSQL 23505") and the server's
//     message (with its detail); its number is SQL Server's for the classes pages act
//     on: 2627 unique violation, 547 check or foreign key, 515 not null, 8152 a value
//     too long (a text column's length check), 241 an unreadable date, 245 a conversion, 1205 a deadlock or
//     serialization failure (the server rolled the transaction back: it may be run
//     again), 208 no such table, 207 no such column; -2147467259 for any other failure,
//     a lost connection among them, after which the handle is never reused;
//   - a pooled connection that the server closed meanwhile (a restart) is noticed when
//     it is taken from the pool and replaced by a new one, so the next call after a
//     restart succeeds;
//   - a statement that runs longer than the command timeout is cancelled and fails.
//
// Thread safety: as client.h. Each connection is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/db/client.h"

namespace quillon::db::postgres {

std::unique_ptr<Connection> Open(const Text& connection_string);

// Creates the database the string names when the server has none of that name (first
// dropping it, and ending its sessions, when `replace` is set), then its objects: runs
// the schema and procedure scripts (each all or nothing) and, when `sample_sql` holds a
// script, loads it and moves the identities past the rows it stored. Fails with Error.
void CreateDatabase(const Text& connection_string, bool replace, const std::string& schema_sql,
                    const std::string& procedures_sql, const std::string& sample_sql);

}  // namespace quillon::db::postgres
