#include "platform/db/sqlite_dialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/regional.h"
#include "core/text.h"
#include "platform/db/sql_tokens.h"

namespace quillon::db::sqlite {

namespace {

using sql::kNone;
using sql::Token;
using sql::Tokens;

// isNull(a, b) becomes ifnull(a, b); "a ISNULL" (SQLite's operator) stays.
void RenameIsNull(Tokens& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].IsWord("ISNULL") && sql::CallParenthesis(tokens, i) != kNone) tokens[i].text = "ifnull";
  }
}

// CONVERT(type, ...) becomes quillon_convert('type', ...): the type is a text for the
// function to read.
void RewriteConvert(Tokens& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].IsWord("CONVERT")) continue;
    size_t open = i + 1;
    while (open < tokens.size() && tokens[open].kind == Token::kSpace) ++open;
    if (open >= tokens.size() || !tokens[open].IsPunct('(')) continue;
    const size_t close = sql::ClosingParenthesis(tokens, open);
    const std::vector<size_t> commas = sql::ArgumentCommas(tokens, open, close == kNone ? tokens.size() : close);
    if (commas.empty()) continue;
    std::string type;
    for (size_t k = open + 1; k < commas.front(); ++k) {
      if (tokens[k].kind == Token::kWord || tokens[k].kind == Token::kPunct) type += tokens[k].text;
    }
    if (type.empty()) continue;
    Tokens call{{Token::kWord, "quillon_convert"}, {Token::kPunct, "("}, {Token::kString, "'" + type + "'"}};
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                 tokens.begin() + static_cast<std::ptrdiff_t>(commas.front()));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), call.begin(), call.end());
    i += call.size() - 1;
  }
}

// "[a]]b]" (a name holding "]") as SQLite reads it: "a]b" in double quotes.
void RequoteBracketedNames(Tokens& tokens) {
  for (Token& t : tokens) {
    if (t.kind != Token::kIdentifier || t.text[0] != '[' || t.text.find("]]") == std::string::npos) continue;
    std::string quoted = "\"";
    for (char c : sql::Unquoted(t)) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    t.text = quoted + "\"";
  }
}

// Where the values of datetime columns start and end (indexes into the tokens).
struct DateValues {
  std::vector<bool> opens, closes;
};

// Finds the values of an insert's VALUES rows or an update's SET list that go to
// datetime columns; a statement of any other shape is left as it is.
void FindDateValues(const Tokens& tokens, const DateColumnTest& is_date, DateValues& found) {
  std::vector<size_t> sig;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].Significant()) sig.push_back(i);
  }
  size_t k = 0;
  auto at = [&](size_t j) -> const Token* { return j < sig.size() ? &tokens[sig[j]] : nullptr; };
  auto is_word = [&](size_t j, const char* word) { return at(j) && at(j)->IsWord(word); };
  auto is_punct = [&](size_t j, char p) { return at(j) && at(j)->IsPunct(p); };
  auto is_name = [&](size_t j) { return at(j) && (at(j)->kind == Token::kWord || at(j)->kind == Token::kIdentifier); };
  auto mark = [&](size_t first, size_t last) {
    found.opens[sig[first]] = true;
    found.closes[sig[last]] = true;
  };
  // A possibly qualified name (schema.table): the last part.
  auto read_name = [&](std::string& name) {
    if (!is_name(k)) return false;
    name = sql::Unquoted(*at(k++));
    while (is_punct(k, '.') && is_name(k + 1)) {
      name = sql::Unquoted(*at(k + 1));
      k += 2;
    }
    return true;
  };
  // One value: up to a ',' or one of `ends` at the starting depth; false when it is empty.
  auto read_value = [&](size_t& first, size_t& last, bool in_parens) {
    int depth = 0;
    first = k;
    while (k < sig.size()) {
      const Token& t = *at(k);
      if (t.IsPunct('(')) ++depth;
      if (t.IsPunct(')')) {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && t.IsPunct(',')) break;
      if (depth == 0 && !in_parens &&
          (t.IsWord("WHERE") || t.IsWord("FROM") || t.IsWord("RETURNING") || t.IsWord("ORDER") || t.IsWord("LIMIT"))) {
        break;
      }
      ++k;
    }
    if (k == first) return false;
    last = k - 1;
    return true;
  };

  std::string table;
  if (is_word(0, "INSERT") || is_word(0, "REPLACE")) {
    k = 1;
    if (is_word(k, "OR")) k += 2;
    if (is_word(k, "INTO")) ++k;
    if (!read_name(table) || !is_punct(k, '(')) return;
    ++k;
    std::vector<std::string> columns;
    while (is_name(k)) {
      columns.push_back(sql::Unquoted(*at(k++)));
      if (!is_punct(k, ',')) break;
      ++k;
    }
    if (!is_punct(k, ')') || !is_word(k + 1, "VALUES")) return;
    k += 2;
    while (is_punct(k, '(')) {
      ++k;
      for (size_t column = 0;; ++column) {
        size_t first = 0, last = 0;
        if (read_value(first, last, true) && column < columns.size() && is_date(table, columns[column])) {
          mark(first, last);
        }
        if (!is_punct(k, ',')) break;
        ++k;
      }
      if (!is_punct(k, ')')) return;
      ++k;
      if (!is_punct(k, ',')) return;
      ++k;
    }
  } else if (is_word(0, "UPDATE")) {
    k = 1;
    if (is_word(k, "OR")) k += 2;
    if (!read_name(table) || !is_word(k, "SET")) return;
    ++k;
    for (;;) {
      std::string column;
      if (!read_name(column) || !is_punct(k, '=')) return;
      ++k;
      if (is_punct(k, '=')) ++k;  // SQLite reads "==" as "=" too
      size_t first = 0, last = 0;
      if (read_value(first, last, false) && is_date(table, column)) mark(first, last);
      if (!is_punct(k, ',')) return;
      ++k;
    }
  }
}

// The values given to datetime columns, wrapped in quillon_datetime(...).
void WrapDateValues(Tokens& tokens, const DateColumnTest& is_date) {
  DateValues dates{std::vector<bool>(tokens.size()), std::vector<bool>(tokens.size())};
  FindDateValues(tokens, is_date, dates);
  Tokens out;
  out.reserve(tokens.size() + 4);
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (dates.opens[k]) out.push_back({Token::kWord, "quillon_datetime("});
    out.push_back(std::move(tokens[k]));
    if (dates.closes[k]) out.push_back({Token::kPunct, ")"});
  }
  tokens.swap(out);
}

}  // namespace

std::vector<DialectStatement> TranslateBatch(std::string_view batch, const DateColumnTest& is_date) {
  std::vector<DialectStatement> out;
  for (Tokens& tokens : sql::SplitBatch(batch)) {
    RenameIsNull(tokens);
    RewriteConvert(tokens);
    sql::RemoveTableHints(tokens);
    RequoteBracketedNames(tokens);
    if (is_date) WrapDateValues(tokens, is_date);
    DialectStatement st;
    const std::string first = sql::FirstWord(tokens);
    st.is_insert = first == "INSERT" || first == "REPLACE";
    st.uses_information_schema = sql::HasWord(tokens, "INFORMATION_SCHEMA");
    st.sql = sql::Join(tokens);
    out.push_back(std::move(st));
  }
  return out;
}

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
