/*
 * Checks how texts become dates and numbers, and how these become text again, under several
 * locales. SetRegionalSettings stays in force until the next call, so the table-driven tests
 * switch it before each conversion and the fixture restores en-GB after a test. A text that can't
 * be read gives an empty optional, while a serial outside the calendar throws an Overflow.
 */
#include "core/regional.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/variant.h"

namespace quillon {
namespace {

class Regional : public ::testing::Test {
 protected:
  void TearDown() override { SetRegionalSettings("en-GB"); }
};

std::string Iso(const std::optional<Date>& d) { return d ? IsoDateText(*d) : "none"; }

TEST_F(Regional, DateTextsReadInTheRegionalOrder) {
  // A date text without a year takes the current one: 12.5 under en-GB is 12 May of this year.
  const int year = SplitDate(LocalNow()).year;
  const std::string this_year = std::to_string(year);
  // The same digits change meaning with the locale: 05/03/2026 is 5 March under en-GB and 3 May
  // under en-US. Two-digit years split at 30, so 29 gives 2029 and 30 gives 1930. A text with only
  // a time falls on serial day 0, 30 December 1899.
  struct Case {
    const char* locale;
    const char16_t* text;
    std::string iso;
  } cases[] = {
      {"en-GB", u"05/03/2026", "2026-03-05 00:00:00"},
      {"en-US", u"05/03/2026", "2026-05-03 00:00:00"},
      {"de-DE", u"05.03.2026 14:30", "2026-03-05 14:30:00"},
      {"en-GB", u"2026-03-05", "2026-03-05 00:00:00"},
      {"en-GB", u"5 March 26", "2026-03-05 00:00:00"},
      {"en-US", u"March 5, 2026 2:15 PM", "2026-03-05 14:15:00"},
      {"en-GB", u"12.5", this_year + "-05-12 00:00:00"},
      {"en-GB", u"31/12/29", "2029-12-31 00:00:00"},
      {"en-GB", u"1/1/30", "1930-01-01 00:00:00"},
      {"en-GB", u"10:30", "1899-12-30 10:30:00"},
      {"en-GB", u"12 am", "1899-12-30 00:00:00"},
      {"en-GB", u"31/02/2026", "none"},
      {"en-GB", u"1985", "none"},
      {"en-GB", u"20251231", "none"},
      {"en-GB", u"05/03/2026 25:00", "none"},
      {"en-GB", u"05/03/10000", "none"},
      {"en-GB", u"", "none"},
      // A date has no signed parts, and does not open with a separator.
      {"en-GB", u"-1/-1/-1", "none"},
      {"en-GB", u"-5/3/2020", "none"},
      {"en-GB", u"5/-3/2020", "none"},
      {"en-GB", u"5/3/-2020", "none"},
      {"en-GB", u"5 -3 2020", "none"},
      {"en-GB", u"+5/3/2020", "none"},
      {"en-GB", u"/5/3/2020", "none"},
      {"en-GB", u"5-3-2020", "2020-03-05 00:00:00"},  // a hyphen between parts is a separator
      {"en-GB", u"5 - 3 - 2020", "2020-03-05 00:00:00"},
  };
  for (const auto& c : cases) {
    SetRegionalSettings(c.locale);
    EXPECT_EQ(Iso(ParseDateText(c.text)), c.iso) << c.locale << " " << ToUtf8(c.text);
  }
}

TEST_F(Regional, DatesWriteInTheRegionalFormat) {
  const Date d = *MakeDate({2026, 3, 5, 14, 7, 9});
  const Date midnight = *MakeDate({2026, 3, 5});
  struct Case {
    const char* locale;
    const char16_t* general;
    const char16_t* midnight;
  } cases[] = {
      {"en-GB", u"05/03/2026 14:07:09", u"05/03/2026"},
      {"en-US", u"3/5/2026 2:07:09 PM", u"3/5/2026"},
      {"de-DE", u"05.03.2026 14:07:09", u"05.03.2026"},
      {"nl-NL", u"5-3-2026 14:07:09", u"5-3-2026"},
  };
  for (const auto& c : cases) {
    SetRegionalSettings(c.locale);
    EXPECT_EQ(GeneralDateText(d), c.general) << c.locale;
    EXPECT_EQ(GeneralDateText(midnight), c.midnight) << c.locale;
    // What is written under a locale must read back as the same value.
    EXPECT_EQ(ParseDateText(c.general), d) << c.locale;
  }
  // Day 0 is left out of the text: 0.75 is three quarters of a day, shown as 18:00:00.
  EXPECT_EQ(GeneralDateText(Date{0.75}), u"18:00:00");
  EXPECT_EQ(IsoDateText(*MakeDate({2026, 3, 5, 1, 2, 3, 40})), "2026-03-05 01:02:03.040");
  // The digits after the point are a fraction of a second, so .04 is 40 milliseconds, not 4.
  EXPECT_EQ(Iso(ParseIsoDate("2026-03-05T01:02:03.04")), "2026-03-05 01:02:03.040");
  EXPECT_EQ(Iso(ParseIsoDate("2026-03-05 01:02:03x")), "none");
  EXPECT_EQ(Weekday(midnight), 5);  // a Thursday
  // Counted from 0: 31 + 28 + 5 makes 5 March the 64th day, which gives 63.
  EXPECT_EQ(DayOfYear(midnight), 63);
}

// The calendar runs from 1 January 100 to 31 December 9999; a serial outside it is an
// Overflow wherever it would become calendar parts or text, never undefined arithmetic.
TEST_F(Regional, SerialsOutsideTheCalendarAreAnOverflow) {
  EXPECT_EQ(IsoDateText(Date{kFirstDateSerial}), "0100-01-01 00:00:00");
  // Below zero the fraction still counts forward from midnight, so half a day less than the first
  // serial is noon of that same day, not of the day before.
  EXPECT_EQ(IsoDateText(Date{kFirstDateSerial - 0.5}), "0100-01-01 12:00:00");
  // Less than a millisecond before midnight: the text must stop at .999 and not roll over into the
  // year 10000.
  EXPECT_EQ(IsoDateText(Date{kLastDateSerial + 0.99999999}), "9999-12-31 23:59:59.999");
  // The nearest whole serials on both sides come first, then sizes no 64-bit integer can hold. NaN
  // needs its own entry because it compares false with everything, so a pair of tests for too
  // small and too large would let it pass.
  const double outside[] = {kFirstDateSerial - 1,
                            kLastDateSerial + 1,
                            1e300,
                            -1e300,
                            1e19,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double serial : outside) {
    EXPECT_FALSE(IsDateSerialInRange(serial)) << serial;
    for (auto fn : {+[](double s) { SplitDate(Date{s}); }, +[](double s) { IsoDateText(Date{s}); },
                    +[](double s) { GeneralDateText(Date{s}); }, +[](double s) { DateFromSerial(s); },
                    +[](double s) { Variant(s).ToDate(); }, +[](double s) { Variant(Date{s}).ToText(); }}) {
      try {
        fn(serial);
        ADD_FAILURE() << "no error for " << serial;
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kOverflow) << serial;
      }
    }
  }
  // A numeric text outside the calendar too.
  try {
    Variant(u"1e19").ToDate();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errors::kOverflow);
  }
}

