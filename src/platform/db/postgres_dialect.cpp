#include "platform/db/postgres_dialect.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "core/text.h"
#include "platform/db/sql_tokens.h"

namespace quillon::db::postgres {

namespace {

using sql::kNone;
using sql::Token;
using sql::Tokens;

Token Word(std::string text) { return Token{Token::kWord, std::move(text)}; }
Token Punct(char c) { return Token{Token::kPunct, std::string(1, c)}; }
Token Space() { return Token{Token::kSpace, " "}; }

void Replace(Tokens& tokens, size_t from, size_t to, const Tokens& with) {
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.begin() + static_cast<std::ptrdiff_t>(to));
  tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
}

// isNull(a, b) becomes coalesce(a, b).
void RenameIsNull(Tokens& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].IsWord("ISNULL") && sql::CallParenthesis(tokens, i) != kNone) tokens[i].text = "coalesce";
  }
}

bool IsTextType(const std::string& pg_type) {
  return pg_type.rfind("varchar", 0) == 0 || pg_type.rfind("char", 0) == 0 || pg_type == "text";
}

// CONVERT(type, value[, style]) becomes CAST(value AS type); style 106 writes a date
// as "dd Mon yyyy" first.
void RewriteConvert(Tokens& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].IsWord("CONVERT")) continue;
    const size_t open = sql::CallParenthesis(tokens, i);
    const size_t close = open == kNone ? kNone : sql::ClosingParenthesis(tokens, open);
    if (close == kNone) continue;
    const std::vector<size_t> commas = sql::ArgumentCommas(tokens, open, close);
    if (commas.empty() || commas.size() > 2) continue;
    const std::string type = PostgresTypeName(sql::Compact(tokens, open + 1, commas[0]));
    const size_t value_end = commas.size() == 2 ? commas[1] : close;
    const bool style_106 = commas.size() == 2 && sql::Compact(tokens, commas[1] + 1, close) == "106";
    size_t value_begin = commas[0] + 1, end = value_end;
    while (value_begin < end && tokens[value_begin].kind == Token::kSpace) ++value_begin;
    while (end > value_begin && tokens[end - 1].kind == Token::kSpace) --end;
    Tokens value(tokens.begin() + static_cast<std::ptrdiff_t>(value_begin),
                 tokens.begin() + static_cast<std::ptrdiff_t>(end));
    Tokens cast{Word("CAST"), Punct('(')};
    if (style_106 && IsTextType(type)) {
      // The schema's function: a date (or a text that reads as one) as "dd Mon yyyy",
      // any other text as it is.
      cast.push_back(Word("quillon_date_style_106"));
      cast.push_back(Punct('('));
      cast.insert(cast.end(), value.begin(), value.end());
      cast.push_back(Punct(')'));
    } else {
      cast.insert(cast.end(), value.begin(), value.end());
    }
    cast.insert(cast.end(), {Space(), Word("AS"), Space(), Word(type), Punct(')')});
    Replace(tokens, i, close + 1, cast);
    i += cast.size() - 1;
  }
}

std::string Quoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool IsOneOf(const Token& t, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (t.IsWord(w)) return true;
  }
  return false;
}

// Names as the server compares them, result columns named as the statement writes them:
//   - a quoted name ([a b], "A") is written in double quotes in lower case, as the
//     schema's names are;
//   - a column alias of a select list (AS name, AS [Name]) keeps its letters as
//     written, in double quotes, so that the result's column is named as the page wrote
//     it (PostgreSQL would fold an unquoted one to lower case); an ORDER BY that names
//     such an alias names it the same way.
struct NameFrame {
  bool cast = false;         // the parenthesis of CAST(... AS type) or CONVERT(...)
  bool select_list = false;  // between SELECT and the end of its list
  bool order_by = false;     // in an ORDER BY clause
  std::vector<std::string> aliases;
};

