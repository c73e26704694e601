#include "platform/db/sqlite_dialect.h"

#include <algorithm>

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

}  // namespace quillon::db::sqlite
