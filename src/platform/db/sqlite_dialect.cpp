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
  // One flag per token; a value of a single token has both set.
  std::vector<bool> opens, closes;
};

// Finds the values of an insert's VALUES rows or an update's SET list that go to
// datetime columns; a statement of any other shape is left as it is. It reads the
// statement's significant tokens (no spaces or comments) from its start.
class DateValueFinder {
 public:
  DateValueFinder(const Tokens& tokens, const DateColumnTest& is_date, DateValues& found)
      : tokens_(tokens), is_date_(is_date), found_(found) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].Significant()) sig_.push_back(i);
    }
  }

  void Find() {
    if (IsWord(0, "INSERT") || IsWord(0, "REPLACE")) {
      FindInInsert();
    } else if (IsWord(0, "UPDATE")) {
      FindInUpdate();
    }
  }

 private:
  const Token* At(size_t j) const { return j < sig_.size() ? &tokens_[sig_[j]] : nullptr; }
  bool IsWord(size_t j, const char* word) const { return At(j) && At(j)->IsWord(word); }
  bool IsPunct(size_t j, char p) const { return At(j) && At(j)->IsPunct(p); }
  bool IsName(size_t j) const { return At(j) && (At(j)->kind == Token::kWord || At(j)->kind == Token::kIdentifier); }

  void Mark(size_t first, size_t last) {
    found_.opens[sig_[first]] = true;
    found_.closes[sig_[last]] = true;
  }

  // A possibly qualified name (schema.table): the last part.
  bool ReadName(std::string& name) {
    if (!IsName(k_)) return false;
    name = sql::Unquoted(*At(k_++));
    while (IsPunct(k_, '.') && IsName(k_ + 1)) {
      name = sql::Unquoted(*At(k_ + 1));
      k_ += 2;
    }
    return true;
  }

  // Whether a value ends at `t`, found at the value's own depth.
  static bool EndsValue(const Token& t, bool in_parens) {
    if (t.IsPunct(',')) return true;
    return !in_parens &&
           (t.IsWord("WHERE") || t.IsWord("FROM") || t.IsWord("RETURNING") || t.IsWord("ORDER") || t.IsWord("LIMIT"));
  }

  // One value: up to a ',' or one of the clause words at the starting depth (in a
  // VALUES row, up to its ')'); false when it is empty.
  bool ReadValue(size_t& first, size_t& last, bool in_parens) {
    int depth = 0;
    first = k_;
    for (; k_ < sig_.size(); ++k_) {
      const Token& t = *At(k_);
      if (t.IsPunct('(')) ++depth;
      if (t.IsPunct(')')) {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && EndsValue(t, in_parens)) break;
    }
    if (k_ == first) return false;
    last = k_ - 1;
    return true;
  }

  // INSERT [OR ...] [INTO] table (columns) VALUES (...), (...)
  void FindInInsert() {
    k_ = 1;
    if (IsWord(k_, "OR")) k_ += 2;
    if (IsWord(k_, "INTO")) ++k_;
    std::string table;
    if (!ReadName(table) || !IsPunct(k_, '(')) return;
    ++k_;
    std::vector<std::string> columns;
    while (IsName(k_)) {
      columns.push_back(sql::Unquoted(*At(k_++)));
      if (!IsPunct(k_, ',')) break;
      ++k_;
    }
    if (!IsPunct(k_, ')') || !IsWord(k_ + 1, "VALUES")) return;
    k_ += 2;
    while (IsPunct(k_, '(')) {
      ++k_;
      ReadRow(table, columns);
      if (!IsPunct(k_, ')')) return;
      ++k_;
      if (!IsPunct(k_, ',')) return;
      ++k_;
    }
  }

  // The values of one VALUES row, each marked when its column is a datetime column.
  void ReadRow(const std::string& table, const std::vector<std::string>& columns) {
    for (size_t column = 0;; ++column) {
      size_t first = 0, last = 0;
      if (ReadValue(first, last, true) && column < columns.size() && is_date_(table, columns[column])) {
        Mark(first, last);
      }
      if (!IsPunct(k_, ',')) break;
      ++k_;
    }
  }

  // UPDATE [OR ...] table SET column = value, ...
  void FindInUpdate() {
    k_ = 1;
    if (IsWord(k_, "OR")) k_ += 2;
    std::string table;
    if (!ReadName(table) || !IsWord(k_, "SET")) return;
    ++k_;
    for (;;) {
      std::string column;
      if (!ReadName(column) || !IsPunct(k_, '=')) return;
      ++k_;
      if (IsPunct(k_, '=')) ++k_;  // SQLite reads "==" as "=" too
      size_t first = 0, last = 0;
      if (ReadValue(first, last, false) && is_date_(table, column)) Mark(first, last);
      if (!IsPunct(k_, ',')) return;
      ++k_;
    }
  }

  const Tokens& tokens_;
  const DateColumnTest& is_date_;
  DateValues& found_;
  std::vector<size_t> sig_;  // the indexes of the significant tokens
  size_t k_ = 0;             // the next of them to read
};

// The values given to datetime columns, wrapped in quillon_datetime(...).
void WrapDateValues(Tokens& tokens, const DateColumnTest& is_date) {
  DateValues dates{std::vector<bool>(tokens.size()), std::vector<bool>(tokens.size())};
  DateValueFinder(tokens, is_date, dates).Find();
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
