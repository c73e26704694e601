/*
 * Carries values to and from PostgreSQL as text and turns libpq's failures into Error. On the way
 * out, the parameter's type is looked at first, because dates and booleans need their own reading,
 * and the value's own type decides the rest. On the way back, the column's type alone picks the
 * conversion, with text as the fallback. Failures get their number from a table of SQLSTATE codes,
 * so callers can act on one set of numbers. No function keeps state between calls.
 */
#include "platform/db/postgres_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/regional.h"
#include "platform/db/server_dates.h"

namespace quillon::db::postgres {

namespace {

// An oid is not counted here, so a double sent to an oid parameter is not cut to a whole number.
bool IsIntegerType(Oid type) { return type == oid::kInt2 || type == oid::kInt4 || type == oid::kInt8; }
bool IsDateType(Oid type) { return type == oid::kTimestamp || type == oid::kTimestampTz || type == oid::kDate; }

// Seventeen significant digits bring any double back unchanged, at the price of texts such as
// 0.10000000000000001 for 0.1. The longest result, with sign, point and exponent, is about 24
// characters, well within the buffer.
std::string DoubleText(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::optional<std::string> DateParameter(const Variant& value) {
  std::optional<Date> date;
  switch (value.type()) {
    case VarType::Date: date = value.ToDate(); break;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Double:
      // A number is a count of days from 1 January 1900, so 0 gives that day and 1.5 gives noon on
      // 2 January. A count out of range fails with 220, a text that cannot be read with 241.
      date = ServerDateOfDayCount(value.ToDouble());
      if (!date) throw Error(220, FromUtf8(kServerDateOverflow), kSource);
      break;
    // Any nonzero Boolean counts as day 1, whatever number stands for True, so the result is 1 or
    // 2 January 1900.
    case VarType::Boolean: date = ServerDateOfDayCount(value.ToLong() != 0 ? 1 : 0); break;
    default:
      // An empty text does not fail here: it is read as 1 January 1900. Null and Empty never
      // arrive, since ParameterText has already sent them as NULL.
      date = ReadServerDateText(ToUtf8(value.ToText()));
      if (!date) throw Error(kServerDateConversionNumber, FromUtf8(kServerDateConversionFailed), kSource);
  }
  return IsoDateText(*date);
}

std::optional<std::string> BooleanParameter(const Variant& value) {
  if (value.IsBoolean() || value.IsNumeric()) return value.ToDouble() != 0 ? "t" : "f";
  // A text: a number is true unless zero; anything else as the server reads it.
  const std::string text = ToUtf8(Trim(value.ToText()));
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // The number must reach the last character: "2.5" gives t and "0.0" gives f, but "1abc" and
  // "yes" are sent as they are, for PostgreSQL to accept or refuse.
  if (!text.empty() && end == text.c_str() + text.size()) return number != 0 ? "t" : "f";
  return text;
}

}  // namespace

// The order of the tests matters. NULL comes first, so the helpers need no case for it; date and
// boolean types come before the switch, so a Boolean meant for a boolean column becomes t or f and
// not 1 or 0.
std::optional<std::string> ParameterText(const Variant& value, Oid type) {
  if (value.IsNull() || value.IsEmpty()) return std::nullopt;
  if (IsDateType(type)) return DateParameter(value);
  if (type == oid::kBool) return BooleanParameter(value);
  switch (value.type()) {
    case VarType::Boolean: return value.ToLong() != 0 ? "1" : "0";
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return std::to_string(value.ToLong());
    case VarType::Double: {
      const double d = value.ToDouble();
      // Cuts toward zero: 2.9 is sent as 2 and -2.9 as -2. Infinity and NaN go out as they are,
      // and the server decides.
      if (IsIntegerType(type) && std::isfinite(d)) return DoubleText(std::trunc(d));
      return DoubleText(d);
    }
    case VarType::Date: return IsoDateText(value.ToDate());
    case VarType::Object: throw Error::TypeMismatch();
    default: return ToUtf8(value.ToText());
  }
}

// Byte shares the 16-bit type because PostgreSQL has no one-byte integer. Null and Empty have no
// type of their own and end up as text.
Oid TypeOfValue(const Variant& value) {
  switch (value.type()) {
    case VarType::Boolean: return oid::kBool;
    case VarType::Integer:
    case VarType::Byte: return oid::kInt2;
    case VarType::Long: return oid::kInt4;
    case VarType::Double: return oid::kFloat8;
    case VarType::Date: return oid::kTimestamp;
    default: return oid::kText;
  }
}

// The types listed are exactly those ColumnValue converts, so a type added to one switch belongs
// in the other too.
bool IsTextType(Oid type) {
  switch (type) {
    case oid::kBool:
    case oid::kInt2:
    case oid::kInt4:
    case oid::kOid:
    case oid::kInt8:
    case oid::kFloat4:
    case oid::kFloat8:
    case oid::kNumeric:
    case oid::kTimestamp:
    case oid::kTimestampTz:
    case oid::kDate: return false;
    default: return true;
  }
}

// The text must end with a zero byte, as libpq's fields do, because the number cases ignore the
// length. A NULL field has no case here and libpq gives it as an empty text, which would read as
// 0, so the caller must test for NULL first.
Variant ColumnValue(const char* text, int length, Oid type) {
  switch (type) {
    case oid::kBool: return Variant(text[0] == 't' ? kTrue : kFalse);
    case oid::kInt2: return Variant(static_cast<int16_t>(std::strtol(text, nullptr, 10)));
    case oid::kInt4:
    case oid::kOid: return Variant(static_cast<int32_t>(std::strtol(text, nullptr, 10)));
    case oid::kInt8: {
      const long long n = std::strtoll(text, nullptr, 10);
      // 2147483647 still comes back as a Long, while 2147483648 becomes a Double. A Double holds
      // whole numbers exactly only up to 2^53, so larger ones may be rounded.
      if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int32_t>(n));
      return Variant(static_cast<double>(n));
    }
    case oid::kFloat4:
    case oid::kFloat8:
    case oid::kNumeric: return Variant(std::strtod(text, nullptr));
    case oid::kTimestamp:
    case oid::kTimestampTz:
    case oid::kDate: {
      // ISO output ("2024-01-15 09:30:00.12", "+01" on a timestamptz): the date and time only.
      std::string_view iso(text, static_cast<size_t>(length));
      // The search starts at 19, the length of "2024-01-15 09:30:00", so the hyphens of the date
      // are not taken for the sign of the offset. With no sign found, as in "infinity", the whole
      // text stays.
      if (type == oid::kTimestampTz) iso = iso.substr(0, iso.find_first_of("+-", 19));
      if (auto date = ParseIsoDate(iso)) return Variant(*date);
      break;  // beyond what a date holds (year 10000, BC, infinity): the text
    }
    default: break;
  }
  return Variant(FromUtf8(std::string_view(text, static_cast<size_t>(length))));
}

// Compares the full five characters, not the class: a code missing from the table gives
// kUnspecifiedFailure even if its neighbours are listed.
int32_t ServerNumberOf(const std::string& sqlstate) {
  struct Pair {
    const char* state;
    int32_t number;
  };
  static const Pair kNumbers[] = {
      {"23505", 2627},  // unique violation
      {"23503", 547},   // foreign key
      {"23514", 547},   // check
      {"23502", 515},   // not null
      {"22001", 8152},  // a value too long for its column
      {"22007", 241},   // a date that cannot be read
      {"22008", 242},   // a date out of range
      {"22P02", 245},   // a text that is not a number
      {"22003", 220},   // arithmetic overflow
      {"22012", 8134},  // division by zero
      {"40001", 1205},  // serialization failure: run the transaction again
      {"40P01", 1205},  // deadlock: run the transaction again
      {"42P01", 208},   // no such table
      {"42703", 207},   // no such column
      {"42883", 2812},  // no such function (procedure)
      {"42601", 102},   // syntax
  };
  for (const Pair& p : kNumbers) {
    if (sqlstate == p.state) return p.number;
  }
  return kUnspecifiedFailure;
}

Error ResultError(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
  // A result that libpq made itself may lack the separate fields, so the whole message stands in
  // for the primary one. Its closing line break is trimmed before the detail is added.
  std::string message = primary != nullptr ? primary : PQresultErrorMessage(result);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (detail != nullptr && *detail != '\0') message += std::string(" (") + detail + ")";
  // A result without a code counts as a connection failure, which is what 08006 means in the
  // SQLSTATE standard. It is not in the table, so the number is the unspecified one.
  const std::string sqlstate = state != nullptr ? state : "08006";
  int32_t number = ServerNumberOf(sqlstate);
  // The schema keeps a text column's length as a check named <table>_<column>_length:
  // breaking it is the server's "String or binary data would be truncated".
  const char* constraint = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
  if (sqlstate == "23514" && constraint != nullptr) {
    const std::string_view name(constraint);
    // A check named "customers_name_length" turns 547 into 8152. The size test asks for at least
    // one character before the suffix.
    if (name.size() > 7 && name.substr(name.size() - 7) == "_length") number = 8152;
  }
  return Error(number, FromUtf8(message), kSource + u" " + Ascii(sqlstate));
}

// A null connection is what libpq returns when it cannot allocate one, so there is no message to
// ask for. The caller's own words serve only when libpq's message is empty after trimming.
Error ConnectionError(PGconn* conn, const char* what) {
  std::string message = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (message.empty()) message = what;
  return Error(kUnspecifiedFailure, FromUtf8(message), kSource + u" 08006");
}

}  // namespace quillon::db::postgres
