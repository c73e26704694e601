// The pure pieces of the ODBC backend: reading statement texts for parameter markers,
// writing the call escape of a stored procedure, and converting between the library's
// values and the value structures ODBC hands over.
//
// Nothing here talks to a driver; every function is pure and safe to call from any
// thread.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string_view>

#include "core/variant.h"

namespace quillon::db::odbc {

// The `?` parameter markers of a statement or batch, in the SQL Server dialect: a `?`
// inside a '...' literal (N'...' too), a "..." or [...] identifier, a -- comment or a
// /* ... */ comment (nested, as the server nests them) is not a marker.
int CountParameterMarkers(TextView sql);

// True when `name` can go into a call escape as it stands: one to four dot-separated
// parts, each a plain identifier (letters, digits, _ @ # $) or a [bracketed] one without
// ']' inside. Anything else (spaces, quotes, ';', parentheses) is refused, so that a
// name can never carry statement text to the server.
bool IsPlainProcedureName(TextView name);

// The ODBC call escape for a procedure with `arguments` markers after the name:
// "{? = call name(?, ?)}" with a return value, "{call name(?, ?)}" without, and no
// parentheses when there are no arguments.
Text ProcedureCallText(TextView name, int arguments, bool with_return);

// A whole number as the narrowest Variant its column type asks for: bit -> Boolean,
// tinyint -> Byte, smallint -> Integer (each only when the value fits), else Long when
// it fits 32 bits, else Double.
Variant WholeNumberValue(int64_t value, SQLSMALLINT sql_type);

// A decimal, numeric or money value read as its ODBC character form ("-12.3400"):
// Long when the column has no scale and the value fits 32 bits, else Double. Null when
// the text is not a number (no driver sends one).
Variant NumericTextValue(std::string_view text, int scale);

// Date serials and ODBC's date structures. A timestamp outside the calendar the
// library can hold (years 100 to 9999) gives nullopt; fractions finer than a
// millisecond are cut.
std::optional<Date> DateFromTimestamp(const SQL_TIMESTAMP_STRUCT& ts);
Date DateFromTime(const SQL_TIME_STRUCT& t);
SQL_TIMESTAMP_STRUCT TimestampFromDate(Date date);

}  // namespace quillon::db::odbc
