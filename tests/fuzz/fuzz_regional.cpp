// Regional date and number texts and the variant conversions: reading any text, in
// any of the regional settings, never fails other than with the runtime's errors;
// what is read writes back and reads again as the same value; and no serial, however
// large, reaches the calendar arithmetic (it is an Overflow instead).
#include <cmath>
#include <cstring>

#include "core/variant.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

const char* const kLocales[] = {"en-GB", "en-US", "de-DE", "fr-FR", "nl-NL", "en-AU"};

// Runs a conversion; only the runtime's errors may come out of it.
template <typename Fn>
void Convert(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    const int n = e.number();
    QUILLON_FUZZ_CHECK(n == errors::kOverflow || n == errors::kTypeMismatch || n == errors::kInvalidUseOfNull ||
                           n == errors::kObjectRequired,
                       std::to_string(n));
  }
}

bool SameInstant(Date a, Date b) {
  // Serials between -1 and 0 name the same instants as their positive counterparts
  // (day zero and a time): compare calendar parts, not serials.
  const DateParts p = SplitDate(a), q = SplitDate(b);
  return p.year == q.year && p.month == q.month && p.day == q.day && p.hour == q.hour && p.minute == q.minute &&
         p.second == q.second && p.millisecond == q.millisecond;
}

void CheckDate(Date d) {
  QUILLON_FUZZ_CHECK(IsDateSerialInRange(d.serial), std::to_string(d.serial));
  const std::string iso = IsoDateText(d);
  const auto back = ParseIsoDate(iso);
  QUILLON_FUZZ_CHECK(back && SameInstant(*back, d), iso);
  // The general date text reads back as the same day and time, to the second.
  const Text general = GeneralDateText(d);
  const auto again = ParseDateText(general);
  QUILLON_FUZZ_CHECK(again.has_value(), fuzz::Show(general));
  const DateParts a = SplitDate(d), b = SplitDate(*again);
  QUILLON_FUZZ_CHECK(a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
                         a.minute == b.minute && a.second == b.second,
                     fuzz::Show(general));
  ShortDateText(d);
  LongTimeText(d);
  DayOfYear(d);
  Weekday(d);
}

void CheckVariant(const Variant& v) {
  Convert([&] { v.ToText(); });
  Convert([&] { v.ToInteger(); });
  Convert([&] { v.ToLong(); });
  Convert([&] { v.ToByte(); });
  Convert([&] { v.ToDouble(); });
  Convert([&] { v.ToBoolean(); });
  Convert([&] { v.ToBooleanArgument(); });
  Convert([&] { CheckDate(v.ToDate()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  SetRegionalSettings(kLocales[in.ConsumeIntegralInRange<size_t>(0, std::size(kLocales) - 1)]);
  const double number = in.ConsumeFloatingPoint<double>();
  const Text text = fuzz::TakeRest(in);

  if (auto d = ParseDateText(text)) CheckDate(*d);
  if (auto d = ParseIsoDate(ToUtf8(text))) CheckDate(*d);
  if (auto n = ParseNumberText(text)) {
    QUILLON_FUZZ_CHECK(std::isfinite(*n), fuzz::Show(text));
    const Text written = NumberText(*n);
    const auto back = ParseNumberText(written);
    QUILLON_FUZZ_CHECK(back && (*back == *n || std::fabs(*back - *n) <= std::fabs(*n) * 1e-14),
                       fuzz::Show(text) + " -> " + fuzz::Show(written));
  }
  NumberText(number);
  Convert([&] { CheckDate(DateFromSerial(number)); });

  CheckVariant(Variant(text));
  CheckVariant(Variant(number));
  CheckVariant(Variant(Date{number}));
  CheckVariant(Variant(static_cast<int32_t>(std::isfinite(number) ? std::fmod(number, 2147483647.0) : 0)));
  CheckVariant(Variant::Null());
  CheckVariant(Variant());
  return 0;
}
