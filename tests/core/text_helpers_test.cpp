/*
 * Pins down small text rules by example: SQL quote doubling, digit filtering, key repetition,
 * padding, bit tests and the accepted shape of an e-mail address.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include "general/helper.h"

namespace quillon {
namespace {

TEST(TextHelpers, SmallRules) {
  EXPECT_EQ(EscapeSql(u"O'Neill's"), u"O''Neill''s");
  EXPECT_EQ(DigitsOnly(u"4111 1111-1111 x1111"), u"4111111111111111");
  EXPECT_EQ(DigitsOnly(u"no digits"), u"");
  // The number of copies is the text length divided by the key length, plus one: 4 / 2 + 1 = 3 and
  // 1 / 3 + 1 = 1. An empty key has no such count and throws.
  EXPECT_EQ(RepeatKey(u"abcd", u"xy"), u"xyxyxy");
  EXPECT_EQ(RepeatKey(u"abcde", u"xy"), u"xyxyxy");
  EXPECT_EQ(RepeatKey(u"a", u"key"), u"key");
  EXPECT_THROW(RepeatKey(u"abc", u""), Error);
  EXPECT_EQ(PadLeft(u"7", u"0", 3), u"007");
  EXPECT_EQ(PadLeft(u"1234", u"0", 3), u"1234");
  // Whole copies are added until the width is reached, so the result can be longer than asked:
  // "ab7" has 3 characters, and the next copy makes 5.
  EXPECT_EQ(PadLeft(u"7", u"ab", 4), u"abab7");
  EXPECT_EQ(PadLeft(u"7", u"", 4), u"7");
  EXPECT_TRUE(HasBit(6, 4).IsTrue());
  EXPECT_FALSE(HasBit(6, 1).IsTrue());
  EXPECT_TRUE(HasBit(-1, 32767).IsTrue());
  EXPECT_EQ(HasBit(6, 4).value, -1);
}

TEST(TextHelpers, EmailShape) {
  struct Case {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"a@b.com", true},     {u"a@b.co", true},   {u"", false},         {u"@b.com", false},
      {u"ab.com", false},     {u"a@bcom", false},  {u"a@b.c", false},    {u"a@b.info", false},
      {u"a b@c d.org", true}, {u"a@@b..uk", true}, {u"x.y@host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmail(c.text).IsTrue(), c.valid) << ToUtf8(c.text);
}

TEST(HelperClass, QuoteDoublingBothWays) {
  Helper h;
  EXPECT_EQ(h.returnSQLFriendlyString(u"it's"), u"it''s");
  EXPECT_EQ(h.returnDisplayFriendlyStringFromSQL(u"it''s"), u"it's");
  // Pairs are replaced from left to right; the third quote has no partner and stays.
  EXPECT_EQ(h.returnDisplayFriendlyStringFromSQL(u"'''"), u"''");
}

}  // namespace
}  // namespace quillon
