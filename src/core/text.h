// Text: the library's string type and the small rules every subsystem applies to it.
//
// Texts are sequences of UTF-16 code units, as the pages hand them over; lengths,
// positions and cuts count code units. UTF-8 appears only at the edges (the C ABI,
// files, HTTP, SQLite's text columns), through ToUtf8 / FromUtf8.
//
// "A character's code" is its Windows-1252 code: AnsiCode maps a code unit to 0..255
// (63, the code of "?", for what the code page cannot hold) and AnsiChar maps back.
// The five codes the code page leaves undefined (129, 141, 143, 144, 157) map to and
// from U+0081, U+008D, U+008F, U+0090 and U+009D, so enciphered texts survive.
//
// Every function here is pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+FFFD; lone surrogates become U+FFFD.
Text FromUtf8(std::string_view utf8);
// The same, into `out` (what it held is replaced; its room is reused).
void AssignFromUtf8(Text& out, std::string_view utf8);
std::string ToUtf8(TextView text);

// The same with lone surrogates kept (WTF-8): a code unit that is half of no pair is
// written as its own three-byte form and read back as itself, so any UTF-16 text
// survives the round trip. For the edges that must carry texts whole (the C ABI).
Text FromWtf8(std::string_view wtf8);
std::string ToWtf8(TextView text);

// A literal of ASCII characters as Text (u"..." works too; this is for std::string values).
Text Ascii(std::string_view ascii);

// Windows-1252 code of one code unit (0..255; 63 when the code page has no such character).
int AnsiCode(char16_t c);
// The character whose Windows-1252 code is `code` (0..255).
char16_t AnsiChar(int code);

// Spaces only, as the original runtime's Trim, LTrim and RTrim: tabs and line breaks stay.
Text Trim(TextView text);
Text TrimLeft(TextView text);
Text TrimRight(TextView text);

// Letter case over the Latin, Greek and Cyrillic letters of the Basic Multilingual Plane.
Text UpperCase(TextView text);
Text LowerCase(TextView text);
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
bool EqualsIgnoreCase(TextView a, TextView b);

// ASCII letter case of byte strings (identifiers, type names, SQL keywords); other
// bytes are kept as they are.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Replace every occurrence of `from` (non-empty) by `to`, left to right, without overlap.
Text ReplaceAll(TextView text, TextView from, TextView to);
bool Contains(TextView text, TextView part);
bool StartsWith(TextView text, TextView prefix);
// Splits on every occurrence of `separator`; an empty text gives one empty item.
std::vector<Text> Split(TextView text, TextView separator);

// Decimal text of a whole number.
Text DecimalText(int64_t value);
// The same, appended to `out`.
void AppendDecimal(Text& out, int64_t value);

}  // namespace quillon
