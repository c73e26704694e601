/*
 * Turns a batch in the SQL Server dialect into separate SQLite statements and supplies the
 * conversion function their text calls. TranslateBatch lexes the batch, cuts it at semicolons and
 * at line breaks that start a new statement, and rewrites ISNULL and CONVERT on the way. Flush
 * lexes each finished piece again to wrap datetime values and set the statement's flags. Working
 * on tokens keeps keywords inside strings, quoted names and comments from being mistaken for code.
 * A rewritten CONVERT needs RegisterConversionFunctions to have been called on the connection that
 * runs it.
 */
#include "platform/db/sqlite_dialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/regional.h"

#include "core/text.h"

namespace quillon::db::sqlite {

namespace {

// The text is kept exactly as written, so joining the tokens of a statement gives the statement
// back.
struct Token {
  enum Kind { Space, Word, Quoted, Comment, Punct } kind;
  std::string text;
  bool has_newline = false;
};

std::string Upper(std::string_view s) { return AsciiUpper(s); }

// Digits count, so a number is a Word and "1.5" is three tokens. Bytes from 0x80 up count too,
// which keeps UTF-8 letters inside one word.
bool IsWordChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

// Splits any text without failing: each byte lands in exactly one token, and an unclosed quote or
// block comment runs to the end.
std::vector<Token> Lex(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    if (std::isspace(c)) {
      bool nl = false;
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
        if (s[i] == '\n' || s[i] == '\r') nl = true;
        ++i;
      }
      out.push_back({Token::Space, std::string(s.substr(start, i - start)), nl});
    } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
      char close = c == '[' ? ']' : static_cast<char>(c);
      ++i;
      while (i < s.size()) {
        if (s[i] == close) {
          // A doubled quote stays inside the token, so 'it''s' is one token. A bracketed name has
          // no such escape and ends at the first ']'.
          if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({Token::Quoted, std::string(s.substr(start, i - start))});
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      // The line break itself is left for the next Space token, but the comment is flagged as
      // having one because it can only end there or at the end of the text.
      out.push_back({Token::Comment, std::string(s.substr(start, i - start)), true});
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      out.push_back({Token::Comment, std::string(s.substr(start, i - start))});
    } else if (IsWordChar(c) || (c == ':' && i + 1 < s.size() && IsWordChar(static_cast<unsigned char>(s[i + 1])))) {
      // A word; ":name" is one too (a named parameter, as "@name" and "$name" are).
      ++i;
      while (i < s.size() && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Token::Word, std::string(s.substr(start, i - start))});
    } else {
      // Punctuation is taken one byte at a time, so "<=" is two tokens.
      ++i;
      out.push_back({Token::Punct, std::string(1, static_cast<char>(c))});
    }
  }
  return out;
}

