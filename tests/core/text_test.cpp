/*
 * Checks the conversions between byte strings and UTF-16 text, in a strict form (UTF-8) and a form
 * that also carries lone surrogates (WTF-8). Tables give the expected result of both forms for the
 * same input, and a last test moves a character through an ASCII run. The two forms differ where
 * surrogates stand alone: UTF-8 replaces them by U+FFFD, WTF-8 keeps them so that a round trip
 * loses nothing.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct CodingCase {
  const char* name;
  std::string bytes;  // UTF-8 (WTF-8 where `lone` holds)
  Text utf16;         // what FromUtf8 gives
  Text wtf16;         // what FromWtf8 gives
};

// Invalid and truncated sequences give one U+FFFD for their first byte and decoding
// goes on at the next; the three-byte forms of surrogates are text only to WTF-8.
TEST(TextCoding, DecodesMixedAsciiAndOtherBytes) {
  // Some literals are split because a hexadecimal escape would otherwise swallow following letters
  // such as "def" as digits. Explicit lengths keep the text after an embedded nul. The overlong
  // pair C0 AF would spell "/" and F4 90 80 80 would be U+110000; both must fail byte by byte
  // instead of decoding.
  const CodingCase cases[] = {
      {"empty", "", u"", u""},
      {"ascii", "plain ASCII text, 32 bytes long!", u"plain ASCII text, 32 bytes long!",
       u"plain ASCII text, 32 bytes long!"},
      {"nul inside", std::string("ab\0cdefghij", 11), Text(u"ab\0cdefghij", 11), Text(u"ab\0cdefghij", 11)},
      {"two-byte after a word", "abcdefgh\xC3\xA9z", u"abcdefgh\u00E9z", u"abcdefgh\u00E9z"},
      {"three-byte inside a word",
       "abc\xE2\x82\xAC"
       "defghijk",
       u"abc\u20ACdefghijk", u"abc\u20ACdefghijk"},
      {"four-byte",
       "0123456\xF0\x9F\x98\x80"
       "x",
       u"0123456\U0001F600x", u"0123456\U0001F600x"},
      {"lone high bytes", "abcdefg\xFF\x80hi", u"abcdefg\uFFFD\uFFFDhi", u"abcdefg\uFFFD\uFFFDhi"},
      {"bad continuation",
       "abcdefghi\xC3"
       "A",
       u"abcdefghi\uFFFDA", u"abcdefghi\uFFFDA"},
      {"truncated at the end", "abcdefghi\xE2\x82", u"abcdefghi\uFFFD\uFFFD", u"abcdefghi\uFFFD\uFFFD"},
      {"overlong", "abcdefgh\xC0\xAF", u"abcdefgh\uFFFD\uFFFD", u"abcdefgh\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate form", "abcdefgh\xED\xA0\x80!", u"abcdefgh\uFFFD\uFFFD\uFFFD!",
       Text(u"abcdefgh") + char16_t(0xD800) + u"!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.bytes), c.utf16) << c.name;
    EXPECT_EQ(FromWtf8(c.bytes), c.wtf16) << c.name;
  }
}

TEST(TextCoding, EncodesMixedAsciiAndOtherUnits) {
  // The two halves of U+1F600. Alone, or in the order low then high, they do not form a character,
  // so UTF-8 writes EF BF BD for each of them.
  const char16_t lone_high = 0xD83D, lone_low = 0xDE00;
  const struct {
    const char* name;
    Text text;
    std::string utf8, wtf8;
  } cases[] = {
      {"empty", u"", "", ""},
      {"ascii", u"abcdefghijklmnopq", "abcdefghijklmnopq", "abcdefghijklmnopq"},
      {"nul inside", Text(u"abc\0efg", 7), std::string("abc\0efg", 7), std::string("abc\0efg", 7)},
      {"latin and euro", u"abc\u00E9defg\u20ACh",
       "abc\xC3\xA9"
       "defg\xE2\x82\xAC"
       "h",
       "abc\xC3\xA9"
       "defg\xE2\x82\xAC"
       "h"},
      {"pair across a word edge", u"abc\U0001F600defgh",
       "abc\xF0\x9F\x98\x80"
       "defgh",
       "abc\xF0\x9F\x98\x80"
       "defgh"},
      {"lone high then ascii", Text(u"abcd") + lone_high + u"efgh",
       "abcd\xEF\xBF\xBD"
       "efgh",
       "abcd\xED\xA0\xBD"
       "efgh"},
      {"lone low at the end", Text(u"abcdefgh") + lone_low, "abcdefgh\xEF\xBF\xBD", "abcdefgh\xED\xB8\x80"},
      {"low before high", Text(u"a") + lone_low + lone_high, "a\xEF\xBF\xBD\xEF\xBF\xBD", "a\xED\xB8\x80\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.text), c.utf8) << c.name;
    EXPECT_EQ(ToWtf8(c.text), c.wtf8) << c.name;
    // Holds for all the cases, lone halves included; the same check through ToUtf8 would fail for
    // those, since the replacement cannot be undone.
    EXPECT_EQ(FromWtf8(ToWtf8(c.text)), c.text) << c.name;
  }
}

// A character at every position of an ASCII text: the runs tested a word at a time
// end where the character starts, whatever the alignment.
TEST(TextCoding, OneCharacterAtEveryPositionOfAnAsciiRun) {
  const std::string ascii = "0123456789abcdefghijklmn";
  // The bound is inclusive so that the character is also tried after the last ASCII byte.
  for (size_t at = 0; at <= ascii.size(); ++at) {
    for (const auto& [bytes, unit] : {std::pair<std::string, Text>{"\xC3\xA9", u"\u00E9"},
                                      {"\xF0\x9F\x98\x80", u"\U0001F600"},
                                      {"\x80", u"\uFFFD"}}) {
      const std::string in = ascii.substr(0, at) + bytes + ascii.substr(at);
      const Text text = Ascii(ascii.substr(0, at)) + unit + Ascii(ascii.substr(at));
      EXPECT_EQ(FromUtf8(in), text) << at;
      // A stray 80 byte decodes to U+FFFD, which encodes as EF BF BD, so encoding cannot give the
      // input back.
      if (bytes != "\x80") {
        EXPECT_EQ(ToUtf8(text), in) << at;
      }
    }
  }
}

}  // namespace
}  // namespace quillon
