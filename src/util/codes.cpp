#include "util/codes.h"

#include <charconv>
#include <cmath>

namespace quillon {

namespace {

// The character number modCode gives a number (before the range check).
double ShiftCode(double code) {
  double shifted = code + kCodeOffset;
  // 93 gives 126 and stays; 94 gives 127 and wraps to 33, the same character as 0.
  if (shifted > kCodeLastPrintable) shifted -= kCodeWrap;
  return shifted;
}

Variant NumberVariant(double value) {
  if (value == std::floor(value) && std::fabs(value) < 2147483648.0) {
    return Variant::Number(static_cast<int64_t>(value));
  }
  return Variant(value);
}

}  // namespace

int WeekOfYear(Date date) {
  const DateParts p = SplitDate(date);
  const int jan1_weekday = Weekday(*MakeDate(DateParts{p.year, 1, 1}));  // 1 = Sunday
  return (DayOfYear(date) + jan1_weekday - 1) / 7 + 1;
}

Text CodeLogarithmText(int number) {
  if (number <= 0) number = kCodeZeroStandIn;
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::log10(static_cast<double>(number)),
                                 std::chars_format::general, 15);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') == std::string::npos) text += '.';
  if (text.size() < 16) text.append(16 - text.size(), '0');
  return FromUtf8(text);
}

Text WeeklyCode(Date date) {
  const DateParts p = SplitDate(date);
  const int number = (WeekOfYear(date) - 1) + (p.year % 100) * kCodeYearMultiplier;
  const Text text = CodeLogarithmText(number);
  Text code;
  // Number 2 has the text 0.301029995663981, so the slices are 29, 30, 99 and 10 and the code is
  // ">?&+".
  for (int position : kCodeSlicePositions) {
    const int slice = (text[position - 1] - u'0') * 10 + (text[position] - u'0');
    code.push_back(static_cast<char16_t>(ShiftCode(slice)));
  }
  return code;
}

Variant Codes::GetCodes() { return Variant(WeeklyCode(LocalNow())); }

Variant Codes::modCode(Variant& code) {
  const double given = code.ToDouble();
  // No character has a code that is not a number, nor an endless one: overflow, as the
  // runtime's own conversion of such a number fails, and the argument stays as it was.
  if (!std::isfinite(given)) throw Error::Overflow();
  const double shifted = ShiftCode(given);
  code = NumberVariant(shifted);
  const double number = RoundHalfEven(shifted);
  if (number < 0 || number > 255) {
    throw Error::InvalidProcedureCall(u"no character has the code " + code.ToText());
  }
  return Variant(Text(1, AnsiChar(static_cast<int>(number))));
}

}  // namespace quillon
