/*
 * Pins the exact results of the text helpers on short literal inputs, from HTML encoding to quote
 * doubling. The larger sets are tables run in a loop that prints the input that failed. Several
 * cases fix behaviour a reader would not expect, so a change that breaks one also changes what
 * callers get.
 */
#include "general/text_helpers.h"

#include <gtest/gtest.h>

#include "general/helper.h"

namespace quillon {
namespace {

TEST(EncodeHtml, MapsMarkupAndCodePageCharacters) {
  struct Case {
    Text in, out;
  } cases[] = {
      {u"", u""},
      {u"Tom & \"Jerry\" <b>it's</b>", u"Tom &amp; &quot;Jerry&quot; &lt;b&gt;it's&lt;/b&gt;"},
      {u"a\u00C2\u00A0b", u"a b"},                 // the UTF-8 reading of a no-break space
      {u"\u00A0", u"&#160;"},                      // a real no-break space
      {u"\u00C2 x", u"&#194; x"},
      {u"\u00C2\u00C2\u00A0", u"&#194; "},         // pairs are found left to right
      {u"line\r\nnext\tcell", u"line&#13;&#10;next&#9;cell"},
      {u"\u20AC9.99 caf\u00E9", u"&#128;9.99 caf&#233;"},  // Windows-1252 codes, not Unicode
      {u"\u4E2D?", u"\u4E2D?"},                    // not in the code page: code 63, left as it is
      {u"\u007F", u"\u007F"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeHtml(c.in), c.out) << ToUtf8(c.in);
}

TEST(EncodeHtml, EncodesLongTexts) {
  Text long_text(40000, u'&');
  Text encoded = EncodeHtml(long_text);
  // Each & becomes the five characters of &amp;, so 40000 units grow to 200000.
  EXPECT_EQ(encoded.size(), 40000u * 5);
  EXPECT_EQ(encoded.substr(0, 10), u"&amp;&amp;");
}

TEST(TextHelpers, SmallRules) {
  EXPECT_EQ(EscapeSql(u"O'Neill's"), u"O''Neill''s");
  EXPECT_EQ(DigitsOnly(u"4111 1111-1111 x1111"), u"4111111111111111");
  EXPECT_EQ(DigitsOnly(u"no digits"), u"");
  // The key is repeated length / key length + 1 times: 4 / 2 + 1 gives three copies, and so does 5
  // / 2 + 1. The result is therefore longer than the text even when the key fits exactly.
  EXPECT_EQ(RepeatKey(u"abcd", u"xy"), u"xyxyxy");
  EXPECT_EQ(RepeatKey(u"abcde", u"xy"), u"xyxyxy");
  EXPECT_EQ(RepeatKey(u"a", u"key"), u"key");
  EXPECT_THROW(RepeatKey(u"abc", u""), Error);
  EXPECT_EQ(PadLeft(u"7", u"0", 3), u"007");
  EXPECT_EQ(PadLeft(u"1234", u"0", 3), u"1234");
  // Whole pads are added until the minimum is reached: 1 unit becomes 3, then 5, which passes the
  // 4 asked for.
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
      {u"a@b.com", true}, {u"a@b.co", true},   {u"", false},         {u"@b.com", false},  {u"ab.com", false},
      {u"a@bcom", false}, {u"a@b.c", false},   {u"a@b.info", false}, {u"a b@c d.org", true}, {u"a@@b..uk", true},
      {u"x.y@host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmail(c.text).IsTrue(), c.valid) << ToUtf8(c.text);
}

TEST(HelperClass, QuoteDoublingBothWays) {
  Helper h;
  EXPECT_EQ(h.returnSQLFriendlyString(u"it's"), u"it''s");
  EXPECT_EQ(h.returnDisplayFriendlyStringFromSQL(u"it''s"), u"it's");
  // The first two quotes become one and the third, left without a partner, stays.
  EXPECT_EQ(h.returnDisplayFriendlyStringFromSQL(u"'''"), u"''");
}

}  // namespace
}  // namespace quillon
