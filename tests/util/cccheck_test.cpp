/*
 * Exercises the card check at two levels: CheckCard with a fixed date, and fCheckCC through the
 * host registry with the real clock. CheckCard runs its tests in a fixed order and joins the
 * messages of those that fail with semicolons, or answers "True" when none does. The tables
 * therefore compare whole result texts, so a missing, extra or reordered message shows up. An
 * expiry that cannot be converted leaves by another path, as a raised error. PassesLuhn is also
 * tested alone, since its result is just one part of the joined text.
 */
#include "util/cccheck.h"

#include <gtest/gtest.h>

#include "host/registry.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;

// The date is fixed so that expiry rows keep their meaning as time passes: 6/2026 is the current
// month and 5/2026 has just expired.
const DateParts kToday{2026, 6, 15};

// Month and year are kept as text because converting them is part of what is tested, including
// spaces, signs and empty values.
struct CardCase {
  const char16_t* number;
  const char16_t* type;
  const char16_t* month;
  const char16_t* year;
  const char16_t* expected;
};

// One number per type and prefix that passes every test, so each row of the card table
// is exercised.
TEST(UtilCardCheck, AcceptsAValidNumberOfEveryType) {
  // The numbers are built to pass the Luhn sum as well as the prefix and length tests. For
  // 36000000000008, with 14 digits, the leading 3 is doubled to 6 and the second digit 6 counts as
  // it is, so 6 + 6 + 8 = 20.
  const CardCase cases[] = {
      {u"4111 1111 1111 1111", u"v", u"12", u"2027", u"True"},  // groups of four, lower-case type
      {u"4000000000006", u"V", u"1", u"2030", u"True"},         // 13 digits
      {u"5555-5555-5555-4444", u"m", u"12", u"2027", u"True"},
      {u"378282246310005", u"A", u"12", u"2027", u"True"},
      {u"30569309025904", u"C", u"12", u"2027", u"True"},
      {u"36000000000008", u"C", u"12", u"2027", u"True"},
      {u"38000000000006", u"C", u"12", u"2027", u"True"},
      {u"6011111111111117", u"D", u"12", u"2027", u"True"},
      {u"201400000000009", u"E", u"12", u"2027", u"True"},
      {u"214900000000003", u"E", u"12", u"2027", u"True"},
      {u"3530111333300000", u"J", u"12", u"2027", u"True"},
      {u"213100000000001", u"J", u"12", u"2027", u"True"},
      {u"180000000000002", u"J", u"12", u"2027", u"True"},
      {u"9000000000000001", u"SW", u"12", u"2027", u"True"},  // switch: any leading digits
      {u"4000000000006", u"de", u"12", u"2027", u"True"},
      {u"", u"o", u"", u"", u"True"},  // "O": no tests at all
      {u"not a number", u"O", u"x", u"y", u"True"},
  };
  // kToday makes 12/2027 and 1/2030 future dates, so a failure in this loop points to the card
  // tests and not to the expiry.
  for (const CardCase& c : cases) {
    EXPECT_EQ(CheckCard(c.number, c.type, c.month, c.year, kToday), c.expected) << ToUtf8(c.number);
  }
}

// The order is type, length, checksum, unknown type, expiry. One fault can give several messages:
// a type that is not in the table has no prefix or length to match, so X reports wrong type and
// wrong length before "Unknown cardtype", although the number itself passes Luhn.
TEST(UtilCardCheck, ReportsEveryFailedTestInOrder) {
  const CardCase cases[] = {
      {u"4111111111111111", u"M", u"12", u"2027", u"Wrong card type"},
      {u"5111111111111118", u"A", u"12", u"2027", u"Wrong card type;Wrong length"},
      {u"411111111111111", u"V", u"12", u"2027", u"Wrong length;Wrong checksum"},
      {u"4111111111111112", u"V", u"12", u"2027", u"Wrong checksum"},
      {u"3000000000000000007", u"J", u"12", u"2027", u"Wrong length"},  // 19 digits, Luhn passes
      {u"4111111111111111", u"X", u"12", u"2027", u"Wrong card type;Wrong length;Unknown cardtype"},
      {u"4111111111111112", u"", u"", u"2027",
       u"Wrong card type;Wrong length;Wrong checksum;Unknown cardtype;Invalid expiry date"},
      {u"", u"V", u"12", u"2027", u"Wrong card type;Wrong length"},  // no digits: Luhn passes
      {u"4111111111111111", u"V", u"", u"2027", u"Invalid expiry date"},
      {u"4111111111111111", u"V", u"12", u"", u"Invalid expiry date"},
  };
  // The type is printed beside the number because the same number appears in several rows.
  for (const CardCase& c : cases) {
    EXPECT_EQ(CheckCard(c.number, c.type, c.month, c.year, kToday), c.expected)
        << ToUtf8(c.number) << " " << ToUtf8(c.type);
  }
}

