/*
 * Cuts SQL text into tokens and works on them without a full parser. Lex puts every byte into some
 * token, spaces and comments included, so joining the tokens gives the text back. SplitBatch uses
 * that to divide a batch into statements, at semicolons and at line breaks before a statement
 * keyword, with a small record of the current statement deciding whether a line goes on. The
 * remaining functions search or edit a token list by index and report a missing place as kNone or
 * as the list's size.
 */
#include "platform/db/sql_tokens.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace quillon::db::sql {

namespace {

// Bytes from 0x80 up belong to words, so a name with UTF-8 letters stays in one piece. Digits do
// too: 42 is a word, and 1.5 becomes the word 1, a point and the word 5.
bool IsWordChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

bool IsSpace(unsigned char c) { return std::isspace(c) != 0; }

// The end of a quoted piece that opens at `i`: its closing quote (a doubled quote is
// part of the text, except for brackets, where "]]" is), or the end of the text.
size_t QuotedEnd(std::string_view s, size_t i) {
  const char close = s[i] == '[' ? ']' : s[i];
  for (++i; i < s.size(); ++i) {
    if (s[i] != close) continue;
    // In 'it''s' the quote at index 3 is followed by another, so both are skipped, and the one at
    // index 6 closes the text. A backslash has no special meaning.
    if (i + 1 < s.size() && s[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

// Expects upper case. A line that starts with a word not listed here never opens a new statement
// by itself; it needs a semicolon before it.
bool IsStatementKeyword(const std::string& upper) {
  static const char* const kWords[] = {"SELECT", "INSERT",  "UPDATE",  "DELETE", "SET",    "DECLARE",
                                       "EXEC",   "EXECUTE", "REPLACE", "BEGIN",  "COMMIT", "ROLLBACK",
                                       "CREATE", "DROP",    "ALTER",   "PRAGMA", "WITH"};
  return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

// A last token after which a statement cannot end.
bool EndsAwaitingMore(const std::string& upper_last) {
  // Lex gives one token for each punctuation character, so two-character operators are covered by
  // their last one: "<=" ends in "=" and "<>" ends in ">".
  static const char* const kWords[] = {"UNION", "ALL",  "EXCEPT", "INTERSECT", "AS",     "(",     ",",    "AND",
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

  // The first and last tokens are noted at any depth, the clause flags only outside parentheses. A
  // SELECT inside a subquery therefore does not count as the body of an INSERT or a WITH.
  void See(const Token& t, int depth) {
    if (!t.Significant()) return;
    const std::string u = AsciiUpper(t.text);
    if (first.empty() && t.kind == Token::kWord) first = u;
    last = u;
    if (depth != 0 || t.kind != Token::kWord) return;
    if (u == "SET") seen_set = true;
    if ((first == "INSERT" || first == "REPLACE") && (u == "VALUES" || u == "SELECT" || u == "DEFAULT")) {
      seen_body = true;
    }
    if (first == "WITH" && (u == "SELECT" || u == "INSERT" || u == "UPDATE" || u == "DELETE")) seen_body = true;
  }

  bool Continues(const std::string& next) const {
    // No word has been collected yet, so there is nothing to continue; Flush drops such a
    // remainder.
    if (first.empty()) return false;
    if (EndsAwaitingMore(last)) return true;
    // "UPDATE t" followed by a line "SET a = 1" is one statement. Once that SET is seen, another
    // line starting with SET opens a new one.
    if (first == "UPDATE" && !seen_set && next == "SET") return true;
    // Covers a column list with the SELECT on the next line. After VALUES or the first SELECT, a
    // further SELECT line is a statement of its own, unless the last token still awaits more.
    if ((first == "INSERT" || first == "REPLACE") && !seen_body && (next == "SELECT" || next == "WITH")) return true;
    // Until its main statement appears, a WITH takes in any keyword: in "WITH x AS (SELECT 1)" and
    // a line "SELECT * FROM x", the second SELECT belongs to it.
    return first == "WITH" && !seen_body;
  }
};

// Ends the statement collected so far: kept unless it is empty or SET NOCOUNT.
void Flush(Tokens& current, std::vector<Tokens>& out) {
  Tokens statement;
  // The swap leaves the caller's list empty and ready for the next statement, also on the early
  // returns below.
  statement.swap(current);
  size_t b = 0, e = statement.size();
  while (b < e && statement[b].kind == Token::kSpace) ++b;
  while (e > b && statement[e - 1].kind == Token::kSpace) --e;
  const size_t first = NextSignificant(statement, b);
  bool has_word = false;
  for (size_t i = b; i < e; ++i) has_word = has_word || statement[i].kind == Token::kWord;
  // Must come before statement[first] is read: with a word present, a significant token is certain
  // to exist. It also drops remainders made only of comments or punctuation.
  if (!has_word) return;
  if (statement[first].IsWord("SET")) {
    size_t second = NextSignificant(statement, first + 1);
    if (second < e && statement[second].IsWord("NOCOUNT")) return;
  }
  out.emplace_back(std::make_move_iterator(statement.begin() + static_cast<std::ptrdiff_t>(b)),
                   std::make_move_iterator(statement.begin() + static_cast<std::ptrdiff_t>(e)));
}

}  // namespace

// The argument must be in upper case, since only the token's side is converted. Quoted names and
// strings never match, whatever they contain.
bool Token::IsWord(std::string_view upper) const {
  if (kind != kWord || text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

// Each branch moves at least one byte on, so the loop ends on any input. An unclosed quote or
// block comment simply runs to the end of the text.
Tokens Lex(std::string_view s) {
  Tokens out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t start = i;
    Token t;
    if (IsSpace(c)) {
      t.kind = Token::kSpace;
      while (i < s.size() && IsSpace(static_cast<unsigned char>(s[i]))) {
        t.has_newline = t.has_newline || s[i] == '\n' || s[i] == '\r';
        ++i;
      }
    } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
      // Only single quotes make a string; double quotes, brackets and backquotes make an
      // identifier.
      t.kind = c == '\'' ? Token::kString : Token::kIdentifier;
      i = QuotedEnd(s, i);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      t.kind = Token::kComment;
      // Set although the line break itself is left for the next token, and also when the text ends
      // without one. SplitBatch can thus treat the comment as the end of a line.
      t.has_newline = true;
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      t.kind = Token::kComment;
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      t.has_newline = s.substr(start, i - start).find_first_of("\r\n") != std::string_view::npos;
    } else if (IsWordChar(c) || (c == ':' && i + 1 < s.size() && IsWordChar(static_cast<unsigned char>(s[i + 1])))) {
      // A word; ":name" is one too (a named parameter, as "@name" and "$name" are).
      t.kind = Token::kWord;
      // Steps over the first character unchecked, because a leading colon is not a word character
      // and would stop the loop at once.
      ++i;
      while (i < s.size() && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
    } else {
      t.kind = Token::kPunct;
      ++i;
    }
    t.text.assign(s.substr(start, i - start));
    out.push_back(std::move(t));
  }
  return out;
}

// For "UPDATE t", "SET a = 1" and "SELECT a FROM t" on three lines, the first break is kept
// because SET continues the UPDATE, and the second one splits, which gives two statements.
std::vector<Tokens> SplitBatch(std::string_view batch) {
  const Tokens tokens = Lex(batch);
  std::vector<Tokens> out;
  Tokens current;
  Progress progress;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // The semicolon belongs to neither statement and is dropped. Inside parentheses it does not
    // split.
    if (t.IsPunct(';') && depth == 0) {
      Flush(current, out);
      progress = Progress();
      continue;
    }
    if (!t.Significant() && t.has_newline && depth == 0) {
      // Looks past further spaces and comments, so blank lines or a comment between two statements
      // do not hide the keyword that follows.
      const size_t j = NextSignificant(tokens, i + 1);
      if (j < tokens.size() && tokens[j].kind == Token::kWord) {
        const std::string next = AsciiUpper(tokens[j].text);
        if (IsStatementKeyword(next) && !progress.Continues(next)) {
          Flush(current, out);
          progress = Progress();
          continue;
        }
      }
    }
    if (t.IsPunct('(')) ++depth;
    // An unmatched closing parenthesis is ignored. A negative depth would never equal zero again
    // at the right places, and later statements would not be split.
    if (t.IsPunct(')') && depth > 0) --depth;
    if (t.kind == Token::kComment && t.text.rfind("--", 0) == 0) {
      // A line comment ends at its line break: only the break is kept.
      current.push_back(Token{Token::kSpace, "\n", true});
      continue;
    }
    // Runs after the depth has been updated and after the split test, so Continues judges by the
    // tokens before the break only.
    progress.See(t, depth);
    current.push_back(t);
  }
  Flush(current, out);
  return out;
}

// Puts nothing between tokens: the spacing is whatever space tokens the list still holds. The
// first pass adds up the size so the text is allocated once.
std::string Join(const Tokens& tokens) {
  size_t size = 0;
  for (const Token& t : tokens) size += t.text.size();
  std::string out;
  out.reserve(size);
  for (const Token& t : tokens) out += t.text;
  return out;
}

// Gives the list's size when nothing significant is left, so a caller must compare the result with
// the size before using it as an index.
size_t NextSignificant(const Tokens& tokens, size_t from) {
  while (from < tokens.size() && !tokens[from].Significant()) ++from;
  return from;
}

// Spaces and comments may stand between the word and its parenthesis, as in "COUNT (x)". Any word
// qualifies, so "IN (" is found as well.
size_t CallParenthesis(const Tokens& tokens, size_t at) {
  if (at >= tokens.size() || tokens[at].kind != Token::kWord) return kNone;
  const size_t next = NextSignificant(tokens, at + 1);
  return next < tokens.size() && tokens[next].IsPunct('(') ? next : kNone;
}

// Expects the index of an opening parenthesis, which takes the depth to 1; the match is where it
// returns to 0. Parentheses within strings, quoted names and comments are parts of other tokens
// and do not count.
size_t ClosingParenthesis(const Tokens& tokens, size_t open) {
  int depth = 0;
  for (size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].IsPunct('(')) ++depth;
    if (tokens[i].IsPunct(')') && --depth == 0) return i;
  }
  return kNone;
}

// Expects a matching pair. For f(a, g(b, c), d) it gives the two outer commas, as the inner one
// lies at depth 1. No commas can mean one argument or none.
std::vector<size_t> ArgumentCommas(const Tokens& tokens, size_t open, size_t close) {
  std::vector<size_t> commas;
  int depth = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (tokens[i].IsPunct('(')) ++depth;
    if (tokens[i].IsPunct(')')) --depth;
    if (depth == 0 && tokens[i].IsPunct(',')) commas.push_back(i);
  }
  return commas;
}

// The range excludes `to`. "a . b" becomes "a.b", but neighbouring words run together as well:
// "ORDER BY" gives "ORDERBY".
std::string Compact(const Tokens& tokens, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < tokens.size(); ++i) {
    if (tokens[i].Significant()) out += tokens[i].text;
  }
  return out;
}

// Turns "[a]]b]" into "a]b". Tokens other than identifiers come back unchanged, so a string keeps
// its quotes.
std::string Unquoted(const Token& t) {
  if (t.kind != Token::kIdentifier || t.text.size() < 2) return t.text;
  const char close = t.text[0] == '[' ? ']' : t.text[0];
  // An identifier cut off by the end of the text has no closing quote, and then its last character
  // is kept as part of the name.
  const bool closed = t.text.back() == close;
  std::string out;
  const size_t end = closed ? t.text.size() - 1 : t.text.size();
  for (size_t i = 1; i < end; ++i) {
    out.push_back(t.text[i]);
    if (t.text[i] == close && i + 1 < end && t.text[i + 1] == close) ++i;
  }
  return out;
}

// Skips punctuation and quoted names, so "(SELECT 1)" gives SELECT. A list without a word gives an
// empty text.
std::string FirstWord(const Tokens& tokens) {
  for (const Token& t : tokens) {
    if (t.kind == Token::kWord) return AsciiUpper(t.text);
  }
  return std::string();
}

bool HasWord(const Tokens& tokens, std::string_view upper) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) { return t.IsWord(upper); });
}