// Notes the clause a word starts in its frame; false when it starts none.
bool EnterClause(NameFrame& frame, const Token& t) {
  if (t.IsWord("SELECT")) {
    frame.select_list = true;
    frame.order_by = false;
  } else if (IsOneOf(t, {"FROM", "WHERE", "INTO", "GROUP", "HAVING", "UNION", "EXCEPT", "INTERSECT"})) {
    frame.select_list = false;
    frame.order_by = false;
  } else if (t.IsWord("ORDER")) {
    frame.select_list = false;
    frame.order_by = true;
  } else if (IsOneOf(t, {"LIMIT", "OFFSET", "FETCH", "FOR"})) {
    frame.order_by = false;
  } else {
    return false;
  }
  return true;
}

// The alias after the AS at tokens[i], quoted with its letters as written; i moves to
// it. False when no alias follows (a call, say).
bool QuoteAlias(Tokens& tokens, size_t& i, NameFrame& frame) {
  const size_t n = sql::NextSignificant(tokens, i + 1);
  if (n >= tokens.size() || (tokens[n].kind != Token::kWord && tokens[n].kind != Token::kIdentifier) ||
      sql::CallParenthesis(tokens, n) != kNone) {
    return false;
  }
  const std::string alias = sql::Unquoted(tokens[n]);
  tokens[n] = Token{Token::kIdentifier, Quoted(alias)};
  frame.aliases.push_back(alias);
  i = n;
  return true;
}

// A name in an ORDER BY that is one of the select list's aliases, written as it.
void NameOrderedAlias(Tokens& tokens, size_t i, const NameFrame& frame) {
  Token& t = tokens[i];
  const size_t n = sql::NextSignificant(tokens, i + 1);
  const bool qualified_or_called = n < tokens.size() && (tokens[n].IsPunct('.') || tokens[n].IsPunct('('));
  const std::string name = t.kind == Token::kWord ? t.text : sql::Unquoted(t);
  for (const std::string& alias : frame.aliases) {
    if (!qualified_or_called && AsciiLower(alias) == AsciiLower(name)) t = Token{Token::kIdentifier, Quoted(alias)};
  }
}

void QuoteNames(Tokens& tokens) {
  std::vector<NameFrame> frames(1);
  const Token* previous = nullptr;  // the last significant token
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    if (!t.Significant()) continue;
    if (t.IsPunct('(')) {
      NameFrame inner;
      inner.cast = previous != nullptr && IsOneOf(*previous, {"CAST", "CONVERT"});
      frames.push_back(inner);
      previous = &t;
      continue;
    }
    if (t.IsPunct(')')) {
      if (frames.size() > 1) frames.pop_back();
      previous = &t;
      continue;
    }
    // Taken once the parentheses are handled: pushing or popping a frame moves or ends it.
    NameFrame& frame = frames.back();
    if (EnterClause(frame, t)) {
      // a clause word: not a name
    } else if (t.IsWord("AS") && frame.select_list && !frame.cast) {
      if (QuoteAlias(tokens, i, frame)) {
        previous = &tokens[i];
        continue;
      }
    } else if (t.kind == Token::kIdentifier) {
      t.text = Quoted(AsciiLower(sql::Unquoted(t)));
    }
    if (frame.order_by && (t.kind == Token::kWord || t.kind == Token::kIdentifier) &&
        !(previous != nullptr && previous->IsPunct('.'))) {
      NameOrderedAlias(tokens, i, frame);
    }
    previous = &tokens[i];
  }
}

