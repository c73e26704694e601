// SQL Server batches as token streams: the one reading of the dialect the library
// writes, on which each backend's translation makes its own small passes.
//
// A batch is lexed into white space, words (names, keywords, numbers and the named
// parameter forms @name, :name and $name), string literals ('...'), quoted
// identifiers ("...", [...] and `...`), comments and single punctuation characters
// (the `?` marker among them). Lexing never fails: an unclosed quote or comment runs
// to the end of the text.
//
// SplitBatch cuts a batch into its statements: at a top-level ';', and at a line break
// that is followed by a new statement keyword (SET, INSERT, UPDATE, DELETE, SELECT,
// ...), unless the text so far still waits for its continuation (a trailing AND, an
// UPDATE before its SET, an INSERT before its VALUES...). "SET NOCOUNT ON|OFF" and
// empty statements are left out, a line comment becomes the line break that ends it,
// and each statement loses the white space around it. String literals, quoted
// identifiers and comments are never looked into.
//
// Every function is pure and safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::db::sql {

struct Token {
  enum Kind { kSpace, kWord, kString, kIdentifier, kComment, kPunct };
  Kind kind = kSpace;
  std::string text;
  bool has_newline = false;  // white space or a comment holding a line break

  bool Significant() const { return kind != kSpace && kind != kComment; }
  // A word equal to `upper` (given in upper case), letter case ignored.
  bool IsWord(std::string_view upper) const;
  bool IsPunct(char c) const { return kind == kPunct && text.size() == 1 && text[0] == c; }
};

using Tokens = std::vector<Token>;

Tokens Lex(std::string_view sql);

// The statements of a batch, each as its tokens.
std::vector<Tokens> SplitBatch(std::string_view batch);

// The text of the tokens, one after the other.
std::string Join(const Tokens& tokens);

constexpr size_t kNone = static_cast<size_t>(-1);

// The first significant token at or after `from`; tokens.size() when there is none.
size_t NextSignificant(const Tokens& tokens, size_t from);

// When the word at `at` is called as a function (its name followed by "(", white
// space and comments between them allowed), the index of that "("; kNone otherwise.
size_t CallParenthesis(const Tokens& tokens, size_t at);

// The ")" that closes the "(" at `open`; kNone when it is never closed.
size_t ClosingParenthesis(const Tokens& tokens, size_t open);

// The top-level commas between the "(" at `open` and its ")" at `close`.
std::vector<size_t> ArgumentCommas(const Tokens& tokens, size_t open, size_t close);

// The significant text of tokens [from, to), white space and comments left out.
std::string Compact(const Tokens& tokens, size_t from, size_t to);

// A quoted identifier's name (quotes removed, doubled quotes undone); any other
// token's text as it is.
std::string Unquoted(const Token& token);

// The statement's first word in upper case ("" when it has none).
std::string FirstWord(const Tokens& tokens);

// Whether any word of the statement is `upper`.
bool HasWord(const Tokens& tokens, std::string_view upper);

// Takes the table hints out of a statement ("FROM t WITH (UPDLOCK, ROWLOCK)": a WITH
// that follows a name and holds only hint words) and tells whether one of them asked
// for the rows read to be locked for an update (UPDLOCK, XLOCK).
bool RemoveTableHints(Tokens& tokens);

}  // namespace quillon::db::sql
