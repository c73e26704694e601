/*
 * Converts UTF-16 text to and from UTF-8 bytes and Windows-1252 codes, and supplies case, trim,
 * search, split and decimal helpers. Decoding and encoding alternate between a fast copy of an
 * ASCII run and one character handled in full; a flag decides whether an unpaired surrogate
 * survives or becomes U+FFFD. Case mapping takes one code unit to one code unit from fixed ranges,
 * without a locale, so it keeps a text's length and EqualsIgnoreCase can compare position by
 * position. No function here changes shared state.
 */
#include "core/text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace quillon {

namespace {

// Code units for the Windows-1252 codes 128..159; the undefined codes keep their
// C1 control characters, as Windows maps them.
constexpr std::array<char16_t, 32> kHighCodes = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t kReplacement = 0xFFFD;

// The lead byte tells the length and each further byte carries six bits, highest first: U+20AC
// becomes E2 82 AC. Surrogates are coded like any other value; Encode decides beforehand whether
// they may get here.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ASCII runs: the bytes and code units below 0x80 cross one for one, tested and
// copied a word at a time (eight bytes, four code units), so texts that are mostly
// ASCII skip the full coder for all but their other characters.
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
// A code unit of 0x80 or more has at least one of these bits set in its 16-bit lane, in either
// byte order.
constexpr uint64_t kHighUnits = 0xFF80FF80FF80FF80ULL;

// Four bytes (the low half of `bytes`) as four 16-bit units, in the same order.
constexpr uint64_t Spread(uint64_t bytes) {
  // The upper half of the argument must be zero, or it would mix into the result. 0x44434241 first
  // becomes 0x0000444300004241, then 0x0044004300420041.
  bytes = (bytes | (bytes << 16)) & 0x0000FFFF0000FFFFULL;
  return (bytes | (bytes << 8)) & 0x00FF00FF00FF00FFULL;
}
static_assert(Spread(0x44434241) == 0x0044004300420041ULL);

// Copies the run of ASCII bytes that starts at in[i] to d[o...], widened; returns the
// run's end (the first byte that is not ASCII, or the end of `in`).
size_t WidenAscii(std::string_view in, size_t i, char16_t* d, size_t& o) {
  uint64_t word;
  while (i + sizeof word <= in.size()) {
    std::memcpy(&word, in.data() + i, sizeof word);
    // The loop below still copies the ASCII bytes that precede the other one in this word.
    if ((word & kHighBits) != 0) break;
    // Spread keeps the lowest byte lowest, which is the first in memory on a little-endian machine
    // alone; others copy unit by unit.
    if constexpr (std::endian::native == std::endian::little) {
      const uint64_t units[2] = {Spread(word & 0xFFFFFFFF), Spread(word >> 32)};
      // Writes eight units at once, so d needs room for them. DecodeInto sizes its buffer to the
      // byte count and o does not pass i, so they fit. memcpy also avoids alignment trouble.
      std::memcpy(d + o, units, sizeof units);
    } else {
      for (size_t k = 0; k < sizeof word; ++k) d[o + k] = static_cast<unsigned char>(in[i + k]);
    }
    i += sizeof word, o += sizeof word;
  }
  for (; i < in.size() && static_cast<unsigned char>(in[i]) < 0x80; ++i, ++o) d[o] = static_cast<unsigned char>(in[i]);
  return i;
}

// Appends the run of code units below 0x80 that starts at in[i] to `out`, narrowed;
// returns the run's end.
size_t NarrowAscii(TextView in, size_t i, std::string& out) {
  // Finds the end of the run first, so the output grows once and is then filled through a plain
  // pointer.
  size_t end = i;
  uint64_t word;
  static_assert(sizeof word == 4 * sizeof(char16_t));
  while (end + 4 <= in.size()) {
    std::memcpy(&word, in.data() + end, sizeof word);
    if ((word & kHighUnits) != 0) break;
    end += 4;
  }
  while (end < in.size() && in[end] < 0x80) ++end;
  if (end == i) return i;
  const size_t at = out.size();
  out.resize(at + (end - i));
  char* d = out.data() + at;
  size_t k = i;
  for (; k + 8 <= end; k += 8, d += 8) {
    for (size_t j = 0; j < 8; ++j) d[j] = static_cast<char>(in[k + j]);
  }
  for (; k < end; ++k, ++d) *d = static_cast<char>(in[k]);
  return end;
}

// Decodes UTF-8; with `keep_surrogates`, the three-byte forms of U+D800..U+DFFF are
// read as those code units instead of as invalid bytes. An invalid or truncated
// sequence gives one U+FFFD for its first byte and decoding goes on at the next. The
// text goes into `out`, replacing what it held (its room is reused).
void DecodeInto(Text& out, std::string_view in, bool keep_surrogates) {
  // ASCII gives one unit per byte, the two- and three-byte forms give one unit, four bytes give
  // two, and an invalid byte gives one. The buffer can thus be written without checks and cut at
  // the end.
  out.resize(in.size());  // never more code units than bytes
  char16_t* d = out.data();
  size_t o = 0;
  size_t i = 0;
  while (i < in.size()) {
    i = WidenAscii(in, i, d, o);
    if (i == in.size()) break;
    auto b = static_cast<unsigned char>(in[i]);
    int extra = 0;
    uint32_t cp = 0;
    // The smallest value that needs this length. A smaller one is an overlong form and is refused:
    // C0 80 would otherwise decode to U+0000.
    uint32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      // A continuation byte with no lead, or a lead byte of F8 and above.
      d[o++] = kReplacement;
      ++i;
      continue;
    }
    if (i + extra >= in.size()) {  // truncated sequence at the end
      d[o++] = kReplacement;
      // One byte is skipped, so the rest is looked at again: E2 82 at the end gives two U+FFFD.
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (!ok || cp < min || cp > 0x10FFFF || (surrogate && !keep_surrogates)) {
      d[o++] = kReplacement;
      // Going on at the next byte keeps good text after a broken lead: C3 41 gives U+FFFD and then
      // "A".
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      cp -= 0x10000;
      d[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      d[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      d[o++] = static_cast<char16_t>(cp);
    }
  }
  out.resize(o);
}

Text Decode(std::string_view in, bool keep_surrogates) {
  Text out;
  DecodeInto(out, in, keep_surrogates);
  return out;
}

std::string Encode(TextView in, bool keep_surrogates) {
  std::string out;
  // Exact for ASCII text; other characters make the string grow.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    i = NarrowAscii(in, i, out);
    if (i == in.size()) break;
    uint32_t c = in[i];
    // A high surrogate directly followed by a low one is a single character of four bytes. The
    // bounds test guards a high surrogate at the very end.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      // Steps over the low half; the increment at the end of the loop steps over the high one.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF && !keep_surrogates) {
      AppendUtf8(out, kReplacement);
    } else {
      // With keep_surrogates an unpaired one takes the three-byte form, which Decode reads back
      // under the same flag.
      AppendUtf8(out, c);
    }
    ++i;
  }
  return out;
}

}  // namespace