// Words that can begin a statement. A match alone does not split the batch; Progress::Continues
// has the last say.
bool IsStatementKeyword(const std::string& upper) {
  static const char* kWords[] = {"SELECT", "INSERT",  "UPDATE",  "DELETE", "SET",    "DECLARE",
                                 "EXEC",   "EXECUTE", "REPLACE", "BEGIN",  "COMMIT", "ROLLBACK",
                                 "CREATE", "DROP",    "ALTER",   "PRAGMA", "WITH"};
  return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

// Tokens after which a statement cannot be complete, so a keyword on the next line still belongs
// to it, as in "UNION ALL" followed by SELECT.
bool EndsAwaitingMore(const std::string& upper_last) {
  static const char* kWords[] = {"UNION", "ALL",  "EXCEPT", "INTERSECT", "AS",     "(",     ",",    "AND",
                                 "OR",    "NOT",  "THEN",   "ELSE",      "WHEN",   "WHERE", "SET",  "FROM",
                                 "=",     "<",    ">",      "IN",        "VALUES", "BY",    "JOIN", "INTO",
                                 "IS",    "LIKE", "SELECT", "DISTINCT",  "+",      "-",     "*"};
  return std::find(std::begin(kWords), std::end(kWords), upper_last) != std::end(kWords);
}

// What the statement being collected has seen so far, for the line-break rule.
struct Progress {
  std::string first;       // first word, upper case
  std::string last;        // last significant token, upper case
  bool seen_set = false;   // top-level SET (UPDATE)
  bool seen_body = false;  // INSERT: VALUES/SELECT/DEFAULT; WITH: the main statement

  // Records a token at its parenthesis depth. Words inside parentheses change last but not the
  // flags, so the SELECT in "WITH x AS (SELECT 1)" is not taken for the main statement.
  void See(const Token& t, int depth) {
    if (t.kind == Token::Space || t.kind == Token::Comment) return;
    std::string u = Upper(t.text);
    if (first.empty() && t.kind == Token::Word) first = u;
    last = u;
    if (depth != 0 || t.kind != Token::Word) return;
    if (u == "SET") seen_set = true;
    if ((first == "INSERT" || first == "REPLACE") && (u == "VALUES" || u == "SELECT" || u == "DEFAULT"))
      seen_body = true;
    if (first == "WITH" && (u == "SELECT" || u == "INSERT" || u == "UPDATE" || u == "DELETE")) seen_body = true;
  }

  // Tells whether a keyword on a new line continues the current statement. After "INSERT INTO t
  // (a)" a SELECT does, as no body has been seen; after "INSERT INTO t VALUES (1)" it starts a new
  // one.
  bool Continues(const std::string& next) const {
    if (first.empty()) return false;
    if (EndsAwaitingMore(last)) return true;
    if (first == "UPDATE" && !seen_set && next == "SET") return true;
    if ((first == "INSERT" || first == "REPLACE") && !seen_body && (next == "SELECT" || next == "WITH")) return true;
    // Until its main statement appears, a WITH takes in whatever keyword comes next.
    if (first == "WITH" && !seen_body) return true;
    return false;
  }
};

// A name as written: quotes and brackets removed, doubled quotes undone.
std::string Unquoted(const Token& t) {
  // Words, and a lone quote at the end of the text, have nothing to strip.
  if (t.kind != Token::Quoted || t.text.size() < 2) return t.text;
  const char close = t.text[0] == '[' ? ']' : t.text[0];
  std::string out;
  for (size_t i = 1; i + 1 < t.text.size(); ++i) {
    out.push_back(t.text[i]);
    // Skips the second of two quotes, so "a""b" becomes a"b.
    if (t.text[i] == close && t.text[i + 1] == close && close != ']') ++i;
  }
  return out;
}

// Where the values of datetime columns start and end (indexes into the tokens).
struct DateValues {
  // One flag per token; a value of a single token has both set.
  std::vector<bool> opens, closes;
};

// Finds the values of an insert's VALUES rows or an update's SET list that go to
// datetime columns; a statement of any other shape is left as it is.
void FindDateValues(const std::vector<Token>& tokens, const DateColumnTest& is_date, DateValues& found) {
  // Indexes of the tokens that are neither space nor comment. The parser below counts in this
  // list, and mark translates its positions back to the full one.
  std::vector<size_t> sig;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Space && tokens[i].kind != Token::Comment) sig.push_back(i);
  }
  size_t k = 0;
  // Gives null past the end, so the tests built on it are false there and need no bounds check.
  auto at = [&](size_t j) -> const Token* { return j < sig.size() ? &tokens[sig[j]] : nullptr; };
  auto is_word = [&](size_t j, const char* word) {
    return at(j) && at(j)->kind == Token::Word && Upper(at(j)->text) == word;
  };
  auto is_punct = [&](size_t j, const char* p) { return at(j) && at(j)->kind == Token::Punct && at(j)->text == p; };
  auto is_name = [&](size_t j) { return at(j) && (at(j)->kind == Token::Word || at(j)->kind == Token::Quoted); };
  auto mark = [&](size_t first, size_t last) {
    found.opens[sig[first]] = true;
    found.closes[sig[last]] = true;
  };
  // A possibly qualified name (schema.table): the last part.
  auto read_name = [&](std::string& name) {
    if (!is_name(k)) return false;
    name = Unquoted(*at(k++));
    while (is_punct(k, ".") && is_name(k + 1)) {
      name = Unquoted(*at(k + 1));
      k += 2;
    }
    return true;
  };
  // One value: up to a ',' or one of `ends` at the starting depth; false when it is empty.
  auto read_value = [&](size_t& first, size_t& last, bool in_parens) {
    // Commas inside nested parentheses belong to the value: in "f(a, b), c" the first value ends
    // after the ')'.
    int depth = 0;
    first = k;
    while (k < sig.size()) {
      const Token& t = *at(k);
      if (t.kind == Token::Punct && t.text == "(") ++depth;
      if (t.kind == Token::Punct && t.text == ")") {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && t.kind == Token::Punct && t.text == ",") break;
      // Only an UPDATE's value can be ended by a clause word: in "SET d = '2024-05-01' WHERE id =
      // 1" it stops before WHERE. Inside a VALUES row the closing parenthesis does that.
      if (depth == 0 && !in_parens && t.kind == Token::Word) {
        const std::string u = Upper(t.text);
        if (u == "WHERE" || u == "FROM" || u == "RETURNING" || u == "ORDER" || u == "LIMIT") break;
      }
      ++k;
    }
    // Nothing was read, so the caller must not use first and last.
    if (k == first) return false;
    last = k - 1;
    return true;
  };

  std::string table;
  if (is_word(0, "INSERT") || is_word(0, "REPLACE")) {
    k = 1;
    // Skips "OR" and the word after it, as in INSERT OR REPLACE.
    if (is_word(k, "OR")) k += 2;
    if (is_word(k, "INTO")) ++k;
    // Without a column list the values cannot be matched to columns, so none is marked.
    if (!read_name(table) || !is_punct(k, "(")) return;
    ++k;
    std::vector<std::string> columns;
    while (is_name(k)) {
      columns.push_back(Unquoted(*at(k++)));
      if (!is_punct(k, ",")) break;
      ++k;
    }
    // An INSERT ... SELECT stops here and is left unmarked.
    if (!is_punct(k, ")") || !is_word(k + 1, "VALUES")) return;
    k += 2;
    while (is_punct(k, "(")) {
      ++k;
      for (size_t column = 0;; ++column) {
        size_t first = 0, last = 0;
        // read_value must stay first in this condition: it moves past the value even when the
        // column holds no date. Values beyond the column list are passed over by the size test.
        if (read_value(first, last, true) && column < columns.size() && is_date(table, columns[column])) {
          mark(first, last);
        }
        if (!is_punct(k, ",")) break;
        ++k;
      }
      if (!is_punct(k, ")")) return;
      ++k;
      if (!is_punct(k, ",")) return;
      ++k;
    }
  } else if (is_word(0, "UPDATE")) {
    k = 1;
    if (is_word(k, "OR")) k += 2;
    if (!read_name(table) || !is_word(k, "SET")) return;
    ++k;
    for (;;) {
      std::string column;
      if (!read_name(column) || !is_punct(k, "=")) return;
      ++k;
      if (is_punct(k, "=")) ++k;  // SQLite reads "==" as "=" too
      size_t first = 0, last = 0;
      // The value is read first here as well, so the position reaches the comma or the end of the
      // list whatever the column is.
      if (read_value(first, last, false) && is_date(table, column)) mark(first, last);
      if (!is_punct(k, ",")) return;
      ++k;
    }
  }
}

