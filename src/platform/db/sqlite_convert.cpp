// quillon_convert(type, value[, style]): the server's CONVERT as a function of the
// embedded database (the dialect turns CONVERT calls into it).
#include <sqlite3.h>

#include <cctype>
#include <cstdlib>

#include "core/regional.h"
#include "platform/db/sqlite_dialect.h"

namespace quillon::db::sqlite {

namespace {

// The type's name and its length ("varchar(11)": "varchar", 11; "varchar(max)": -1;
// no length is 30, as the server takes it in a conversion).
std::pair<std::string, long> ParseType(std::string_view type) {
  std::string name;
  long length = 30;
  size_t open = type.find('(');
  for (char c : type.substr(0, open)) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (open != std::string_view::npos) {
    std::string inside(type.substr(open + 1));
    length = std::strtol(inside.c_str(), nullptr, 10);
    if (length <= 0) length = -1;  // max
  }
  return {name, length};
}

// The first `length` characters of a UTF-8 text.
std::string CutCharacters(std::string text, long length) {
  if (length < 0) return text;
  size_t i = 0;
  for (long n = 0; i < text.size() && n < length; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  text.resize(i);
  return text;
}

void ConvertFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const char* type_text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  auto [type, length] = ParseType(type_text == nullptr ? "" : type_text);
  const int style = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
  const unsigned char* raw = sqlite3_value_text(argv[1]);
  std::string value = raw == nullptr ? std::string() : reinterpret_cast<const char*>(raw);
  if (type == "varchar" || type == "nvarchar" || type == "char" || type == "nchar") {
    if (style == 106 && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
      if (auto text = DateStyle106(value)) value = *text;
    }
    value = CutCharacters(std::move(value), length);
    sqlite3_result_text(ctx, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return;
  }
  const bool integer = type == "int" || type == "smallint" || type == "bigint" || type == "tinyint" || type == "bit";
  if (integer || type == "float" || type == "real" || type == "decimal" || type == "numeric" || type == "money") {
    const int kind = sqlite3_value_numeric_type(argv[1]);
    if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) {
      std::string message = "Conversion failed when converting the varchar value '" + value + "' to data type " + type;
      sqlite3_result_error(ctx, message.c_str(), -1);
      return;
    }
    if (integer) {
      sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(sqlite3_value_double(argv[1])));
    } else {
      sqlite3_result_double(ctx, sqlite3_value_double(argv[1]));
    }
    return;
  }
  if (type == "datetime" || type == "date" || type == "smalldatetime" || type == "datetime2") {
    sqlite3_result_value(ctx, argv[1]);
    return;
  }
  std::string message = "Type " + type + " is not a defined system type.";
  sqlite3_result_error(ctx, message.c_str(), -1);
}

}  // namespace

std::optional<std::string> DateStyle106(std::string_view iso) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::optional<Date> date = ParseIsoDate(iso);
  if (!date) return std::nullopt;
  const DateParts parts = SplitDate(*date);
  std::string out = "00 Mon 0000";
  out[0] = static_cast<char>('0' + parts.day / 10);
  out[1] = static_cast<char>('0' + parts.day % 10);
  out.replace(3, 3, kMonths[parts.month - 1]);
  for (int k = 10, y = parts.year; k >= 7; --k, y /= 10) out[k] = static_cast<char>('0' + y % 10);
  return out;
}

void RegisterConversionFunctions(sqlite3* db) {
  for (int args : {2, 3}) {
    sqlite3_create_function_v2(db, "quillon_convert", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               ConvertFunction, nullptr, nullptr, nullptr);
  }
}

}  // namespace quillon::db::sqlite