Text FromUtf8(std::string_view in) { return Decode(in, false); }
void AssignFromUtf8(Text& out, std::string_view in) { DecodeInto(out, in, false); }
std::string ToUtf8(TextView in) { return Encode(in, false); }
// Together with ToWtf8 this brings back any text unchanged, unpaired surrogates included; the
// UTF-8 pair above does not.
Text FromWtf8(std::string_view in) { return Decode(in, true); }
std::string ToWtf8(TextView in) { return Encode(in, true); }

// Bytes from 0x80 up are left alone, so UTF-8 sequences stay intact.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Widens each char by itself and decodes nothing, so the input must be ASCII: where char is
// signed, a byte such as 0xE9 would become 0xFFE9.
Text Ascii(std::string_view ascii) { return Text(ascii.begin(), ascii.end()); }

// Codes 0..127 and 160..255 equal their code units; the rest are looked up, so U+20AC, the first
// entry, gives 128. A character without a code gives 63, the question mark.
int AnsiCode(char16_t c) {
  if (c < 128 || (c >= 160 && c <= 255)) return c;
  for (size_t i = 0; i < kHighCodes.size(); ++i) {
    if (kHighCodes[i] == c) return static_cast<int>(128 + i);
  }
  return 63;
}

// Reverses AnsiCode for the codes 0..255.
char16_t AnsiChar(int code) {
  if (code >= 128 && code < 160) return kHighCodes[code - 128];
  return static_cast<char16_t>(code & 0xFF);
}

Text TrimLeft(TextView t) {
  size_t b = 0;
  while (b < t.size() && t[b] == u' ') ++b;
  return Text(t.substr(b));
}

