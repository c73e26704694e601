// Connection strings: "key=value" entries separated by ';'.
//
// Keys are compared without regard to letter case. A value may be wrapped in braces
// ({...}, a '}' inside written as '}}') or in double quotes ("...", a '"' inside
// written as '""'), and then may hold ';'. Text after the closing brace or quote, up
// to the next ';', is not part of the value. A brace or quote that is never closed
// quotes nothing: the value is then read as written, up to the next ';', so a value
// never swallows the entries after it. Parsing never fails: text without '=' is kept
// as a key with an empty value.
//
// This unit is also the one place that hides passwords: every message, dump or page
// that could show a connection string, or a text made from one, goes through
// WithoutPasswordValues or WithoutPasswordsIn first.
//
// Every function is pure and safe to call from any thread.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"

namespace quillon::db {

struct ConnectionEntry {
  Text key;                // as written, spaces around removed
  Text value;              // unquoted
  Text raw;                // the entry exactly as written, without its ';'
  size_t begin = 0;        // where the entry starts in the string
  size_t value_begin = 0;  // where its value starts (after '='; the end when there is none)
  size_t end = 0;          // where it ends (its ';' or the end of the string)
};

// How values may be quoted: in braces or double quotes (the library's reading), or in
// braces only (how the ODBC driver manager reads a string).
enum class Quoting { kBracesAndQuotes, kBracesOnly };

std::vector<ConnectionEntry> ParseConnectionString(TextView text, Quoting quoting = Quoting::kBracesAndQuotes);

// The value of the first entry whose key matches (letter case ignored).
std::optional<Text> FindConnectionValue(TextView text, TextView key);

// Quotes a value so that ParseConnectionString (and ODBC) read it back as it is: a
// value holding ';', '{' or '}', beginning with '"', or with spaces at either end
// goes in braces with '}' doubled; any other value is written as it is.
Text QuoteConnectionValue(TextView value);

// True for a key that names a password, in any letter case and however it is
// spelt or spaced: Password, PWD, Passwd, "Jet OLEDB:Database Password", Pasword...
bool IsPasswordKey(TextView key);

// The string as a message may show it: every password entry (IsPasswordKey) keeps
// its key and '=' but loses its value, quoted or braced values included, whether the
// string is read with double quotes (as here) or with braces only (as ODBC reads it);
// everything else stays exactly as written.
Text WithoutPasswordValues(TextView connection_string);

// A message that may quote the connection string or parts of it (a driver's
// error): every password value of the string (as written and as read) removed from it.
Text WithoutPasswordsIn(TextView message, TextView connection_string);

}  // namespace quillon::db