// Ends the statement being collected: empties the buffer for the next one and appends the finished
// text to out, unless there is nothing to run.
void Flush(std::string& current, std::vector<DialectStatement>& out, const DateColumnTest& is_date) {
  std::vector<Token> tokens = Lex(current);
  current.clear();
  std::vector<std::string> words;
  for (const auto& t : tokens) {
    if (t.kind == Token::Word) words.push_back(Upper(t.text));
  }
  // A piece without any word, such as the blank after a final semicolon or a comment alone, gives
  // no statement.
  if (words.empty()) return;
  // SET NOCOUNT has no counterpart in SQLite and is dropped.
  if (words[0] == "SET" && words.size() >= 2 && words[1] == "NOCOUNT") return;
  DialectStatement st;
  // Trim the statement's surrounding space.
  size_t b = 0, e = tokens.size();
  while (b < e && tokens[b].kind == Token::Space) ++b;
  while (e > b && tokens[e - 1].kind == Token::Space) --e;
  // Both lists are as long as the token list, because marks are set by token index.
  DateValues dates{std::vector<bool>(tokens.size()), std::vector<bool>(tokens.size())};
  if (is_date) FindDateValues(tokens, is_date, dates);
  // Writes the tokens back with the marked values wrapped: VALUES ('2024-05-01') for a datetime
  // column becomes VALUES (quillon_datetime('2024-05-01')).
  for (size_t k = b; k < e; ++k) {
    if (dates.opens[k]) st.sql += "quillon_datetime(";
    st.sql += tokens[k].text;
    if (dates.closes[k]) st.sql += ")";
  }
  st.is_insert = words[0] == "INSERT" || words[0] == "REPLACE";
  st.uses_information_schema = std::find(words.begin(), words.end(), "INFORMATION_SCHEMA") != words.end();
  out.push_back(std::move(st));
}

}  // namespace

