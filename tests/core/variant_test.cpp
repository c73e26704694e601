/*
 * Tests how a Variant converts to text, integers, Booleans and dates, and which error number a
 * refused conversion carries. An empty Variant, a Null and an empty text are kept apart: converted
 * to a number, the first gives 0 while the others fail with different errors. Date texts depend on
 * the regional settings, so the tests that use them select a locale first. The last test covers
 * the code page functions and UTF-8.
 */
#include "core/variant.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Gives 0 when nothing was thrown, so a missing error shows up as a wrong number. Exceptions other
// than Error pass through.
int ErrorNumber(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(VariantText, FollowsTheRuntime) {
  SetRegionalSettings("en-GB");
  EXPECT_EQ(Variant().ToText(), u"");
  EXPECT_EQ(Variant(kTrue).ToText(), u"True");
  EXPECT_EQ(Variant(kFalse).ToText(), u"False");
  EXPECT_EQ(Variant(static_cast<int32_t>(-42)).ToText(), u"-42");
  EXPECT_EQ(Variant(2.5).ToText(), u"2.5");
  EXPECT_EQ(Variant(0.1).ToText(), u"0.1");
  EXPECT_EQ(Variant(1e20).ToText(), u"1E+20");
  EXPECT_EQ(Variant(123456789012345.0).ToText(), u"123456789012345");
  // Numbers are written with at most 15 significant digits, as the whole 123456789012345 above
  // also shows.
  EXPECT_EQ(Variant(1.0 / 3).ToText(), u"0.333333333333333");
  EXPECT_EQ(Variant(*MakeDate({2026, 12, 22})).ToText(), u"22/12/2026");
  EXPECT_EQ(Variant(*MakeDate({2026, 12, 22, 14, 5, 9})).ToText(), u"22/12/2026 14:05:09");
  EXPECT_EQ(Variant(Date{0.5}).ToText(), u"12:00:00");
  EXPECT_EQ(ErrorNumber([] { Variant::Null().ToText(); }), errors::kInvalidUseOfNull);
}

TEST(VariantNumbers, RoundHalvesToEvenAndOverflow) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and the text "1.5" gives 2. kTrue
  // counts as -1.
  struct Case {
    Variant in;
    int16_t expected;
  } cases[] = {
      {Variant(2.5), 2},    {Variant(3.5), 4}, {Variant(-2.5), -2},      {Variant(u"  7 "), 7},   {Variant(u"1.5"), 2},
      {Variant(kTrue), -1}, {Variant(), 0},    {Variant(u"&HFFFF"), -1}, {Variant(u"1e3"), 1000}, {Variant(u"-0.5"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.in.ToInteger(), c.expected) << ToUtf8(c.in.ToText());
  // One more than the largest 16-bit integer; the value is refused, not wrapped to -32768.
  EXPECT_EQ(ErrorNumber([] { Variant(static_cast<int32_t>(32768)).ToInteger(); }), errors::kOverflow);
  EXPECT_EQ(ErrorNumber([] { Variant(u"abc").ToInteger(); }), errors::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant(u"").ToLong(); }), errors::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant::Null().ToLong(); }), errors::kInvalidUseOfNull);
  EXPECT_EQ(ErrorNumber([] { Variant(3e9).ToLong(); }), errors::kOverflow);
  EXPECT_EQ(ErrorNumber([] { Variant(static_cast<int32_t>(256)).ToByte(); }), errors::kOverflow);
}

TEST(VariantBoolean, TextsAndNumbers) {
  EXPECT_TRUE(Variant(u"true").ToBoolean().IsTrue());
  EXPECT_FALSE(Variant(u"FALSE").ToBoolean().IsTrue());
  // A numeric text goes by its number, and any non-zero one here becomes a full true;
  // ToBooleanArgument below keeps the number itself.
  EXPECT_TRUE(Variant(u"1").ToBoolean().IsTrue());
  EXPECT_TRUE(Variant(static_cast<int32_t>(2)).ToBoolean().IsTrue());
  EXPECT_EQ(ErrorNumber([] { Variant(u"Y").ToBoolean(); }), errors::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant(u"").ToBoolean(); }), errors::kTypeMismatch);
  // A page's 1 stays 1 as a Boolean argument, and so is not a switched-on switch.
  Boolean one = Variant(static_cast<int16_t>(1)).ToBooleanArgument();
  EXPECT_EQ(one.value, 1);
  EXPECT_FALSE(one.IsTrue());
}

TEST(VariantDate, ReadsRegionalAndIsoTexts) {
  SetRegionalSettings("en-GB");
  EXPECT_EQ(Variant(u"22/12/2026").ToDate(), *MakeDate({2026, 12, 22}));
  EXPECT_EQ(Variant(u"2026-12-22 10:30").ToDate(), *MakeDate({2026, 12, 22, 10, 30}));
  EXPECT_EQ(Variant(u"22 Dec 2026").ToDate(), *MakeDate({2026, 12, 22}));
  // The day comes first under en-GB, so this is 1 February, and the two-digit year 26 becomes
  // 2026.
  EXPECT_EQ(Variant(u"1/2/26 3:04:05 PM").ToDate(), *MakeDate({2026, 2, 1, 15, 4, 5}));
  EXPECT_EQ(ErrorNumber([] { Variant(u"31/02/2026").ToDate(); }), errors::kTypeMismatch);
  EXPECT_EQ(ErrorNumber([] { Variant(u"soon").ToDate(); }), errors::kTypeMismatch);
  SetRegionalSettings("en-US");
  EXPECT_EQ(Variant(u"12/22/2026").ToDate(), *MakeDate({2026, 12, 22}));
  EXPECT_EQ(Variant(*MakeDate({2026, 3, 5, 15, 0, 0})).ToText(), u"3/5/2026 3:00:00 PM");
  // There is no fixture to restore the setting, so it is put back by hand for the tests that
  // follow.
  SetRegionalSettings("en-GB");
}

TEST(Text, CodePageRoundTrip) {
  // All 256 codes must come back unchanged, which requires a distinct character for each of them.
  for (int code = 0; code < 256; ++code) EXPECT_EQ(AnsiCode(AnsiChar(code)), code) << code;
  EXPECT_EQ(AnsiCode(u'\u20AC'), 128);
  EXPECT_EQ(AnsiCode(u'\u00E9'), 233);
  // A character outside the code page becomes 63, the question mark.
  EXPECT_EQ(AnsiCode(u'\u4E2D'), 63);
  EXPECT_EQ(ToUtf8(FromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8("\xFF").size(), 1u);
}

}  // namespace
}  // namespace quillon
