#include "platform/db/server_dates.h"

#include <string>

#include "core/text.h"

namespace quillon::db {

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t k = 0; k < n; ++k) v = v * 10 + (s[at + k] - '0');
  return v;
}

// The server's unseparated forms: yyyymmdd, yymmdd (two-digit years up to 49 are
// 20xx) and yyyy (1 January), optionally followed by a space and a time.
std::optional<Date> ReadUnseparated(std::string_view text) {
  const size_t space = text.find(' ');
  const std::string_view digits = text.substr(0, space);
  if (!AllDigits(digits)) return std::nullopt;
  DateParts p;
  p.month = 1, p.day = 1;
  switch (digits.size()) {
    case 8: p.year = Digits(digits, 0, 4), p.month = Digits(digits, 4, 2), p.day = Digits(digits, 6, 2); break;
    case 6: {
      const int yy = Digits(digits, 0, 2);
      p.year = yy <= 49 ? 2000 + yy : 1900 + yy, p.month = Digits(digits, 2, 2), p.day = Digits(digits, 4, 2);
      break;
    }
    case 4: p.year = Digits(digits, 0, 4); break;
    default: return std::nullopt;
  }
  if (space != std::string_view::npos) {
    // A time alone reads as a time of the zero day.
    const std::optional<Date> time = ParseDateText(Trim(FromUtf8(text.substr(space + 1))));
    if (!time || time->serial < 0 || time->serial >= 1) return std::nullopt;
    const DateParts t = SplitDate(*time);
    p.hour = t.hour, p.minute = t.minute, p.second = t.second, p.millisecond = t.millisecond;
  }
  return MakeDate(p);
}

}  // namespace

std::optional<Date> ReadServerDateText(std::string_view utf8) {
  const Text text = Trim(FromUtf8(utf8));
  if (text.empty()) return MakeDate(DateParts{1900, 1, 1});  // the server reads an empty text as 1 January 1900
  const std::string trimmed = ToUtf8(text);
  if (auto iso = ParseIsoDate(trimmed)) return iso;
  if (auto unseparated = ReadUnseparated(trimmed)) return unseparated;
  return ParseDateText(text);
}

std::optional<Date> ServerDateOfDayCount(double days) {
  const double serial = days + 2;  // the host's day 0 is 30 December 1899
  if (!IsDateSerialInRange(serial)) return std::nullopt;
  return Date{serial};
}

}  // namespace quillon::db