// Walks the tokens once, collecting the current statement in a buffer. Splits happen only at
// parenthesis depth 0, so a subquery on its own line stays with the statement around it.
std::vector<DialectStatement> TranslateBatch(std::string_view batch, const DateColumnTest& is_date) {
  std::vector<Token> tokens = Lex(batch);
  std::vector<DialectStatement> out;
  std::string current;
  Progress progress;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::Punct && t.text == ";" && depth == 0) {
      Flush(current, out, is_date);
      progress = Progress();
      continue;
    }
    if ((t.kind == Token::Space || t.kind == Token::Comment) && t.has_newline && depth == 0) {
      // Looks past further blanks and comments to the next real token; only a word there can start
      // a statement.
      size_t j = i + 1;
      while (j < tokens.size() && (tokens[j].kind == Token::Space || tokens[j].kind == Token::Comment)) ++j;
      if (j < tokens.size() && tokens[j].kind == Token::Word) {
        std::string next = Upper(tokens[j].text);
        if (IsStatementKeyword(next) && !progress.Continues(next)) {
          Flush(current, out, is_date);
          progress = Progress();
          continue;
        }
      }
    }
    if (t.kind == Token::Punct) {
      if (t.text == "(") ++depth;
      // A stray ')' must not take the depth below 0, or no later statement would be split off.
      if (t.text == ")" && depth > 0) --depth;
    }
    if (t.kind == Token::Word && Upper(t.text) == "ISNULL") {
      size_t j = i + 1;
      // Comments are white space too: "isNull -- note" followed by "(" is the function.
      while (j < tokens.size() && (tokens[j].kind == Token::Space || tokens[j].kind == Token::Comment)) ++j;
      if (j < tokens.size() && tokens[j].kind == Token::Punct && tokens[j].text == "(") {
        // Only the name is replaced; the parenthesis and arguments follow through the normal path.
        // Without a '(' ISNULL is left alone, since SQLite knows it as a postfix operator.
        current += "ifnull";
        progress.See(t, depth);
        continue;
      }
    }
    if (t.kind == Token::Word && Upper(t.text) == "CONVERT") {
      // CONVERT(type, ...): the type becomes a text argument of quillon_convert.
      size_t j = i + 1;
      while (j < tokens.size() && tokens[j].kind == Token::Space) ++j;
      if (j < tokens.size() && tokens[j].kind == Token::Punct && tokens[j].text == "(") {
        std::string type;
        // Counts parentheses within the type, so the comma in decimal(10, 2) belongs to the type
        // and the one after it ends the type.
        int inner = 0;
        size_t k = j + 1;
        for (; k < tokens.size(); ++k) {
          const Token& u = tokens[k];
          if (u.kind == Token::Punct && u.text == "(") ++inner;
          // The test uses the count before lowering it: 0 means this ')' closes CONVERT itself, no
          // value follows, and the text is left unchanged.
          if (u.kind == Token::Punct && u.text == ")" && inner-- == 0) break;
          if (u.kind == Token::Punct && u.text == "," && inner == 0) break;
          if (u.kind == Token::Word || u.kind == Token::Punct) type += u.text;
        }
        if (k < tokens.size() && tokens[k].text == "," && !type.empty()) {
          // CONVERT(varchar(11), d, 106) becomes quillon_convert('varchar(11)', d, 106).
          current += "quillon_convert('" + type + "'";
          progress.See(t, depth);
          progress.See(tokens[j], depth);
          // The opening parenthesis was written above and will not be visited, so its depth is
          // counted here; the matching ')' lowers it later.
          ++depth;
          // The loop's own step then lands on the comma, which is copied as usual.
          i = k - 1;
          continue;
        }
      }
    }
    if (t.kind == Token::Comment && t.text.rfind("--", 0) == 0) {
      current += "\n";  // a line comment ends at its line break
      continue;
    }
    progress.See(t, depth);
    current += t.text;
  }
  // The last statement needs no semicolon.
  Flush(current, out, is_date);
  return out;
}

