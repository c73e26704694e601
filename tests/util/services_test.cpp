// Order identifiers, pattern tests and the weekly code.
#include <gtest/gtest.h>

#include <cmath>

#include <regex>
#include <set>
#include <string>

#include "core/regional.h"
#include "host/registry.h"
#include "platform/pattern.h"
#include "support/test_database.h"
#include "util/codes.h"
#include "util/order_number.h"
#include "util/regex.h"

namespace quillon {
namespace {

using testing::ExpectError;

// Dereferences MakeDate's result without a check, so the parts must form a date that exists.
// Left-out time parts mean midnight.
Date At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return *MakeDate(DateParts{year, month, day, hour, minute, second});
}

// Restores the host's regional settings after a test that changes them.
class RegionalGuard {
 public:
  // Keeps a copy of the name in force at construction, so the guard must be declared before the
  // first SetRegionalSettings of a test. The destructor also runs when an ASSERT leaves the test
  // early.
  RegionalGuard() : name_(Regional().name) {}
  ~RegionalGuard() { SetRegionalSettings(name_); }

 private:
  std::string name_;
};

TEST(UtilOrderNumber, RandomDigitsThenTheDateAndTimeDigits) {
  RegionalGuard guard;
  SetRegionalSettings("en-GB");
  // Five hexadecimal digits of the number come first, then day, month, year and time without
  // separators: 3FA9C, 22 12 2026, 14 05 09.
  EXPECT_EQ(MakeOrderId(0x3FA9C, At(2026, 12, 22, 14, 5, 9)), u"3FA9C22122026140509");
  EXPECT_EQ(MakeOrderId(0xFFF00000 | 0x0000A, At(2026, 1, 2, 3, 4, 5)), u"0000A02012026030405");  // low 20 bits
  EXPECT_EQ(MakeOrderId(0xADADA, At(2026, 12, 22, 14, 5, 9)), u"ADADA22122026140509");            // "RAD" only once
  EXPECT_EQ(MakeOrderId(0x12345, At(2026, 12, 22)), u"1234522122026000000");  // midnight keeps its time
  SetRegionalSettings("en-US");
  const Text us = MakeOrderId(0x12345, At(2026, 12, 22, 14, 5, 9));
  // Under en-US the time carries an AM/PM marker, so an identifier is not purely digits there.
  // Only the random part and the marker are checked, not the whole layout.
  EXPECT_EQ(us.substr(0, 5), u"12345");
  EXPECT_NE(us.find(u"PM"), Text::npos);  // the locale's own characters stay
}

TEST(UtilOrderNumber, GetOrderIdDrawsFreshRandomDigits) {
  RegionalGuard guard;
  SetRegionalSettings("en-GB");
  orderNumber order;
  // The shape of 5 hexadecimal and 14 decimal digits holds only with the en-GB settings chosen
  // above; with en-US the marker would break it.
  const std::regex shape("[0-9A-F]{5}[0-9]{14}");
  std::set<Text> random_parts;
  for (int i = 0; i < 20; ++i) {
    const Text id = order.GetOrderId();
    ASSERT_TRUE(std::regex_match(ToUtf8(id), shape)) << ToUtf8(id);
    random_parts.insert(id.substr(0, 5));
  }
  // Twenty draws may repeat a value by chance, so distinct parts are not demanded of every draw. A
  // generator that is stuck would leave exactly one entry in the set.
  EXPECT_GT(random_parts.size(), 1u);
}

// The expected result is the text "1" for a match or "0" for none, because TestRegExp answers with
// text and not with a Boolean.
struct PatternCase {
  const char16_t* pattern;
  const char16_t* text;
  const char16_t* expected;
};

TEST(UtilRegEx, MatchesAnywhereIgnoringLetterCase) {
  const PatternCase cases[] = {
      {u"ab", u"xABy", u"1"},
      {u"^ab$", u"xaby", u"0"},
      {u"", u"anything", u"1"},
      {u"", u"", u"1"},
      {u"a", u"", u"0"},
      {u"^\\d{5}$", u"12345", u"1"},
      {u"^\\d{5}$", u"1234", u"0"},
      {u"^[\\w.+-]+@[\\w-]+(\\.[\\w-]+)+$", u"Jo.Bloggs@example.co.uk", u"1"},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", u"1"},  // case folding beyond ASCII
      {u"\\u00e9", u"\u00C9", u"1"},               // \uhhhh
      {u"\\x41", u"a", u"1"},
      {u"^\\u{1F600}$", u"\U0001F600", u"1"},  // a character outside the 16-bit range is one character
      {u"^.$", u"\U0001F600", u"1"},
      {u"a$", u"a\n", u"0"},      // '$' only at the very end
      {u"(a)|b\\1", u"b", u"1"},  // an unset group matches the empty text
      {u"[^]", u"x", u"1"},
      {u"[]", u"x", u"0"},
      {u"(?<=\\$)\\d+", u"cost $15", u"1"},
  };
  // One object serves all the cases, so an answer must not depend on the pattern tested before it.
  RegEx re;
  for (const PatternCase& c : cases) {
    Text pattern = c.pattern, text = c.text;
    EXPECT_TRUE(re.TestRegExp(pattern, text).SameAs(Variant(c.expected)))
        << ToUtf8(c.pattern) << " on " << ToUtf8(c.text);
  }
}

TEST(UtilRegEx, ARejectedPatternIsAnErrorWithMessageAndOffset) {
  RegEx re;
  Text text = u"abc";
  Text unclosed = u"\u00E9\u00E9(ab";  // the offset counts characters, not UTF-8 bytes
  const Error e = ExpectError([&] { re.TestRegExp(unclosed, text); });
  EXPECT_EQ(e.number(), pattern::kSyntaxError);
  EXPECT_NE(e.description().find(u"missing closing parenthesis"), Text::npos) << ToUtf8(e.description());
  EXPECT_NE(e.description().find(u"offset 5"), Text::npos) << ToUtf8(e.description());

  // Reversed repeat bounds, a reversed range, a star with nothing to repeat, \C and 400 nested
  // groups all give the same error number. The parentheses of the last one are balanced, so it is
  // refused for its depth.
  for (const Text& bad :
       {Text(u"a{2,1}"), Text(u"[z-a]"), Text(u"*"), Text(u"\\C"), Text(400, u'(') + u"a" + Text(400, u')')}) {
    Text pattern = bad;
    EXPECT_EQ(ExpectError([&] { re.TestRegExp(pattern, text); }).number(), pattern::kSyntaxError) << ToUtf8(bad);
  }
}

TEST(UtilRegEx, CatastrophicBacktrackingEndsInAnError) {
  RegEx re;
  // Each text nearly matches and then fails near its end, while the pattern can divide the
  // repeated run in a huge number of ways. A backtracking matcher would try them one after
  // another, so the search has to be cut off.
  const std::pair<Text, Text> hostile[] = {
      {u"(a+)+$", Text(30000, u'a') + u"!"},
      {u"^(a|a)*$", Text(30000, u'a') + u"!"},
      {u"(x+x+)+y", Text(5000, u'x') + u"zy"},
      {u"^(\\w+\\s?)*$", Text(3000, u'w') + u" " + Text(3000, u'w') + u"!"},
  };
  for (const auto& [p, t] : hostile) {
    Text pattern = p, text = t;
    // These patterns are well formed, so the failure arises while matching and carries a different
    // number from the syntax error of a rejected pattern.
    const Error e = ExpectError([&] { re.TestRegExp(pattern, text); });
    EXPECT_EQ(e.number(), errors::kInvalidProcedureCall) << ToUtf8(p);
  }
  // A plain pattern over a long text is no problem.
  Text simple = u"needle", hay = Text(1000000, u'h') + u"NEEDLE";
  // The only match sits at the very end, in the other letter case, so the search has to pass a
  // million characters and still succeed. A limit set too low would fail here.
  EXPECT_EQ(re.TestRegExp(simple, hay).ToText(), u"1");
}

TEST(UtilCodes, EverySliceValueIsOnePrintableCharacter) {
  Codes codes;
  std::set<char16_t> seen;
  for (int value = 0; value <= 99; ++value) {
    // modCode writes the character's number back into its argument, so each call needs a named
    // Variant of its own.
    Variant code(static_cast<int16_t>(value));
    const Text c = codes.modCode(code).ToText();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_GE(c[0], u'!') << value;
    EXPECT_LE(c[0], u'~') << value;
    EXPECT_EQ(code.ToLong(), static_cast<int32_t>(c[0])) << value;  // the argument holds its number
    seen.insert(c[0]);
  }
  // A value becomes the character with code value + 33, less 94 when that passes '~'. Thus 93
  // gives 126, '~', and 94 gives 127 - 94 = 33, '!'. The hundred values therefore share 94
  // characters, with 94 to 99 repeating the first six.
  EXPECT_EQ(seen.size(), 94u);  // all of '!'..'~'
  Variant zero(static_cast<int16_t>(0)), last(static_cast<int16_t>(99)), text(u"5");
  EXPECT_EQ(codes.modCode(zero).ToText(), u"!");
  EXPECT_EQ(codes.modCode(last).ToText(), u"&");  // 99 + 33 - 94 = 38
  EXPECT_EQ(codes.modCode(text).ToText(), u"&");  // a numeric text counts as its number
}

TEST(UtilCodes, ModCodeErrors) {
  Codes codes;
  Variant null = Variant::Null(), word(u"five"), big(static_cast<int16_t>(400)), negative(static_cast<int16_t>(-40));
  EXPECT_EQ(ExpectError([&] { codes.modCode(null); }).number(), errors::kInvalidUseOfNull);
  EXPECT_EQ(ExpectError([&] { codes.modCode(word); }).number(), errors::kTypeMismatch);
  // By the same sum 400 would give 400 + 33 - 94 = 339 and -40 would give -7, both outside the
  // single-byte range of 0 to 255.
  EXPECT_EQ(ExpectError([&] { codes.modCode(big); }).number(), errors::kInvalidProcedureCall);
  EXPECT_EQ(ExpectError([&] { codes.modCode(negative); }).number(), errors::kInvalidProcedureCall);
  // Numbers that are none: overflow, and the argument keeps what it held.
  for (const double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    Variant code(odd);
    EXPECT_EQ(ExpectError([&] { codes.modCode(code); }).number(), errors::kOverflow) << odd;
    EXPECT_EQ(code.type(), VarType::Double);
  }
}

TEST(UtilCodes, WeeksBeginOnSundayAndWeekOneHoldsTheFirstOfJanuary) {
  // Week one may be short: 3 January 2026 is a Saturday, so week two starts on the 4th. In 2028
  // week one is only 1 January; the next 364 days fill weeks 2 to 53, and 31 December, a Sunday,
  // opens week 54.
  const std::pair<Date, int> cases[] = {
      {At(2026, 1, 1), 1},  {At(2026, 1, 3), 1},  {At(2026, 1, 4), 2},     // 1 January 2026 is a Thursday
      {At(2023, 1, 1), 1},  {At(2023, 1, 7), 1},  {At(2023, 1, 8), 2},     // 1 January 2023 is a Sunday
      {At(2026, 3, 7), 10}, {At(2026, 3, 8), 11}, {At(2028, 12, 31), 54},  // a leap year starting on Saturday
  };
  for (const auto& [date, week] : cases) EXPECT_EQ(WeekOfYear(date), week) << ToUtf8(ShortDateText(date));
}

TEST(UtilCodes, TheLogarithmTextAlwaysHoldsTheSlices) {
  EXPECT_EQ(CodeLogarithmText(0), CodeLogarithmText(kCodeZeroStandIn));  // 0 has no logarithm
  EXPECT_EQ(CodeLogarithmText(1), u"0.00000000000000");
  EXPECT_EQ(CodeLogarithmText(100), u"2.00000000000000");
  EXPECT_EQ(CodeLogarithmText(2), u"0.301029995663981");
  EXPECT_EQ(CodeLogarithmText(2609), u"3.41647407910022");
  // The upper bound is the largest number a date can give: week 54 counted from zero, plus the
  // two-digit year 99 times the multiplier.
  for (int number = 0; number <= 53 + 99 * kCodeYearMultiplier; ++number) {
    const Text t = CodeLogarithmText(number);
    ASSERT_GE(t.size(), 10u) << number;
    // Positions 2 to 9 are the first eight digits after the decimal point. They are cut into four
    // two-digit slices, one for each character of the code, so all of them must be present even
    // when the logarithm is a whole number.
    for (size_t i = 2; i < 10; ++i) ASSERT_TRUE(t[i] >= u'0' && t[i] <= u'9') << number << ": " << ToUtf8(t);
  }
}

TEST(UtilCodes, TheCodeChangesOnSundayAndHoldsForTheWeek) {
  // Pinned: every party that checks the code computes these same values.
  EXPECT_EQ(WeeklyCode(At(2026, 3, 7, 23, 59, 59)), u"kJ(a");  // Saturday
  EXPECT_EQ(WeeklyCode(At(2026, 3, 8)), u"IJSc");              // the following Sunday
  EXPECT_EQ(WeeklyCode(At(2026, 3, 14, 12)), u"IJSc");         // its Saturday
  EXPECT_EQ(WeeklyCode(At(2031, 7, 4)), u"yR$R");
  EXPECT_EQ(WeeklyCode(At(2028, 12, 31)), u"\"NnV");
  // The logarithm of 9999 begins 3.99995656, so the slices are 99, 99, 56 and 56. With 99 giving &
  // and 56 giving Y, the same order yields Y&Y&.
  EXPECT_EQ(WeeklyCode(At(2000, 1, 1)), u"Y&Y&");  // the number 0 takes the logarithm of 9999
  for (int day = 1; day <= 366; ++day) {
    const Text code = WeeklyCode(Date{At(2028, 1, 1).serial + day - 1});
    ASSERT_EQ(code.size(), 4u);
    for (char16_t c : code) ASSERT_TRUE(c >= u'!' && c <= u'~');
  }
}

TEST(UtilCodes, EveryWeekHasADifferentCodeFromTheWeekBefore) {
  // Day by day over more than a century, including the first two weeks of 2000 and
  // 2100 (numbers 0 and 1) and every year end.
  Text previous = WeeklyCode(At(1999, 1, 1));
  int previous_week = WeekOfYear(At(1999, 1, 1));
  for (double serial = At(1999, 1, 2).serial; serial <= At(2101, 1, 31).serial; serial += 1) {
    const Date day{serial};
    const int week = WeekOfYear(day);
    const Text code = WeeklyCode(day);
    // The week number also changes on 1 January in the middle of a calendar week, and the code
    // must change with it. Only neighbouring weeks are compared: the year counts with two digits,
    // so codes come round again after a century.
    if (week != previous_week) {
      ASSERT_NE(code, previous) << ToUtf8(ShortDateText(day));
    } else {
      ASSERT_EQ(code, previous) << ToUtf8(ShortDateText(day));
    }
    previous = code;
    previous_week = week;
  }
}

TEST(UtilCodes, GetCodesIsThisWeeksCode) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef codes = r.Create("quillon.Codes");
  // The week may turn between two readings of the clock, so the code is computed before and after
  // the call and either value is accepted.
  const Text before = WeeklyCode(LocalNow());
  host::Arguments none;
  const Variant code = r.Invoke(codes, "GetCodes", host::kMethod, none);
  const Text after = WeeklyCode(LocalNow());
  ASSERT_TRUE(code.IsText());
  EXPECT_TRUE(code.text() == before || code.text() == after);