// Edits the list in place and returns true only if a removed hint asked for UPDLOCK or XLOCK; the
// other hints vanish without notice to the caller.
bool RemoveTableHints(Tokens& tokens) {
  static const char* const kHints[] = {"UPDLOCK",         "XLOCK",          "ROWLOCK",      "PAGLOCK",  "TABLOCK",
                                       "TABLOCKX",        "HOLDLOCK",       "NOLOCK",       "READPAST", "READCOMMITTED",
                                       "READUNCOMMITTED", "REPEATABLEREAD", "SERIALIZABLE", "NOWAIT"};
  bool locks = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].IsWord("WITH")) continue;
    // Only after a name: a WITH that opens a statement (a common table expression) is not a hint.
    size_t before = i;
    while (before > 0 && !tokens[before - 1].Significant()) --before;
    if (before == 0 || (tokens[before - 1].kind != Token::kWord && tokens[before - 1].kind != Token::kIdentifier)) {
      continue;
    }
    const size_t open = CallParenthesis(tokens, i);
    const size_t close = open == kNone ? kNone : ClosingParenthesis(tokens, open);
    if (close == kNone) continue;
    // An empty pair of parentheses is not a hint list. One unknown word or sign is enough to leave
    // the whole WITH in place, known hints included.
    bool hints = close > open + 1;
    bool asks_lock = false;
    for (size_t k = open + 1; k < close && hints; ++k) {
      const Token& t = tokens[k];
      if (!t.Significant() || t.IsPunct(',')) continue;
      const bool known = std::any_of(std::begin(kHints), std::end(kHints), [&](const char* h) { return t.IsWord(h); });
      hints = known;
      asks_lock = asks_lock || t.IsWord("UPDLOCK") || t.IsWord("XLOCK");
    }
    if (!hints) continue;
    // Starts at the gap before WITH: "FROM t WITH (UPDLOCK) WHERE" keeps just the space after the
    // parenthesis. A comment in that gap goes too.
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(before),
                 tokens.begin() + static_cast<std::ptrdiff_t>(close + 1));
    // Steps back to the name before the hint, so the loop resumes at the first token after the
    // removed part. The test above ensured that before is at least 1, so this cannot wrap.
    i = before - 1;
    locks = locks || asks_lock;
  }
  return locks;
}

}  // namespace quillon::db::sql