namespace {

// The type's name and its length ("varchar(11)": "varchar", 11; "varchar(max)": -1;
// no length is 30, as the server takes it in a conversion).
std::pair<std::string, long> ParseType(std::string_view type) {
  std::string name;
  long length = 30;
  // Without a parenthesis this is npos and the whole text is the name.
  size_t open = type.find('(');
  for (char c : type.substr(0, open)) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (open != std::string_view::npos) {
    std::string inside(type.substr(open + 1));
    // Reading stops at the first character that is no digit: "11)" gives 11, while "max)" gives 0
    // and so becomes -1.
    length = std::strtol(inside.c_str(), nullptr, 10);
    if (length <= 0) length = -1;  // max
  }
  return {name, length};
}

// The first `length` characters of a UTF-8 text.
std::string CutCharacters(std::string text, long length) {
  // A negative length means no limit.
  if (length < 0) return text;
  size_t i = 0;
  for (long n = 0; i < text.size() && n < length; ++n) {
    // Steps over a lead byte, then over the continuation bytes (10xxxxxx) that follow, so a
    // two-byte letter counts once and is never cut in half.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  text.resize(i);
  return text;
}

// Takes the type's text, the value and an optional style. NULL converts to NULL before the type is
// looked at, so even an unknown type gives no error for it.
void ConvertFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const char* type_text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  auto [type, length] = ParseType(type_text == nullptr ? "" : type_text);
  const int style = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
  const unsigned char* raw = sqlite3_value_text(argv[1]);
  // Copied at once, since later calls on the same value may convert it and make the pointer
  // invalid.
  std::string value = raw == nullptr ? std::string() : reinterpret_cast<const char*>(raw);
  if (type == "varchar" || type == "nvarchar" || type == "char" || type == "nchar") {
    // The style applies only to text that reads as a date; other values keep their own text and
    // are just cut to length.
    if (style == 106 && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
      if (auto text = DateStyle106(value)) value = *text;
    }
    value = CutCharacters(std::move(value), length);
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because value is destroyed on
    // return.
    sqlite3_result_text(ctx, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return;
  }
  const bool integer = type == "int" || type == "smallint" || type == "bigint" || type == "tinyint" || type == "bit";
  if (integer || type == "float" || type == "real" || type == "decimal" || type == "numeric" || type == "money") {
    // Text that looks like a number counts as one here: '12' converts, while 'abc' stays text and
    // gives the error.
    const int kind = sqlite3_value_numeric_type(argv[1]);
    if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) {
      std::string message = "Conversion failed when converting the varchar value '" + value + "' to data type " + type;
      sqlite3_result_error(ctx, message.c_str(), -1);
      return;
    }
    if (integer) {
      // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
      sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(sqlite3_value_double(argv[1])));
    } else {
      sqlite3_result_double(ctx, sqlite3_value_double(argv[1]));
    }
    return;
  }
  if (type == "datetime" || type == "date" || type == "smalldatetime" || type == "datetime2") {
    // Date types return the value as it came, without checking or reformatting it.
    sqlite3_result_value(ctx, argv[1]);
    return;
  }
  std::string message = "Type " + type + " is not a defined system type.";
  sqlite3_result_error(ctx, message.c_str(), -1);
}

}  // namespace

// Writes a date as "05 Mar 2024", overwriting a template of fixed width. Text that is no ISO date
// gives nullopt, and ConvertFunction then keeps the original text.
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
  // Fills the year from its last digit at position 10 back to position 7, so a year below 1000
  // keeps leading zeros.
  for (int k = 10, y = parts.year; k >= 7; --k, y /= 10) out[k] = static_cast<char>('0' + y % 10);
  return out;
}

void RegisterConversionFunctions(sqlite3* db) {
  // Registered once with and once without the style argument; SQLite rejects a call with any other
  // number.
  for (int args : {2, 3}) {
    // The deterministic flag holds because the result depends on the arguments alone.
    sqlite3_create_function_v2(db, "quillon_convert", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               ConvertFunction, nullptr, nullptr, nullptr);
  }
}

}  // namespace quillon::db::sqlite
