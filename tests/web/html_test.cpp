#include "web/html.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(EncodeHtml, MapsMarkupAndCodePageCharacters) {
  struct Case {
    Text in, out;
  } cases[] = {
      {u"", u""},
      {u"Tom & \"Jerry\" <b>it's</b>", u"Tom &amp; &quot;Jerry&quot; &lt;b&gt;it's&lt;/b&gt;"},
      {u"a\u00C2\u00A0b", u"a b"},  // the UTF-8 reading of a no-break space
      {u"\u00A0", u"&#160;"},       // a real no-break space
      {u"\u00C2 x", u"&#194; x"},
      {u"\u00C2\u00C2\u00A0", u"&#194; "},  // pairs are found left to right
      {u"line\r\nnext\tcell", u"line&#13;&#10;next&#9;cell"},
      {u"\u20AC9.99 caf\u00E9", u"&#128;9.99 caf&#233;"},  // Windows-1252 codes, not Unicode
      {u"\u4E2D?", u"\u4E2D?"},                            // not in the code page: code 63, left as it is
      {u"\u007F", u"\u007F"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeHtml(c.in), c.out) << ToUtf8(c.in);
}

TEST(EncodeHtml, EncodesLongTexts) {
  Text long_text(40000, u'&');
  Text encoded = EncodeHtml(long_text);
  EXPECT_EQ(encoded.size(), 40000u * 5);
  EXPECT_EQ(encoded.substr(0, 10), u"&amp;&amp;");
}

}  // namespace
}  // namespace quillon
