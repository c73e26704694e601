/*
 * Ciphers text by adding key codes, writing the sums in hexadecimal and reordering the digits.
 * fEncrypt runs fMakeHex and then fSplitInfo; fDecrypt runs their inverses in the opposite order,
 * fZipInfo and then fMakeStr. Both directions reach the key through KeyCodeAt, which may lengthen
 * the caller's key on the way.
 */
#include "util/encoder.h"

namespace quillon {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Upper-case hexadecimal digits without leading zeros ("0" for zero).
void AppendHex(Text& out, int value) {
  char16_t digits[8];
  int n = 0;
  // The lowest digit comes out first, so the digits are stored and then pushed in reverse.
  do {
    digits[n++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

// Doubling keeps the key's period: for "abc" and position 10 the key grows to 6 and then 12
// characters, and the tenth is again 'a'. An empty key would never grow and the loop would not
// end.
int KeyCodeAt(size_t position, Text& key) {
  while (position > key.size()) key += Text(key);
  return AnsiCode(key[position - 1]);
}

Text Encoder::fGetKeyMod(int16_t& position, Text& key) {
  if (position <= 0) {
    throw Error::InvalidProcedureCall(u"the key position must be 1 or more, not " + DecimalText(position));
  }
  if (key.empty()) return u"0";
  return DecimalText(KeyCodeAt(static_cast<size_t>(position), key));
}

Text Encoder::fMakeHex(Text& str, Text& sKey) {
  if (sKey.empty()) return Text();
  Text out;
  out.reserve(str.size() * 2);
  for (size_t i = 0; i < str.size(); ++i) AppendHex(out, AnsiCode(str[i]) + KeyCodeAt(i + 1, sKey));
  return out;
}

Text Encoder::fMakeStr(Text& str, Text& sKey) {
  if (sKey.empty()) return Text();
  Text out;
  out.reserve(str.size() / 2 + 1);
  for (size_t start = 0, pair = 1; start < str.size(); start += 2, ++pair) {
    int value = 0;
    // With an odd length the last pair has one digit, whose value stands alone: "8C5" reads as 140
    // and then 5.
    for (size_t k = start; k < start + 2 && k < str.size(); ++k) {
      const int digit = HexValue(str[k]);
      if (digit < 0) throw Error::TypeMismatch();
      value = value * 16 + digit;
    }
    const int code = value - KeyCodeAt(pair, sKey);
    if (code < 0) {
      throw Error::InvalidProcedureCall(u"the text was not made with this key (negative code at pair " +
                                        DecimalText(static_cast<int64_t>(pair)) + u")");
    }
    out.push_back(AnsiChar(code));
  }
  return out;
}

Text Encoder::fSplitInfo(Text& str) {
  Text out;
  out.reserve(str.size());
  // "93B4" becomes "9B34": characters 1 and 3, then 2 and 4.
  for (size_t i = 0; i < str.size(); i += 2) out.push_back(str[i]);
  for (size_t i = 1; i < str.size(); i += 2) out.push_back(str[i]);
  return out;
}

Text Encoder::fZipInfo(Text& str) {
  const size_t first = (str.size() + 1) / 2;  // the first half holds the odd positions
  Text out;
  out.reserve(str.size());
  for (size_t k = 0; k < first; ++k) {
    out.push_back(str[k]);
    // For an odd length the first half is one longer, so its last character has no partner.
    if (first + k < str.size()) out.push_back(str[first + k]);
  }
  return out;
}

Text Encoder::fEncrypt(Text& str, Text& sKey) {
  Text hex = fMakeHex(str, sKey);
  return fSplitInfo(hex);
}

Variant Encoder::fDecrypt(Text& str, Text& sKey) {
  Text zipped = fZipInfo(str);
  return Variant(fMakeStr(zipped, sKey));
}

}  // namespace quillon