Text TrimRight(TextView t) {
  size_t e = t.size();
  while (e > 0 && t[e - 1] == u' ') --e;
  return Text(t.substr(0, e));
}

// Removes U+0020 alone, so tabs and line breaks stay. Both loops stop where b and e meet, and a
// text of spaces becomes empty.
Text Trim(TextView t) {
  size_t b = 0, e = t.size();
  while (b < e && t[b] == u' ') ++b;
  while (e > b && t[e - 1] == u' ') --e;
  return Text(t.substr(b, e - b));
}

// Characters whose capital needs two units, such as U+00DF, come back unchanged.
char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // These two have their capitals outside Latin-1, so the subtraction below would be wrong for
  // them.
  if (c == 0xFF) return 0x0178;
  if (c == 0xB5) return 0x039C;
  // U+00F7 is the division sign; subtracting 32 would turn it into the multiplication sign.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c >= 0x0100 && c <= 0x017F) {
    // Latin Extended-A: pairs, odd/even depending on the block.
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
      // In these stretches the capitals have odd codes: U+013A gives U+0139. Elsewhere in the
      // block they are even, as U+0101 gives U+0100.
      return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    }
    // Dotless i and, next, the long s have plain ASCII capitals, so lowering them again does not
    // restore the original.
    if (c == 0x0131) return u'I';
    if (c == 0x017F) return u'S';
    if (c == 0x0138 || c == 0x0149) return c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return static_cast<char16_t>(c - 32);
  // Final sigma shares its capital with the ordinary one; subtracting 32 would give the unassigned
  // U+03A2.
  if (c == 0x03C2) return 0x03A3;
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 32);
  // This row of Cyrillic lies 80 above its capitals, not 32.
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 80);
  if (c == 0x0153) return 0x0152;
  return c;
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // Must come before the Latin Extended-A range, whose even-code rule would turn U+0178 into
  // U+0179.
  if (c == 0x0178) return 0xFF;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x0100 && c <= 0x017F) {
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
      return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    }
    if (c == 0x0130) return u'i';
    // Already lower case, or without a counterpart; the parity rule below would not suit U+0138.
    if (c == 0x0138 || c == 0x0149 || c == 0x017F || c == 0x0131) return c;
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  }
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 32);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 80);
  return c;
}

Text UpperCase(TextView t) {
  Text out(t);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

Text LowerCase(TextView t) {
  Text out(t);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

bool EqualsIgnoreCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Identical units skip the mapping. Comparing lower forms keeps final sigma apart from the
    // capital sigma, which lowers to U+03C3.
    if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// Matches are taken from the left without overlap, and inserted text is not searched again: "aaa"
// with "aa" replaced by "b" gives "ba".
Text ReplaceAll(TextView text, TextView from, TextView to) {
  // An empty pattern matches everywhere without moving pos, so the loop would not end.
  if (from.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(from, pos);
    if (hit == TextView::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// An empty part is found in any text.
bool Contains(TextView text, TextView part) { return text.find(part) != TextView::npos; }

bool StartsWith(TextView text, TextView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Gives one item more than there are separators, empty ones included: "a,,b" gives three items, a
// trailing separator adds an empty last one, and an empty text gives one empty item.
std::vector<Text> Split(TextView text, TextView separator) {
  std::vector<Text> items;
  // Returns the text whole; searching for an empty separator would not advance.
  if (separator.empty()) {
    items.emplace_back(text);
    return items;
  }
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(separator, pos);
    if (hit == TextView::npos) break;
    items.emplace_back(text.substr(pos, hit - pos));
    pos = hit + separator.size();
  }
  items.emplace_back(text.substr(pos));
  return items;
}

void AppendDecimal(Text& out, int64_t value) {
  if (value >= 0 && value <= 9) {  // text sets, flags and the like
    out += static_cast<char16_t>(u'0' + value);
    return;
  }
  char digits[24];
  // to_chars ignores the locale and writes no terminator, so the length comes from the returned
  // pointer. The longest value, the smallest int64_t, takes 20 characters of the 24.
  const size_t count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  char16_t wide[sizeof digits];
  for (size_t i = 0; i < count; ++i) wide[i] = static_cast<char16_t>(digits[i]);
  out.append(wide, count);
}

Text DecimalText(int64_t value) {
  Text text;
  AppendDecimal(text, value);
  return text;
}

}  // namespace quillon
