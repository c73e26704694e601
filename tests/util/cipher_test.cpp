// The additive cipher with the installation key (decrypt), the connection string
// (OleDB) and the caller-keyed hexadecimal cipher (Encoder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "host/registry.h"
#include "platform/db/connection_string.h"
#include "support/test_database.h"
#include "util/decrypt.h"
#include "util/encoder.h"
#include "util/oledb.h"

namespace quillon {
namespace {

using testing::ExpectError;

// The highest code in the key is 'w', 119. With printable ASCII, which ends at 126, no sum exceeds
// 245, so the enciphered text stays within one code page byte per character.
constexpr char kKey[] = "Kestrelhawkowl";  // 14 letters, as an installation key is

// Sets the key settings for one test and puts back what the process had.
class CipherKey : public ::testing::Test {
 protected:
  // The process settings are saved before they are overwritten. The file setting is cleared so
  // that a test which removes the key variable finds no key left over from the environment.
  void SetUp() override {
    Save("QUILLON_STRING_CIPHER_KEY", saved_key_);
    Save("QUILLON_STRING_CIPHER_KEY_FILE", saved_file_);
    setenv("QUILLON_STRING_CIPHER_KEY", kKey, 1);
    unsetenv("QUILLON_STRING_CIPHER_KEY_FILE");
  }
  // Runs after a failed assertion too, so a broken test does not leave its key behind for the
  // tests that follow.
  void TearDown() override {
    Restore("QUILLON_STRING_CIPHER_KEY", saved_key_);
    Restore("QUILLON_STRING_CIPHER_KEY_FILE", saved_file_);
    // The name is set by WriteKeyFile alone, so tests that never wrote a key file have nothing to
    // remove.
    if (!key_file_.empty()) unlink(key_file_.c_str());
  }
  std::string WriteKeyFile(const std::string& content) {
    // The process id keeps test programs running at the same time apart. Within one process the
    // path stays the same, so a second call replaces the first content.
    key_file_ = "/tmp/quillon-key-" + std::to_string(getpid()) + ".txt";
    // The unnamed stream is closed at the end of the statement, so the content is on disk before
    // the path is handed to a setting. Binary mode keeps the line breaks exactly as given.
    std::ofstream(key_file_, std::ios::binary) << content;
    return key_file_;
  }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    // The text is copied because a later setenv may invalidate the pointer from getenv. An unset
    // variable leaves the slot without a value, which is different from an empty one.
    if (v != nullptr) slot = v;
  }
  // Setting an empty string where nothing was set would change the environment, so a slot without
  // a value removes the variable instead.
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      setenv(name, slot->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> saved_key_, saved_file_;
  std::string key_file_;
};

// Printable ASCII text of the given length, different at every run of the generator.
Text PrintableText(size_t length, unsigned seed) {
  // The seed is passed in, so a failing length can be run again with the same text.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> code(32, 126);
  Text t;
  for (size_t i = 0; i < length; ++i) t.push_back(static_cast<char16_t>(code(gen)));
  return t;
}

using UtilCipherDecrypt = CipherKey;

TEST_F(UtilCipherDecrypt, RoundTripsLongTextsWithTheKeyRepeated) {
  decrypt d;
  // 13, 14 and 15 lie just below, at and just above the key length, where an error in the repeat
  // would show; the long texts go round the key many times.
  for (size_t length : {1u, 13u, 14u, 15u, 1000u, 20000u}) {
    Text plain = PrintableText(length, static_cast<unsigned>(length));
    Variant enciphered = d.fEncryptString(plain);
    ASSERT_TRUE(enciphered.IsText());
    Text cipher = enciphered.text();
    ASSERT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher, plain);
    EXPECT_EQ(d.fDecryptString(cipher).ToText(), plain) << length;
  }
  // The high half of the code page survives too (129 and friends included) while the
  // sums stay within 255.
  setenv("QUILLON_STRING_CIPHER_KEY", "ABCDEFGHIJKLMN", 1);
  // This needs the lower key codes 65 to 78. The largest sum is the pound sign's, 163 + 65 = 228.
  // Under the fixture's key the dash, code 150 at the tenth position, would meet 'w' and give 269,
  // which has no character.
  Text european = u"\u00A35 or \u20AC5 \u2013 \u0081\u008D\u008F\u0090\u009D";
  Text cipher = d.fEncryptString(european).text();
  EXPECT_EQ(d.fDecryptString(cipher).ToText(), european);
}

TEST_F(UtilCipherDecrypt, AddsTheKeyCodesPositionByPosition) {
  setenv("QUILLON_STRING_CIPHER_KEY", "ab", 1);
  decrypt d;
  Text plain = u"AAA";
  // 65 + 97 = 162 (U+00A2), 65 + 98 = 163 (U+00A3), then the key repeats.
  EXPECT_EQ(d.fEncryptString(plain).ToText(), u"\u00A2\u00A3\u00A2");
  Text euro = u"\u20AC";  // code 128 + 97 = 225
  EXPECT_EQ(d.fEncryptString(euro).ToText(), u"\u00E1");
}

TEST_F(UtilCipherDecrypt, EmptyTextsAndCodesWithoutACharacter) {
  decrypt d;
  Text empty;
  // The two directions differ on an empty text: enciphering gives Empty, deciphering gives False.
  // Callers that put the deciphered result into a string have to allow for that.
  EXPECT_TRUE(d.fEncryptString(empty).IsEmpty());
  EXPECT_TRUE(d.fDecryptString(empty).SameAs(Variant(kFalse)));

  Text high = u"\u00FF";  // 255 + 'K' is above 255
  // 255 + 75 = 330 has no character in the code page, so the call fails and does not wrap round.
  EXPECT_EQ(ExpectError([&] { d.fEncryptString(high); }).number(), errors::kInvalidProcedureCall);
  Text low = u"A";  // 65 - 'K' (75) is negative: not made with this key
  EXPECT_EQ(ExpectError([&] { d.fDecryptString(low); }).number(), errors::kInvalidProcedureCall);
}

TEST_F(UtilCipherDecrypt, TheKeyComesFromTheSettingOrItsFile) {
  // The object is made before the settings change and used after, which shows that the key is
  // looked up at each call and not kept from construction.
  decrypt d;
  Text plain = u"correct horse battery staple";
  const Text from_variable = d.fEncryptString(plain).text();

  unsetenv("QUILLON_STRING_CIPHER_KEY");
  // The key is the first line without its line break. Were the carriage return kept, the key would
  // have 15 codes and this text of 28 characters would come out differently from its fifteenth
  // character on.
  setenv("QUILLON_STRING_CIPHER_KEY_FILE", WriteKeyFile(std::string(kKey) + "\r\nsecond line\n").c_str(), 1);
  EXPECT_EQ(d.fEncryptString(plain).text(), from_variable);
  setenv("QUILLON_STRING_CIPHER_KEY", "", 1);  // an empty variable falls through to the file
  EXPECT_EQ(d.fEncryptString(plain).text(), from_variable);
}

TEST_F(UtilCipherDecrypt, AMissingOrEmptyKeyIsAClearError) {
  decrypt d;
  Text plain = u"x", empty;
  unsetenv("QUILLON_STRING_CIPHER_KEY");
  // The error is kept because two things are checked: the number a page can test and the setting
  // name that tells an administrator what to supply.
  Error none = ExpectError([&] { d.fEncryptString(plain); });
  EXPECT_EQ(none.number(), errors::kInvalidProcedureCall);
  EXPECT_NE(none.description().find(u"QUILLON_STRING_CIPHER_KEY"), Text::npos);
  // Without a key even the empty text fails: the installation is not configured.
  EXPECT_EQ(ExpectError([&] { d.fDecryptString(empty); }).number(), errors::kInvalidProcedureCall);

  setenv("QUILLON_STRING_CIPHER_KEY_FILE", "/nonexistent/quillon.key", 1);
  // The message names the file that could not be read, so a wrong path can be told from a setting
  // that is absent.
  EXPECT_NE(ExpectError([&] { d.fDecryptString(plain); }).description().find(u"/nonexistent/quillon.key"), Text::npos);
  // An empty first line counts as an empty key; the reader does not go on to look for a later line
  // with text.
  setenv("QUILLON_STRING_CIPHER_KEY_FILE", WriteKeyFile("\nkey on the second line\n").c_str(), 1);
  EXPECT_EQ(ExpectError([&] { d.fEncryptString(plain); }).number(), errors::kInvalidProcedureCall);
}

using UtilCipherOleDB = CipherKey;

// The flag decides whether the password is deciphered first. With kFalse, all four values go into
// the string as given.
TEST_F(UtilCipherOleDB, AssemblesTheDriverStringInOrder) {
  OleDB o;
  Text server = u"db1", user = u"web", password = u"p@ss", database = u"members";
  Boolean plain = kFalse;
  EXPECT_EQ(o.fAssembleString(server, user, password, database, plain).ToText(),
            u"Driver=SQL Server;server=db1;uid=web;pwd=p@ss;database=members;");
  Text e1, e2, e3, e4;
  // Empty values keep their keys, so the string has the same five entries whatever is supplied.
  EXPECT_EQ(o.fAssembleString(e1, e2, e3, e4, plain).ToText(), u"Driver=SQL Server;server=;uid=;pwd=;database=;");

  // A page's 1 is not True: the password is used as given.
  Boolean one(1);
  EXPECT_EQ(o.fAssembleString(server, user, password, database, one).ToText(),
            u"Driver=SQL Server;server=db1;uid=web;pwd=p@ss;database=members;");
  // Without enciphering the key is not needed.
  unsetenv("QUILLON_STRING_CIPHER_KEY");
  EXPECT_NO_THROW(o.fAssembleString(server, user, password, database, plain));
  Boolean on = kTrue;
  // With the flag on, the missing key raises an error and no string is built.
  EXPECT_EQ(ExpectError([&] { o.fAssembleString(server, user, password, database, on); }).number(),
            errors::kInvalidProcedureCall);
}

TEST_F(UtilCipherOleDB, DeciphersThePasswordAndHandsItBack) {
  decrypt d;
  OleDB o;
  // The 30 characters go twice round the 14-letter key, so the repeat is covered as well.
  Text secret = u"a password longer than the key";
  Text stored = d.fEncryptString(secret).text();
  // The stored text is copied because the call overwrites its password argument.
  Text server = u"db1", user = u"web", password = stored, database = u"members";
  Boolean on = kTrue;
  EXPECT_EQ(o.fAssembleString(server, user, password, database, on).ToText(),
            u"Driver=SQL Server;server=db1;uid=web;pwd=a password longer than the key;database=members;");
  EXPECT_EQ(password, secret);  // the in/out argument now holds the plain password

  Text empty;
  // Deciphering an empty text gives False, yet the string must hold an empty password and not the
  // word False.
  EXPECT_EQ(o.fAssembleString(server, user, empty, database, on).ToText(),
            u"Driver=SQL Server;server=db1;uid=web;pwd=;database=members;");
  Text not_ours = u"A";
  // The code 65 is below the key's first code, 75. The error from deciphering passes through to
  // the caller.
  EXPECT_EQ(ExpectError([&] { o.fAssembleString(server, user, not_ours, database, on); }).number(),
            errors::kInvalidProcedureCall);
}

TEST_F(UtilCipherOleDB, AValueCannotAddKeysToTheString) {
  OleDB o;
  // A value with a semicolon, a brace or spaces at its ends is put in braces, and a closing brace
  // inside it is doubled: we{i}rd becomes {we{i}}rd}. Plain values such as web stay bare.
  Text server = u" spaced ", user = u"web", password = u"x;database=master;trusted_connection=yes",
       database = u"we{i}rd";
  Boolean plain = kFalse;
  const Text built = o.fAssembleString(server, user, password, database, plain).ToText();
  EXPECT_EQ(built,
            u"Driver=SQL Server;server={ spaced };uid=web;pwd={x;database=master;trusted_connection=yes};"
            u"database={we{i}}rd};");
  const auto entries = db::ParseConnectionString(built);
  // Driver, server, uid, pwd and database make five. Unquoted, the password would add a second
  // database and a trusted_connection entry, giving seven.
  ASSERT_EQ(entries.size(), 5u);
  // Reading the values back shows that quoting and parsing agree and that nothing is lost on the
  // way.
  EXPECT_EQ(*db::FindConnectionValue(built, u"pwd"), password);
  EXPECT_EQ(*db::FindConnectionValue(built, u"database"), database);
  EXPECT_EQ(*db::FindConnectionValue(built, u"server"), server);
}

// The result is the decimal code, as text, of the key character at a position counted from 1. The
// key is an in/out argument: it is doubled until it is long enough and stays that way for the
// caller. Position 5 turns abc into abcabc, whose fifth character is b, 98.
TEST(UtilCipherEncoder, KeyModDoublesTheCallersKeyUntilItReaches) {
  Encoder e;
  Text key = u"abc";
  int16_t pos = 1;
  EXPECT_EQ(e.fGetKeyMod(pos, key), u"97");
  EXPECT_EQ(key, u"abc");
  pos = 5;
  EXPECT_EQ(e.fGetKeyMod(pos, key), u"98");
  EXPECT_EQ(key, u"abcabc");
  pos = 7;
  EXPECT_EQ(e.fGetKeyMod(pos, key), u"97");
  // Six characters do not reach position 7, so the key doubles to 12 instead of growing by a
  // single copy.
  EXPECT_EQ(key, u"abcabcabcabc");
  pos = 5;  // a lengthened key gives the same answers
  EXPECT_EQ(e.fGetKeyMod(pos, key), u"98");
  // The highest 16-bit position. Twelve more doublings take the 12 characters to 49152, the first
  // length that covers it.
  pos = 32767;
  EXPECT_EQ(e.fGetKeyMod(pos, key), u"97");  // 32767 = 3 * 10922 + 1
  EXPECT_GE(key.size(), 32767u);

  Text euro = u"\u20AC";
  pos = 1;
  EXPECT_EQ(e.fGetKeyMod(pos, euro), u"128");  // the code page's code, not the code unit
}

TEST(UtilCipherEncoder, KeyModRejectsPositionsBeforeTheFirstAndEndsOnAnEmptyKey) {
  Encoder e;
  Text key = u"abc";
  for (int16_t p : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    int16_t pos = p;
    // Positions start at 1, so 0 and negative values are refused before the key is used.
    EXPECT_EQ(ExpectError([&] { e.fGetKeyMod(pos, key); }).number(), errors::kInvalidProcedureCall);
  }
  Text empty;
  int16_t pos = 3;
  // Doubling an empty key never makes it longer, so this case has to end without a loop and gives
  // "0".
  EXPECT_EQ(e.fGetKeyMod(pos, empty), u"0");
  EXPECT_EQ(empty, u"");
}

TEST(UtilCipherEncoder, MakeHexAndMakeStr) {
  Encoder e;
  Text key = u"a", str = u"AB";
  EXPECT_EQ(e.fMakeHex(str, key), u"A2A3");  // 65 + 97 = 0xA2, 66 + 97 = 0xA3
  EXPECT_EQ(key, u"aa");                     // lengthened for the second character
  // Small letters are accepted as hexadecimal digits when reading, although MakeHex writes
  // capitals.
  Text hex = u"A2a3";
  Text key2 = u"a";
  EXPECT_EQ(e.fMakeStr(hex, key2), u"AB");

  // Sums below 16 give one digit, above 255 three.
  Text small = u"\u0001", tiny_key = u"\u0002";
  // No leading zero is added, so the number of digits depends on the sum. This matters when the
  // digits are taken back in pairs.
  EXPECT_EQ(e.fMakeHex(small, tiny_key), u"3");
  Text big = u"\u00FF", a = u"a";
  EXPECT_EQ(e.fMakeHex(big, a), u"160");

  Text anything = u"whatever", empty;
  // An empty key gives an empty result in both directions, with no error.
  EXPECT_EQ(e.fMakeHex(anything, empty), u"");
  EXPECT_EQ(e.fMakeStr(anything, empty), u"");
}

// Text that is no hexadecimal number and a number below the key code raise different errors.
// Digits are read in pairs from the left, and a digit left over at the end is read alone.
TEST(UtilCipherEncoder, MakeStrRejectsWhatTheKeyCannotHaveMade) {
  Encoder e;
  struct Case {
    const char16_t* str;
    int32_t error;
  } cases[] = {
      {u"ZZ", errors::kTypeMismatch},           // not hexadecimal
      {u"A2 3", errors::kTypeMismatch},         // a space is no digit
      {u"A2A", errors::kInvalidProcedureCall},  // last single digit 0xA is below 'a' (97)
      {u"10", errors::kInvalidProcedureCall},   // 16 - 97 is negative
  };
  for (const Case& c : cases) {
    Text str = c.str, key = u"a";
    EXPECT_EQ(ExpectError([&] { e.fMakeStr(str, key); }).number(), c.error) << ToUtf8(c.str);
  }
}

// Splitting takes the characters at odd positions first and then those at even positions: abcde
// gives ace and bd. With an odd length the first part has one character more, and zipping has to
// cut it at the same place.
TEST(UtilCipherEncoder, SplitAndZipAreInverses) {
  Encoder e;
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""}, {u"a", u"a"}, {u"ab", u"ab"}, {u"abc", u"acb"}, {u"abcde", u"acebd"}, {u"abcdef", u"acebdf"},
  };
  for (const auto& [plain, split] : cases) {
    Text p = plain, s = split;
    EXPECT_EQ(e.fSplitInfo(p), split);
    EXPECT_EQ(e.fZipInfo(s), plain);
  }
  // One odd and one even length, to cover both ways of cutting the middle.
  for (size_t length : {999u, 1000u}) {
    Text t = PrintableText(length, 7);
    Text split = e.fSplitInfo(t);
    EXPECT_EQ(e.fZipInfo(split), t);
  }
}