// NULL sorts first in an ascending order and last in a descending one, as the server
// sorts it (PostgreSQL sorts NULL as the highest value): every ORDER BY item without a
// NULLS of its own is given one.
// Reads the items of the ORDER BY list after `by` and notes, for each that has no
// NULLS of its own, the NULLS the server's order needs (after which token, what);
// returns the index of the token that ends the list.
size_t NoteItemsWithoutNulls(const Tokens& tokens, size_t by, std::vector<std::pair<size_t, const char*>>& inserts) {
  int depth = 0;
  size_t last = kNone;  // the item's last significant token
  bool has_nulls = false;
  auto end_item = [&] {
    if (last != kNone && !has_nulls) inserts.emplace_back(last, tokens[last].IsWord("DESC") ? "LAST" : "FIRST");
    last = kNone;
    has_nulls = false;
  };
  size_t k = by + 1;
  for (; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (!t.Significant()) continue;
    if (t.IsPunct('(')) ++depth;
    if (t.IsPunct(')') && depth-- == 0) break;
    if (depth == 0 && t.IsPunct(',')) {
      end_item();
      continue;
    }
    if (depth == 0 && IsOneOf(t, {"LIMIT", "OFFSET", "FETCH", "FOR", "UNION", "EXCEPT", "INTERSECT"})) break;
    if (depth == 0 && t.IsWord("NULLS")) has_nulls = true;
    last = k;
  }
  end_item();
  return k;
}

void OrderNullsAsTheServer(Tokens& tokens) {
  std::vector<std::pair<size_t, const char*>> inserts;  // after which token, what
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].IsWord("ORDER")) continue;
    const size_t by = sql::NextSignificant(tokens, i + 1);
    if (by >= tokens.size() || !tokens[by].IsWord("BY")) continue;
    const size_t k = NoteItemsWithoutNulls(tokens, by, inserts);
    i = k == tokens.size() ? k : k - 1;
  }
  // From the last, so that the positions before stay where they were.
  std::reverse(inserts.begin(), inserts.end());
  for (const auto& [after, which] : inserts) {
    const Tokens nulls{Space(), Word("NULLS"), Space(), Word(which)};
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(after + 1), nulls.begin(), nulls.end());
  }
}

// information_schema.columns becomes the schema's view of it.
void RenameInformationSchema(Tokens& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].IsWord("INFORMATION_SCHEMA")) continue;
    const size_t dot = sql::NextSignificant(tokens, i + 1);
    if (dot >= tokens.size() || !tokens[dot].IsPunct('.')) continue;
    const size_t name = sql::NextSignificant(tokens, dot + 1);
    if (name >= tokens.size() || !tokens[name].IsWord("COLUMNS")) continue;
    Replace(tokens, i, name + 1, {Word("quillon_columns")});
  }
}

// "SELECT SCOPE_IDENTITY() [AS] [name]" and nothing else: its column's name, or
// nullopt-like "" with `alone` false.
bool SelectsIdentityAlone(const Tokens& tokens, std::string& name) {
  std::vector<const Token*> sig;
  for (const Token& t : tokens) {
    if (t.Significant()) sig.push_back(&t);
  }
  if (sig.size() < 4 || !sig[0]->IsWord("SELECT") || !sig[1]->IsWord("SCOPE_IDENTITY") || !sig[2]->IsPunct('(') ||
      !sig[3]->IsPunct(')')) {
    return false;
  }
  size_t k = 4;
  if (k < sig.size() && sig[k]->IsWord("AS")) ++k;
  name = "scope_identity";
  if (k < sig.size()) {
    if (sig[k]->kind != Token::kWord && sig[k]->kind != Token::kIdentifier) return false;
    name = sql::Unquoted(*sig[k]);
    ++k;
  }
  return k == sig.size();
}

// Every SCOPE_IDENTITY() call becomes one parameter past the statement's own; its number.
int ReplaceIdentityCalls(Tokens& tokens, int parameter) {
  bool found = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].IsWord("SCOPE_IDENTITY")) continue;
    const size_t open = sql::CallParenthesis(tokens, i);
    const size_t close = open == kNone ? kNone : sql::ClosingParenthesis(tokens, open);
    if (close == kNone || sql::NextSignificant(tokens, open + 1) != close) continue;
    Replace(tokens, i, close + 1, {Word("$" + std::to_string(parameter) + "::bigint")});
    found = true;
  }
  return found ? parameter : 0;
}

