#include "util/cccheck.h"

#include <array>
#include <string_view>

#include "core/text_helpers.h"

namespace quillon {

namespace {

// One row per card type. Lengths and prefixes are independent: any listed prefix may
// go with any listed length. A type outside the table has no lengths and no prefixes.
struct CardType {
  std::u16string_view code;
  std::u16string_view lengths;   // decimal digit counts, ';'-separated
  std::u16string_view prefixes;  // leading digits, ';'-separated
  bool any_prefix;               // the prefix test always passes
  bool checked;                  // false: no test at all, always "True"
};

constexpr std::array<CardType, 10> kCardTypes{{
    {u"V", u"13;16", u"4", false, true},
    {u"M", u"16", u"51;52;53;54;55", false, true},
    {u"A", u"15", u"34;37", false, true},
    {u"C", u"14", u"300;301;302;303;304;305;36;38", false, true},
    {u"D", u"16", u"6011", false, true},
    {u"E", u"15", u"2014;2149", false, true},
    {u"J", u"15;16", u"3;2131;1800", false, true},
    {u"SW", u"16;18;19", u"", true, true},
    {u"DE", u"13;16", u"4", false, true},
    {u"O", u"", u"", false, false},
}};

constexpr CardType kUnknownType{u"", u"", u"", false, true};

// The failure bits and their texts, in the order they are reported.
struct Failure {
  int16_t bit;
  std::u16string_view text;
};
constexpr std::array<Failure, 5> kFailures{{
    {1, u"Wrong card type"},
    {2, u"Wrong length"},
    {4, u"Wrong checksum"},
    {8, u"Unknown cardtype"},
    {16, u"Invalid expiry date"},
}};

const CardType& FindCardType(TextView upper_code) {
  for (const CardType& t : kCardTypes) {
    if (t.code == upper_code) return t;
  }
  return kUnknownType;
}

// True when `item` is one of the ';'-separated items of `list` (an empty list has none).
template <typename Match>
bool AnyItem(std::u16string_view list, Match match) {
  if (list.empty()) return false;
  for (const Text& item : Split(list, u";")) {
    if (match(item)) return true;
  }
  return false;
}

bool ExpiryPasses(TextView exp_month, TextView exp_year, const DateParts& today) {
  if (exp_year.empty() || exp_month.empty()) return false;
  const int16_t year = Variant(exp_year).ToInteger();
  const int16_t month = Variant(exp_month).ToInteger();
  if (month < 1 || month > 12) return false;  // no card expires in month 0 or 13
  if (year < today.year) return false;
  if (year == today.year && month < today.month) return false;
  return true;
}

}  // namespace

bool PassesLuhn(TextView digits) {
  int sum = 0;
  bool even = false;  // position 1 is the rightmost digit
  for (size_t i = digits.size(); i-- > 0;) {
    const int d = digits[i] - u'0';
    if (even) {
      sum += (2 * d) % 10 + (d >= 5 ? 1 : 0);
    } else {
      sum += d;
    }
    even = !even;
  }
  return sum % 10 == 0;
}

Text CheckCard(TextView ccnumber, TextView cctype, TextView exp_month, TextView exp_year, const DateParts& today) {
  const Text code = UpperCase(cctype);
  const CardType& type = FindCardType(code);
  if (!type.checked) return u"True";

  const Text digits = DigitsOnly(ccnumber);
  const Text length = DecimalText(static_cast<int64_t>(digits.size()));

  int16_t failed = 0;
  if (!type.any_prefix && !AnyItem(type.prefixes, [&](const Text& p) { return StartsWith(digits, p); })) failed |= 1;
  if (!AnyItem(type.lengths, [&](const Text& l) { return l == length; })) failed |= 2;
  if (!PassesLuhn(digits)) failed |= 4;
  if (type.lengths.empty()) failed |= 8;
  if (!ExpiryPasses(exp_month, exp_year, today)) failed |= 16;

  if (failed == 0) return u"True";
  Text out;
  for (const Failure& f : kFailures) {
    if (!HasBit(failed, f.bit).IsTrue()) continue;
    if (!out.empty()) out.push_back(u';');
    out += f.text;
  }
  return out;
}

Text cccheck::fCheckCC(Text& ccnumber, Text& cctype, Text& Exp_Month, Text& Exp_Year) {
  return CheckCard(ccnumber, cctype, Exp_Month, Exp_Year, SplitDate(LocalNow()));
}

}  // namespace quillon
