// Connection strings: "key=value" entries separated by ';'.
//
// Keys are compared without regard to letter case. A value may be wrapped in braces
// ({...}, a '}' inside written as '}}') or in double quotes, and then may hold ';'.
// Parsing never fails: text without '=' is kept as a key with an empty value.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"

namespace quillon::db {

struct ConnectionEntry {
  Text key;    // as written, spaces around removed
  Text value;  // unquoted
  Text raw;    // the entry exactly as written, without its ';'
};

std::vector<ConnectionEntry> ParseConnectionString(TextView text);

// The value of the first entry whose key matches (letter case ignored).
std::optional<Text> FindConnectionValue(TextView text, TextView key);

// Quotes a value for a connection string when ODBC would misread it: a value holding
// ';', '{' or '}', or with spaces at either end, goes in braces with '}' doubled.
Text QuoteConnectionValue(TextView value);

// The string as a message may show it: every Password or Pwd entry (keyword in any
// letter case) keeps its keyword and '=' but loses its value, quoted or braced values
// included; everything else stays exactly as written.
Text WithoutPasswordValues(const Text& connection_string);

}  // namespace quillon::db