TEST(UtilCipherEncoder, RoundTripsLongAsciiTexts) {
  Encoder e;
  for (size_t length : {1u, 2u, 17u, 5000u, 40000u}) {  // beyond a 16-bit position too
    Text plain = PrintableText(length, static_cast<unsigned>(length) + 1);
    Text key = u"Secret Key 42";
    Text cipher = e.fEncrypt(plain, key);
    // Two digits per character hold because the sums stay between 16 and 255: the lowest here is
    // 32 + 32 = 64 and the highest 126 + 121 = 247.
    EXPECT_EQ(cipher.size(), 2 * plain.size());
    // Enciphering has lengthened the first key, so a fresh one shows that deciphering works from
    // the short key as well.
    Text fresh_key = u"Secret Key 42";
    Variant back = e.fDecrypt(cipher, fresh_key);
    ASSERT_TRUE(back.IsText());
    EXPECT_EQ(back.text(), plain) << length;
    EXPECT_EQ(e.fDecrypt(cipher, key).ToText(), plain);  // with the lengthened key as well
  }
  Text plain = u"anything", empty;
  EXPECT_EQ(e.fEncrypt(plain, empty), u"");
  // The result is an empty text and not Empty, a difference that SameAs can see.
  EXPECT_TRUE(e.fDecrypt(plain, empty).SameAs(Variant(Text())));
}