// A card is good through its expiry month. Year and month have to be compared together: 1/2027
// passes although 1 is below 6, and 12/2025 fails although 12 is above 6. Month 13, 0 or -3
// converts to a number, so it gives the message and not a conversion error.
TEST(UtilCardCheck, ExpiryCountsFromTheCurrentMonth) {
  const CardCase cases[] = {
      {u"4111111111111111", u"V", u"6", u"2026", u"True"},                 // this month
      {u"4111111111111111", u"V", u"5", u"2026", u"Invalid expiry date"},  // last month
      {u"4111111111111111", u"V", u"1", u"2027", u"True"},
      {u"4111111111111111", u"V", u"12", u"2025", u"Invalid expiry date"},
      {u"4111111111111111", u"V", u"12", u"09", u"Invalid expiry date"},    // two-digit year
      {u"4111111111111111", u"V", u"13", u"2027", u"Invalid expiry date"},  // no such month
      {u"4111111111111111", u"V", u"0", u"2027", u"Invalid expiry date"},
      {u"4111111111111111", u"V", u"-3", u"2027", u"Invalid expiry date"},
      {u"4111111111111111", u"V", u" 07 ", u"2026", u"True"},
  };
  // Number and type are valid in all rows, so the expiry is the one test that can change the
  // result.
  for (const CardCase& c : cases) {
    EXPECT_EQ(CheckCard(c.number, c.type, c.month, c.year, kToday), c.expected)
        << ToUtf8(c.month) << "/" << ToUtf8(c.year);
  }
}

TEST(UtilCardCheck, LuhnDoublesEveryOtherDigitFromTheRight) {
  // From the right, with every second digit doubled and 9 taken off results above 9: 3 + 2 + 7 + 7
  // + 9 + 6 + 7 + 4 + 9 + 9 + 7 = 70, a multiple of 10. With 0 as the last digit the sum is 67.
  EXPECT_TRUE(PassesLuhn(u"79927398713"));
  EXPECT_FALSE(PassesLuhn(u"79927398710"));
  EXPECT_TRUE(PassesLuhn(u"0"));
  EXPECT_TRUE(PassesLuhn(u"18"));   // 1 doubled is 2; 2 + 8 = 10
  EXPECT_TRUE(PassesLuhn(u"59"));   // 5 doubled is 10: 1 + 0, and 9
  EXPECT_FALSE(PassesLuhn(u"95"));  // 9 + 5 = 14
}

TEST(UtilCardCheck, AnExpiryThatIsNotAWholeNumberRaisesAConversionError) {
  // Text that is no number raises an error, whereas the empty month in the earlier table gives a
  // message. Callers have to handle both outcomes.
  EXPECT_EQ(ExpectError([] { CheckCard(u"4111111111111111", u"V", u"June", u"2027", kToday); }).number(),
            errors::kTypeMismatch);
  // 70000 is a number but too large for the conversion, so the error is overflow and not type
  // mismatch.
  EXPECT_EQ(ExpectError([] { CheckCard(u"4111111111111111", u"V", u"12", u"70000", kToday); }).number(),
            errors::kOverflow);
  // An unknown type still converts the expiry; "O" does not look at it.
  EXPECT_EQ(ExpectError([] { CheckCard(u"1", u"Q", u"1", u"next", kToday); }).number(), errors::kTypeMismatch);
}

TEST(UtilCardCheck, ThePageChecksAgainstTodayThroughTheHost) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef card = r.Create("quillon.cccheck");
  // The host path reads the clock itself, so the years 9999 and 2000 are chosen to lie far on
  // either side of today.
  host::Arguments args{Variant(u"4111 1111 1111 1111"), Variant(u"V"), Variant(u"12"), Variant(u"9999")};
  EXPECT_EQ(r.Invoke(card, "fCheckCC", host::kMethod, args).ToText(), u"True");
  args[3] = Variant(u"2000");
  // The method name is found whatever its letter case.
  EXPECT_EQ(r.Invoke(card, "FCHECKCC", host::kMethod, args).ToText(), u"Invalid expiry date");
  const DateParts today = SplitDate(LocalNow());
  // Month and year go in as 16-bit numbers here, while the calls above pass text; the method has
  // to accept both. The current month is also the earliest one that passes.
  args[2] = Variant(static_cast<int16_t>(today.month));
  args[3] = Variant(static_cast<int16_t>(today.year));
  EXPECT_EQ(r.Invoke(card, "fCheckCC", host::kMethod, args).ToText(), u"True");
}

}  // namespace
}  // namespace quillon