  // The slice 10 gives 10 + 33 = 43, the character '+'. The number must also reach the caller's
  // argument list through Invoke.
  host::Arguments one{Variant(static_cast<int16_t>(10))};
  EXPECT_EQ(r.Invoke(codes, "modCode", host::kMethod, one).ToText(), u"+");
  EXPECT_EQ(one[0].ToLong(), 43);  // written back to the page
}

TEST(UtilServices, ThePageCreatesEveryUtilityClass) {
  host::Registry& r = host::Registry::Instance();
  for (const char* id :
       {"quillon.cccheck", "quillon.decrypt", "quillon.OleDB", "quillon.Encoder", "quillon.cMD5", "quillon.InIPrefs",
        "quillon.dllInfo", "quillon.orderNumber", "quillon.RegEx", "quillon.Codes"}) {
    EXPECT_NE(r.Create(id), nullptr) << id;
  }
  // The class was registered as quillon.RegEx and the method is TestRegExp; both must be found
  // whatever letter case a page uses.
  ObjectRef re = r.Create("quillon.regex");
  host::Arguments args{Variant(u"^A"), Variant(u"abc")};
  EXPECT_TRUE(r.Invoke(re, "testregexp", host::kMethod, args).SameAs(Variant(u"1")));
}

}  // namespace
}  // namespace quillon
