#include "platform/db/connection_string.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillon::db {

namespace {

// A value quoted in `close`'s pair from text[open] on (a doubled closing quote stands
// for itself): the value and the index after its closing quote, or nothing when the
// quote is not closed.
std::optional<std::pair<Text, size_t>> ReadQuoted(TextView text, size_t open) {
  const size_t n = text.size();
  const char16_t close = text[open] == u'{' ? u'}' : u'"';
  Text value;
  for (size_t k = open + 1; k < n; ++k) {
    if (text[k] != close) {
      value.push_back(text[k]);
    } else if (k + 1 < n && text[k + 1] == close) {
      value.push_back(close);
      ++k;
    } else {
      return std::make_pair(std::move(value), k + 1);
    }
  }
  return std::nullopt;
}

// The value of an entry from text[i] (after its '='), to the ';' that ends it or the
// end; i is left there.
void ReadValue(TextView text, bool double_quotes, size_t& i, ConnectionEntry& e) {
  const size_t n = text.size();
  size_t v = i;
  while (v < n && text[v] == u' ') ++v;
  std::optional<std::pair<Text, size_t>> quoted;
  if (v < n && (text[v] == u'{' || (double_quotes && text[v] == u'"'))) quoted = ReadQuoted(text, v);
  i = quoted ? quoted->second : v;
  while (i < n && text[i] != u';') ++i;
  e.value = quoted ? std::move(quoted->first) : Trim(text.substr(v, i - v));
}

// Reads the entries; with `double_quotes` a value may also be quoted in '"' (as OLE DB
// strings are), without it only braces quote (as ODBC reads a string).
std::vector<ConnectionEntry> Parse(TextView text, bool double_quotes) {
  std::vector<ConnectionEntry> entries;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    ConnectionEntry e;
    e.begin = i;
    while (i < n && text[i] != u'=' && text[i] != u';') ++i;
    e.key = Trim(text.substr(e.begin, i - e.begin));
    e.value_begin = i;
    if (i < n && text[i] == u'=') {
      ++i;
      e.value_begin = i;
      ReadValue(text, double_quotes, i, e);
    }
    e.end = i;
    e.raw = Text(text.substr(e.begin, i - e.begin));
    if (!e.key.empty() || !e.value.empty()) entries.push_back(std::move(e));
    if (i < n) ++i;  // the ';'
  }
  return entries;
}

// The password entries of the string under both readings.
std::vector<ConnectionEntry> PasswordEntries(TextView text) {
  std::vector<ConnectionEntry> found;
  for (bool double_quotes : {true, false}) {
    for (ConnectionEntry& e : Parse(text, double_quotes)) {
      if (e.value_begin < e.end && IsPasswordKey(e.key)) found.push_back(std::move(e));
    }
  }
  return found;
}

}  // namespace

std::vector<ConnectionEntry> ParseConnectionString(TextView text, Quoting quoting) {
  return Parse(text, quoting == Quoting::kBracesAndQuotes);
}

std::optional<Text> FindConnectionValue(TextView text, TextView key) {
  for (const auto& e : ParseConnectionString(text)) {
    if (EqualsIgnoreCase(e.key, key)) return e.value;
  }
  return std::nullopt;
}

Text QuoteConnectionValue(TextView value) {
  bool needs = value.find_first_of(u";{}") != TextView::npos ||
               (!value.empty() && (value.front() == u' ' || value.back() == u' ' || value.front() == u'"'));
  if (!needs) return Text(value);
  return u"{" + ReplaceAll(value, u"}", u"}}") + u"}";
}

bool IsPasswordKey(TextView key) {
  std::string letters;
  for (char16_t c : key) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) letters.push_back(static_cast<char>(c));
  }
  letters = AsciiLower(letters);
  if (letters == "pw") return true;
  for (const char* part : {"pwd", "pass", "pasw", "pword"}) {
    if (letters.find(part) != std::string::npos) return true;
  }
  return false;
}

Text WithoutPasswordValues(TextView connection_string) {
  Text out(connection_string);
  // A cut under one reading can change how the other reads what follows (a quote it
  // removed no longer opens a value): cut again until neither reading finds a value.
  for (;;) {
    std::vector<std::pair<size_t, size_t>> cuts;
    for (const ConnectionEntry& e : PasswordEntries(out)) cuts.emplace_back(e.value_begin, e.end);
    if (cuts.empty()) return out;
    std::sort(cuts.begin(), cuts.end());
    Text kept;
    size_t copied = 0;
    for (const auto& [from, to] : cuts) {
      if (from > copied) kept.append(out, copied, from - copied);
      copied = std::max(copied, to);
    }
    if (copied < out.size()) kept.append(out, copied, Text::npos);
    out = std::move(kept);
  }
}

Text WithoutPasswordsIn(TextView message, TextView connection_string) {
  std::vector<Text> secrets;
  for (const ConnectionEntry& e : PasswordEntries(connection_string)) {
    secrets.push_back(Trim(connection_string.substr(e.value_begin, e.end - e.value_begin)));
    secrets.push_back(e.value);
  }
  // The longest first, so a quoted form goes whole before its inner value is looked for.
  std::sort(secrets.begin(), secrets.end(), [](const Text& a, const Text& b) { return a.size() > b.size(); });
  Text out(message);
  // Again until nothing is left: a removal may join the halves of another occurrence.
  for (bool removed = true; removed;) {
    removed = false;
    for (const Text& secret : secrets) {
      if (secret.empty() || !Contains(out, secret)) continue;
      out = ReplaceAll(out, secret, u"");
      removed = true;
    }
  }
  return out;
}

}  // namespace quillon::db