TEST(UtilCipherEncoder, SumsOutsideTwoDigitsDoNotComeBack) {
  Encoder e;
  Text plain = u"\u0001A", key = u"\u0002";
  Text cipher = e.fEncrypt(plain, key);  // "3" + "43": three digits for two characters
  // The digits no longer divide into pairs as they were made, so deciphering goes wrong without
  // raising an error. Texts and keys have to keep their sums between 16 and 255.
  EXPECT_EQ(cipher.size(), 3u);
  Text key2 = u"\u0002";
  EXPECT_NE(e.fDecrypt(cipher, key2).ToText(), plain);
}

TEST(UtilCipherEncoder, ThePageSeesItsKeyLengthened) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef enc = r.Create("quillon.Encoder");
  // The host writes changed in/out arguments back into this array, which is how a page comes to
  // see the longer key.
  host::Arguments args{Variant(u"hello world"), Variant(u"ab")};
  const Text cipher = r.Invoke(enc, "fEncrypt", host::kMethod, args).ToText();
  // Two characters become 4, 8 and then 16, the first length that reaches 11.
  EXPECT_EQ(args[1].ToText(), u"abababababababab");  // doubled until it covers 11 characters
  host::Arguments back{Variant(cipher), args[1]};
  EXPECT_EQ(r.Invoke(enc, "fDecrypt", host::kMethod, back).ToText(), u"hello world");

  host::Arguments mod{Variant(static_cast<int16_t>(3)), Variant(u"xy")};
  // Position 3 is beyond xy, so the key doubles and its third character is x, 120.
  EXPECT_EQ(r.Invoke(enc, "fGetKeyMod", host::kMethod, mod).ToText(), u"120");
  EXPECT_EQ(mod[1].ToText(), u"xyxy");
}

}  // namespace
}  // namespace quillon