// The `?` markers numbered $1, $2, ...; how many there are.
int NumberParameters(Tokens& tokens) {
  int n = 0;
  for (Token& t : tokens) {
    if (t.IsPunct('?')) t.text = "$" + std::to_string(++n);
  }
  return n;
}

// The table an INSERT writes ("" for any other statement).
std::string InsertTable(const Tokens& tokens) {
  size_t k = sql::NextSignificant(tokens, 0);
  if (k >= tokens.size() || !tokens[k].IsWord("INSERT")) return std::string();
  k = sql::NextSignificant(tokens, k + 1);
  if (k < tokens.size() && tokens[k].IsWord("INTO")) k = sql::NextSignificant(tokens, k + 1);
  std::string table;
  while (k < tokens.size() && (tokens[k].kind == Token::kWord || tokens[k].kind == Token::kIdentifier)) {
    table = sql::Unquoted(tokens[k]);
    const size_t dot = sql::NextSignificant(tokens, k + 1);
    if (dot >= tokens.size() || !tokens[dot].IsPunct('.')) break;
    k = sql::NextSignificant(tokens, dot + 1);
  }
  return table;
}

}  // namespace

std::string PostgresTypeName(std::string_view server_type) {
  std::string t = AsciiLower(server_type);
  std::string base = t.substr(0, t.find('('));
  const std::string args = base.size() < t.size() ? t.substr(base.size()) : std::string();
  while (!base.empty() && std::isspace(static_cast<unsigned char>(base.back()))) base.pop_back();
  if (base == "int" || base == "integer") return "integer";
  if (base == "tinyint") return "smallint";
  if (base == "bit") return "boolean";
  if (base == "datetime" || base == "smalldatetime" || base == "datetime2") return "timestamp(3)";
  if (base == "float") return "double precision";
  if (base == "money" || base == "smallmoney") return "numeric(19,4)";
  if (base == "nvarchar" || base == "varchar" || base == "nchar" || base == "char") {
    if (args == "(max)") return "text";
    return (base[0] == 'n' ? base.substr(1) : base) + args;
  }
  if (base == "ntext") return "text";
  return t;
}

std::vector<DialectStatement> TranslateBatch(std::string_view batch, const IdentityColumnOf& identity_of) {
  std::vector<Tokens> statements = sql::SplitBatch(batch);
  bool batch_reads_identity = false;
  for (const Tokens& tokens : statements)
    batch_reads_identity = batch_reads_identity || sql::HasWord(tokens, "SCOPE_IDENTITY");

  std::vector<DialectStatement> out;
  for (Tokens& tokens : statements) {
    DialectStatement st;
    if (SelectsIdentityAlone(tokens, st.identity_name)) {
      st.selects_identity = true;
      st.sql = sql::Join(tokens);
      out.push_back(std::move(st));
      continue;
    }
    QuoteNames(tokens);
    RenameIsNull(tokens);
    RewriteConvert(tokens);
    OrderNullsAsTheServer(tokens);
    RenameInformationSchema(tokens);
    const bool locks = sql::RemoveTableHints(tokens);
    st.parameter_count = NumberParameters(tokens);
    st.identity_parameter = ReplaceIdentityCalls(tokens, st.parameter_count + 1);
    if (locks) tokens.insert(tokens.end(), {Space(), Word("FOR"), Space(), Word("UPDATE")});
    const std::string table = InsertTable(tokens);
    if (batch_reads_identity && !table.empty() && identity_of && !sql::HasWord(tokens, "RETURNING")) {
      const std::string column = identity_of(table);
      if (!column.empty()) {
        tokens.insert(tokens.end(), {Space(), Word("RETURNING"), Space(), Word(column)});
        st.returns_identity = true;
      }
    }
    st.sql = sql::Join(tokens);
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace quillon::db::postgres
