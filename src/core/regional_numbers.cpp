// Numbers written and read as text, with the regional decimal and thousands
// separators.
#include "core/regional.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillon {

namespace {

bool IsLineSpace(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n'; }

// The value of a digit in `base` (8 or 16), or -1.
int RadixDigit(char16_t c, int base) {
  int d = -1;
  if (c >= u'0' && c <= u'9') {
    d = c - u'0';
  } else if (base == 16 && c >= u'a' && c <= u'f') {
    d = c - u'a' + 10;
  } else if (base == 16 && c >= u'A' && c <= u'F') {
    d = c - u'A' + 10;
  }
  return d < base ? d : -1;
}

// "&Hffff" or "&O777": hexadecimal or octal, up to eleven digits and 32 bits.
std::optional<double> ParseRadixNumber(const Text& t) {
  const int base = (t[1] == u'H' || t[1] == u'h') ? 16 : 8;
  uint64_t v = 0;
  size_t n = 0;
  for (size_t k = 2; k < t.size(); ++k) {
    const int d = RadixDigit(t[k], base);
    if (d < 0) return std::nullopt;
    v = v * base + d;
    if (++n > 11) return std::nullopt;
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  // Four hexadecimal digits are a 16-bit value and eight a 32-bit one, as the runtime reads them.
  if (base == 16 && n <= 4 && v >= 0x8000) return static_cast<double>(static_cast<int16_t>(v));
  if (v >= 0x80000000ull) return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
  return static_cast<double>(v);
}

// A sign, digits with the regional decimal separator and thousands grouping (which
// is ignored), from t[k] on, written to `ascii` as strtod reads it; false without a
// digit.
bool ReadDecimal(const Text& t, const RegionalSettings& r, size_t& k, std::string& ascii) {
  if (t[k] == u'+' || t[k] == u'-') ascii.push_back(static_cast<char>(t[k++]));
  bool any_digit = false, seen_dec = false;
  for (; k < t.size(); ++k) {
    char16_t c = t[k];
    if (c >= u'0' && c <= u'9') {
      ascii.push_back(static_cast<char>(c));
      any_digit = true;
    } else if (c == r.decimal_separator && !seen_dec) {
      ascii.push_back('.');
      seen_dec = true;
    } else if (c == r.thousands_separator && !seen_dec && any_digit) {
      // grouping is accepted and ignored
    } else {
      break;
    }
  }
  return any_digit;
}

// The exponent at t[k] ("E", "e", "D" or "d", a sign and digits); false without a digit.
bool ReadExponent(const Text& t, size_t& k, std::string& ascii) {
  ascii.push_back('e');
  ++k;
  if (k < t.size() && (t[k] == u'+' || t[k] == u'-')) ascii.push_back(static_cast<char>(t[k++]));
  bool exp_digit = false;
  while (k < t.size() && t[k] >= u'0' && t[k] <= u'9') {
    ascii.push_back(static_cast<char>(t[k++]));
    exp_digit = true;
  }
  return exp_digit;
}

}  // namespace

Text NumberText(double value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
  if (value == 0) return u"0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde[+-]xx: 15 significant digits
  std::string s(buf);
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  char16_t dec = Regional().decimal_separator;
  Text result;
  if (exp >= 15 || exp < -5) {
    out = digits.substr(0, 1);
    result = Ascii(out);
    if (digits.size() > 1) result += Text(1, dec) + Ascii(digits.substr(1));
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    result += Ascii(eb);
  } else if (exp < 0) {
    result = u"0" + Text(1, dec) + Text(static_cast<size_t>(-exp - 1), u'0') + Ascii(digits);
  } else {
    std::string whole, frac;
    if (digits.size() <= static_cast<size_t>(exp) + 1) {
      whole = digits + std::string(exp + 1 - digits.size(), '0');
    } else {
      whole = digits.substr(0, exp + 1);
      frac = digits.substr(exp + 1);
    }
    result = Ascii(whole);
    if (!frac.empty()) result += Text(1, dec) + Ascii(frac);
  }
  return neg ? u"-" + result : result;
}

std::optional<double> ParseNumberText(TextView input) {
  Text t = Trim(input);
  // Tabs and line breaks around a number are accepted as well.
  while (!t.empty() && IsLineSpace(t.front())) t.erase(0, 1);
  while (!t.empty() && IsLineSpace(t.back())) t.pop_back();
  if (t.empty()) return std::nullopt;
  if (t.size() > 2 && t[0] == u'&' && (t[1] == u'H' || t[1] == u'h' || t[1] == u'O' || t[1] == u'o')) {
    return ParseRadixNumber(t);
  }
  std::string ascii;
  size_t k = 0;
  if (!ReadDecimal(t, Regional(), k, ascii)) return std::nullopt;
  if (k < t.size() && (t[k] == u'E' || t[k] == u'e' || t[k] == u'D' || t[k] == u'd') && !ReadExponent(t, k, ascii)) {
    return std::nullopt;
  }
  if (k != t.size()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(ascii.c_str(), &end);
  if (end == nullptr || *end != '\0') return std::nullopt;
  if (std::isinf(v)) return std::nullopt;
  return v;
}

}  // namespace quillon
