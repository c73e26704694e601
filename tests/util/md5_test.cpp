#include "util/cmd5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/registry.h"

namespace quillon {
namespace {

Text Digest(TextView text) {
  Text t(text);
  return cMD5().md5(t);
}

TEST(UtilMd5, Rfc1321TestSuite) {
  const std::pair<const char16_t*, const char16_t*> suite[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {u"a", u"0cc175b9c0f1b6a831c399e269772661"},
      {u"abc", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
      {u"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", u"d174ab98d277d9f5a5611c2c9f419d9f"},
      {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [message, digest] : suite) EXPECT_EQ(Digest(message), digest) << ToUtf8(message);
}

// Padding around the block boundary: 55 bytes fit one block with the length, 56 need two.
TEST(UtilMd5, LengthsAroundTheBlockBoundary) {
  const std::pair<size_t, const char16_t*> cases[] = {
      {55, u"ef1772b6dff9a122358552954ad0df65"}, {56, u"3b0c8ac703f828b04c6c197006d17218"},
      {63, u"b06521f39153d618550606be297466d5"}, {64, u"014842d480b571495a4a0363793f7367"},
      {65, u"c743a45e0d2e6a95cb859adae0248435"}, {1000000, u"7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& [length, digest] : cases) EXPECT_EQ(Digest(Text(length, u'a')), digest) << length;
}

TEST(UtilMd5, EachCharacterGivesTheLowByteOfItsCode) {
  EXPECT_EQ(Digest(u"\u00E9"), u"3406877694691ddd1dfb0aca54681407");  // the byte 0xE9
  EXPECT_EQ(Digest(u"Zo\u00EB"), u"258211720889f0e02241e265df57459a");
  EXPECT_EQ(Digest(u"\u20AC"), u"20a7f30fb9f8e145422b66b3d4f4da70");  // 0xAC, not the code page's 128
  EXPECT_EQ(Digest(u"\u0141"), Digest(u"A"));                         // U+0141 loses its high byte
}

// The text path reads code units in place; it must agree with the byte path at every
// length across several blocks.
TEST(UtilMd5, TextAndBytePathsAgreeAtEveryLength) {
  std::vector<uint8_t> bytes;
  Text text;
  for (size_t n = 0; n <= 200; ++n) {
    EXPECT_EQ(Md5Hex(Md5(text)), Md5Hex(Md5(bytes.data(), bytes.size()))) << n;
    const uint8_t b = static_cast<uint8_t>(n * 37 + 11);
    bytes.push_back(b);
    text.push_back(static_cast<char16_t>(0x3100 + b));  // a high byte that must be dropped
  }
}

TEST(UtilMd5, ThePageGetsTheDigestAndKeepsItsText) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef md5 = r.Create("quillon.cMD5");
  host::Arguments args{Variant(u"abc")};
  EXPECT_EQ(r.Invoke(md5, "MD5", host::kMethod, args).ToText(), u"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(args[0].SameAs(Variant(u"abc")));
}

}  // namespace
}  // namespace quillon
