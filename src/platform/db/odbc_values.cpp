/*
 * Scans SQL text for parameter markers, builds procedure call escapes, and converts numbers and
 * dates between ODBC's forms and the library's. Marker counting moves one index through the text,
 * and the skip helpers advance that same index past quoted runs and block comments. The call
 * builder copies the procedure name unchanged, so the name check has to come first. Date
 * conversions go through DateParts at millisecond precision. No state is kept between calls.
 */
#include "platform/db/odbc_values.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quillon::db::odbc {

namespace {

// Skips a quoted run that starts at `i` and ends at `close`; a doubled closing
// character stays inside the run.
void SkipQuoted(TextView sql, size_t& i, char16_t close) {
  const size_t n = sql.size();
  // Steps past the opening character first: for quotes it equals `close` and would end the run at
  // once.
  ++i;
  while (i < n) {
    if (sql[i] == close) {
      // In 'it''s' the middle pair is stepped over as one, so the run ends at the last quote. An
      // unclosed run leaves `i` at the end of the text.
      if (i + 1 < n && sql[i + 1] == close) {
        i += 2;
        continue;
      }
      ++i;
      return;
    }
    ++i;
  }
}

// Skips a block comment that starts at `i`, nested ones included.
void SkipBlockComment(TextView sql, size_t& i) {
  const size_t n = sql.size();
  // Starts at zero because the loop itself counts the opening marker that `i` stands on.
  int depth = 0;
  while (i < n) {
    if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      ++depth;
      i += 2;
    } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
      i += 2;
      if (--depth == 0) break;
    } else {
      ++i;
    }
  }
}

}  // namespace

int CountParameterMarkers(TextView sql) {
  int markers = 0;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    char16_t c = sql[i];
    if (c == u'\'') {
      SkipQuoted(sql, i, u'\'');
    } else if (c == u'"') {
      SkipQuoted(sql, i, u'"');
    } else if (c == u'[') {
      SkipQuoted(sql, i, u']');
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      SkipBlockComment(sql, i);
    } else {
      if (c == u'?') ++markers;
      ++i;
    }
  }
  return markers;
}

namespace {

// ASCII only: a name with other letters passes only in its bracketed form.
bool IsPlainNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'@' ||
         c == u'#' || c == u'$';
}

}  // namespace

bool IsPlainProcedureName(TextView name) {
  int parts = 0;
  size_t i = 0;
  const size_t n = name.size();
  while (true) {
    if (i >= n) return false;  // empty name, or a trailing '.'
    if (name[i] == u'[') {
      // Takes the first closing bracket, so a doubled one, as in [a]]b], fails below: what follows
      // a part must be a dot or the end.
      size_t close = name.find(u']', i + 1);
      if (close == TextView::npos || close == i + 1) return false;
      for (size_t k = i + 1; k < close; ++k) {
        if (name[k] < 0x20 || name[k] == u'[') return false;
      }
      i = close + 1;
    } else {
      size_t start = i;
      while (i < n && IsPlainNameChar(name[i])) ++i;
      if (i == start) return false;
    }
    if (++parts > 4) return false;
    if (i == n) return true;
    if (name[i] != u'.') return false;
    ++i;
  }
}

Text ProcedureCallText(TextView name, int arguments, bool with_return) {
  Text out = with_return ? u"{? = call " : u"{call ";
  out += name;
  if (arguments > 0) {
    out += u"(";
    for (int k = 0; k < arguments; ++k) out += k == 0 ? u"?" : u", ?";
    out += u")";
  }
  out += u"}";
  return out;
}

// A value outside its column type's range falls through to the wider tests: a tinyint of 300
// becomes a Long, while a bigint of 3000000000 becomes a Double, which is exact only up to 2^53.
Variant WholeNumberValue(int64_t value, SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_BIT: return Variant(Boolean::Of(value != 0));
    case SQL_TINYINT:
      if (value >= 0 && value <= 255) return Variant(static_cast<uint8_t>(value));
      break;
    case SQL_SMALLINT:
      if (value >= INT16_MIN && value <= INT16_MAX) return Variant(static_cast<int16_t>(value));
      break;
    default: break;
  }
  if (value >= INT32_MIN && value <= INT32_MAX) return Variant(static_cast<int32_t>(value));
  return Variant(static_cast<double>(value));
}

Variant NumericTextValue(std::string_view text, int scale) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string digits;
  // from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Some drivers write fractions without the leading zero (".50", "-.50").
  if (!text.empty() && text.front() == '.') {
    digits = "0" + std::string(text);
  } else if (text.size() > 1 && text[0] == '-' && text[1] == '.') {
    digits = "-0" + std::string(text.substr(1));
  } else {
    digits = std::string(text);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, so "12a" gives Null, as does a number too large for a double.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return Variant::Null();
  // The range test comes before the cast, which would be undefined for a double beyond 32 bits.
  // With scale 0, "12" becomes a Long; "12.00" with scale 2 stays a Double.
  if (scale == 0 && std::trunc(value) == value && value >= INT32_MIN && value <= INT32_MAX) {
    return Variant(static_cast<int32_t>(value));
  }
  return Variant(value);
}

std::optional<Date> DateFromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  DateParts p;
  p.year = ts.year;
  p.month = ts.month;
  p.day = ts.day;
  p.hour = ts.hour;
  p.minute = ts.minute;
  p.second = ts.second;
  // ODBC counts the fraction in billionths of a second: 123456789 becomes 123 milliseconds.
  p.millisecond = static_cast<int>(ts.fraction / 1000000);
  return MakeDate(p);
}

Date DateFromTime(const SQL_TIME_STRUCT& t) {
  DateParts p;  // the zero date: a time of day alone
  p.hour = t.hour;
  p.minute = t.minute;
  p.second = t.second;
  return MakeDate(p).value_or(Date{});
}

SQL_TIMESTAMP_STRUCT TimestampFromDate(Date date) {
  DateParts p = SplitDate(date);
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(p.year);
  ts.month = static_cast<SQLUSMALLINT>(p.month);
  ts.day = static_cast<SQLUSMALLINT>(p.day);
  ts.hour = static_cast<SQLUSMALLINT>(p.hour);
  ts.minute = static_cast<SQLUSMALLINT>(p.minute);
  ts.second = static_cast<SQLUSMALLINT>(p.second);
  // The reverse scaling: 999 milliseconds become 999000000, which still fits 32 bits.
  ts.fraction = static_cast<SQLUINTEGER>(p.millisecond) * 1000000u;
  return ts;
}

}  // namespace quillon::db::odbc
