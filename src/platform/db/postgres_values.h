// Values between the library and PostgreSQL, in the text format of the protocol, and
// the server's failures as the library's errors.
//
//   - a parameter is written as the type the server described for it (ParameterText):
//     a date read by the library as the server reads a date (server_dates.h), never by
//     the server's DateStyle; Booleans as true/false for a boolean and 1/0 elsewhere;
//     whole numbers in decimal; a double cut to a whole number where an integer is
//     expected, as the server converts one; empty and Null as NULL;
//   - a result value is read by its column's type (ColumnValue): boolean -> Boolean,
//     smallint -> Integer, integer -> Long, bigint -> Long (Double past 32 bits),
//     numeric and floating point -> Double, timestamp and date -> Date, anything else
//     -> Text;
//   - a failure keeps SQLSTATE (in the source) and the server's message with its
//     detail; its number is SQL Server's for the classes pages act on (see
//     postgres_backend.h).
//
// Thread safety: pure; any thread.
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "core/variant.h"

namespace quillon::db::postgres {

// The built-in types the backend reads and writes by their fixed object ids.
namespace oid {
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700, kVoid = 2278;
}

inline const Text kSource = u"PostgreSQL";

// The number the library gives a failure for which the server gives no SQL Server
// equivalent (the client's "unspecified error").
constexpr int32_t kUnspecifiedFailure = -2147467259;

// The text sent for `value` as a parameter of type `type`; nullopt for NULL. A text
// that cannot be read as the date a date parameter needs fails with Error (241).
std::optional<std::string> ParameterText(const Variant& value, Oid type);

// The type a value is sent as when the server cannot tell a parameter's type.
Oid TypeOfValue(const Variant& value);

// Whether values of `type` are read as texts (citext and the other types the backend
// has no reading of its own included).
bool IsTextType(Oid type);

// The value of a result field (its text, `length` bytes) of type `type`.
Variant ColumnValue(const char* text, int length, Oid type);

// The failure a result reports.
Error ResultError(const PGresult* result);

// A failure of the connection itself (no result to read): libpq's message.
Error ConnectionError(PGconn* conn, const char* what);

// SQL Server's number for a SQLSTATE (kUnspecifiedFailure when there is none).
int32_t ServerNumberOf(const std::string& sqlstate);

}  // namespace quillon::db::postgres
