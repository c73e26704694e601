#include "platform/db/sqlite_functions.h"

#include <sqlite3.h>

#include <string>

#include "core/error.h"
#include "platform/db/sqlite_dialect.h"
#include "platform/db/sqlite_handle.h"

namespace quillon::db::sqlite {

namespace {

// The server's own messages for a value a datetime column cannot take.
constexpr const char* kConversionFailed = "Conversion failed when converting date and/or time from character string.";
constexpr const char* kOverflow = "Arithmetic overflow error converting expression to data type datetime.";

void ResultText(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Runs a function body; a failure becomes the statement's error instead of crossing SQLite.
template <typename Body>
void Guarded(sqlite3_context* ctx, Body&& body) {
  try {
    body();
  } catch (...) {
    const Error e = CurrentExceptionAsError();
    const std::string message = ToUtf8(e.description());
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
  }
}

void GetDateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  Guarded(ctx, [&] { ResultText(ctx, IsoDateText(LocalNow())); });
}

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

// Reads a value as the server reads it into a datetime column.
void DateTimeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL: sqlite3_result_null(ctx); return;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT: {
        // A number counts days from 1 January 1900, as the server counts them.
        const double serial = sqlite3_value_double(v) + 2;
        if (!IsDateSerialInRange(serial)) {
          sqlite3_result_error(ctx, kOverflow, -1);
          return;
        }
        ResultText(ctx, IsoDateText(Date{serial}));
        return;
      }
      default: break;
    }
    const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const std::string text(raw != nullptr ? raw : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    const std::optional<Date> date = ReadServerDateText(text);
    if (!date) {
      sqlite3_result_error(ctx, kConversionFailed, -1);
      return;
    }
    ResultText(ctx, IsoDateText(*date));
  });
}

void ScopeIdentityFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  auto* handle = static_cast<Handle*>(sqlite3_user_data(ctx));
  if (handle->scope_identity) {
    sqlite3_result_int64(ctx, *handle->scope_identity);
  } else {
    sqlite3_result_null(ctx);
  }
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

void RegisterFunctions(sqlite3* db, Handle* handle) {
  const int flags = SQLITE_UTF8;
  sqlite3_create_function_v2(db, "getdate", 0, flags, nullptr, GetDateFunction, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "quillon_datetime", 1, flags | SQLITE_DETERMINISTIC, nullptr, DateTimeFunction,
                             nullptr, nullptr, nullptr);
  RegisterConversionFunctions(db);
  if (handle != nullptr) {
    sqlite3_create_function_v2(db, "scope_identity", 0, flags, handle, ScopeIdentityFunction, nullptr, nullptr,
                               nullptr);
  }
}

}  // namespace quillon::db::sqlite
