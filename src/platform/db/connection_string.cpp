#include "platform/db/connection_string.h"

namespace quillon::db {

std::vector<ConnectionEntry> ParseConnectionString(TextView text) {
  std::vector<ConnectionEntry> entries;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    // Key: up to '=' or ';'.
    while (i < text.size() && text[i] != u'=' && text[i] != u';') ++i;
    ConnectionEntry e;
    e.key = Trim(text.substr(start, i - start));
    if (i < text.size() && text[i] == u'=') {
      ++i;
      size_t v = i;
      while (v < text.size() && text[v] == u' ') ++v;
      if (v < text.size() && (text[v] == u'{' || text[v] == u'"')) {
        char16_t close = text[v] == u'{' ? u'}' : u'"';
        size_t k = v + 1;
        Text value;
        while (k < text.size()) {
          if (text[k] == close) {
            if (k + 1 < text.size() && text[k + 1] == close) {
              value.push_back(close);
              k += 2;
              continue;
            }
            break;
          }
          value.push_back(text[k++]);
        }
        e.value = value;
        i = k < text.size() ? k + 1 : k;
        while (i < text.size() && text[i] != u';') ++i;
      } else {
        while (i < text.size() && text[i] != u';') ++i;
        e.value = Trim(text.substr(v, i - v));
      }
    }
    e.raw = Text(text.substr(start, i - start));
    if (!e.key.empty() || !e.value.empty()) entries.push_back(std::move(e));
    if (i < text.size() && text[i] == u';') ++i;
  }
  return entries;
}

std::optional<Text> FindConnectionValue(TextView text, TextView key) {
  for (const auto& e : ParseConnectionString(text)) {
    if (EqualsIgnoreCase(e.key, key)) return e.value;
  }
  return std::nullopt;
}

Text QuoteConnectionValue(TextView value) {
  bool needs = value.find_first_of(u";{}") != TextView::npos ||
               (!value.empty() && (value.front() == u' ' || value.back() == u' '));
  if (!needs) return Text(value);
  return u"{" + ReplaceAll(value, u"}", u"}}") + u"}";
}

// A connection string as a diagnostics dump may show it: every Password or Pwd entry
// (keyword in any letter case) keeps its keyword and '=' but loses its value, quoted
// or braced values included; everything else stays exactly as written.
Text WithoutPasswordValues(const Text& connection_string) {
  Text out;
  size_t copied = 0;
  size_t search = 0;
  for (const ConnectionEntry& entry : ParseConnectionString(connection_string)) {
    const size_t at = connection_string.find(entry.raw, search);
    if (at == Text::npos) continue;
    search = at + entry.raw.size();
    const size_t equals = entry.raw.find(u'=');
    if (equals == Text::npos) continue;
    if (!EqualsIgnoreCase(entry.key, u"Password") && !EqualsIgnoreCase(entry.key, u"Pwd")) continue;
    out.append(connection_string, copied, at + equals + 1 - copied);
    copied = search;
  }
  out.append(connection_string, copied, Text::npos);
  return out;
}

}  // namespace quillon::db