TEST_F(Regional, NumbersBothWays) {
  struct Case {
    const char* locale;
    const char16_t* text;
    // Empty when the text is refused, as for 1e400, which no double can hold. &HFFFF reads as a
    // signed 16-bit value, -1, whereas &H10000 is 65536; &O17 is 8 + 7 = 15.
    std::optional<double> value;
  } cases[] = {
      {"en-GB", u" 1,234.5 ", 1234.5},   {"de-DE", u"1.234,5", 1234.5}, {"fr-FR", u"1 234,5", 1234.5},
      {"en-GB", u"-2.5E+3", -2500.0},    {"en-GB", u"&HFFFF", -1.0},    {"en-GB", u"&H10000", 65536.0},
      {"en-GB", u"&O17", 15.0},          {"en-GB", u"\t42\r\n", 42.0},  {"en-GB", u"1e400", std::nullopt},
      {"en-GB", u"12abc", std::nullopt}, {"en-GB", u"", std::nullopt},  {"en-GB", u"&HFFFFFFFFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SetRegionalSettings(c.locale);
    EXPECT_EQ(ParseNumberText(c.text), c.value) << c.locale << " " << ToUtf8(c.text);
  }
  SetRegionalSettings("en-GB");
  EXPECT_EQ(NumberText(1234.5), u"1234.5");
  EXPECT_EQ(NumberText(1e20), u"1E+20");
  EXPECT_EQ(NumberText(1e-7), u"1E-07");
  // The double sum is slightly above 0.3; the text is rounded to few enough digits to hide that.
  EXPECT_EQ(NumberText(0.1 + 0.2), u"0.3");
  SetRegionalSettings("de-DE");
  EXPECT_EQ(NumberText(-0.25), u"-0,25");
}

TEST_F(Regional, SwitchingSettingsBackAndForthReusesThem) {
  SetRegionalSettings("en-US");
  // The qualifier is needed because Regional alone names the fixture inside this test.
  const RegionalSettings* us = &quillon::Regional();
  SetRegionalSettings("de-DE");
  SetRegionalSettings("en-US");
  // The address is compared, not the contents: settings once loaded must be kept and found again.
  EXPECT_EQ(&quillon::Regional(), us);
  SetRegionalSettings("xx-YY");  // unknown: day/month/year as en-GB
  EXPECT_EQ(quillon::Regional().order, RegionalSettings::Order::DayMonthYear);
}

}  // namespace
}  // namespace quillon
