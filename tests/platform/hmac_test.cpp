#include "platform/hmac.h"

#include <gtest/gtest.h>

namespace quillon::hmac {
namespace {

TEST(Hmac, KnownAnswers) {
  // RFC 4231 test case 2, and the common example sentence.
  EXPECT_EQ(Sha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Sha256Hex("key", "The quick brown fox jumps over the lazy dog"),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(Sha256Hex("", "").size(), 64u);  // an empty key is a key
  EXPECT_NE(Sha256Hex("", "x"), Sha256Hex("k", "x"));
}

TEST(Hmac, DigestsCompareWhole) {
  EXPECT_TRUE(SameDigest("abc", "abc"));
  EXPECT_FALSE(SameDigest("abc", "abd"));
  EXPECT_FALSE(SameDigest("abc", "ab"));
  EXPECT_TRUE(SameDigest("", ""));
}

}  // namespace
}  // namespace quillon::hmac
