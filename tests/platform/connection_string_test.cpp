/*
 * Checks how connection strings are split into entries, how values are quoted, and how passwords
 * are taken out of text. Two readings matter throughout: one takes braces and double quotes as
 * quoting, the other, ODBC's, braces only. A quoted value has to read the same under both, and
 * hiding has to leave no password under either, since each may cut the same string in different
 * places.
 */
#include "platform/db/connection_string.h"

#include <gtest/gtest.h>

namespace quillon::db {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries Read(TextView text, Quoting quoting = Quoting::kBracesAndQuotes) {
  Entries out;
  for (const auto& e : ParseConnectionString(text, quoting)) out.emplace_back(ToUtf8(e.key), ToUtf8(e.value));
  return out;
}

// Inside braces a ';' belongs to the value and }} stands for one }, so {a;b}}c} reads as a;b}c.
// Text after a closing quote is dropped, and the first '=' splits key from value. An entry with
// nothing in it is skipped, but =v is kept under an empty key.
TEST(ConnectionString, ReadsQuotedValuesAndNeverSwallowsTheEntriesAfterAnUnclosedQuote) {
  struct Case {
    const char16_t* text;
    Entries expected;
  } cases[] = {
      {u"Provider=SQLite; Data Source = /tmp/a b.db ;", {{"Provider", "SQLite"}, {"Data Source", "/tmp/a b.db"}}},
      {u"PWD={a;b}}c};UID=u", {{"PWD", "a;b}c"}, {"UID", "u"}}},
      {u"Pwd=\"x;\"\"y\";UID=u", {{"Pwd", "x;\"y"}, {"UID", "u"}}},
      {u"Pwd= {quoted} tail;UID=u", {{"Pwd", "quoted"}, {"UID", "u"}}},
      // An unclosed brace or quote quotes nothing: the value ends at the next ';'.
      {u"Pwd={never closed;Server=s", {{"Pwd", "{never closed"}, {"Server", "s"}}},
      {u"Pwd=\"never closed;Server=s", {{"Pwd", "\"never closed"}, {"Server", "s"}}},
      {u"flag;;=v;k=", {{"flag", ""}, {"", "v"}, {"k", ""}}},
      {u"a=b=c", {{"a", "b=c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.expected) << ToUtf8(c.text);
  // Read as ODBC reads it, a double quote is an ordinary character.
  EXPECT_EQ(Read(u"Driver=\"x;Pwd=s\"", Quoting::kBracesOnly), (Entries{{"Driver", "\"x"}, {"Pwd", "s\""}}));
  // Keys match without regard to case and the first of two wins. An absent key gives no value,
  // which differs from an empty one.
  EXPECT_EQ(FindConnectionValue(u"provider=a;PROVIDER=b", u"Provider"), std::optional<Text>(u"a"));
  EXPECT_FALSE(FindConnectionValue(u"a=b", u"c").has_value());
}

TEST(ConnectionString, QuotedValuesReadBackAsTheyWereUnderBothReadings) {
  const char16_t* values[] = {u"plain", u"",       u" edge ",   u"a;b",    u"{brace", u"close}",
                              u"\"q\"", u"\"open", u"mid\"dle", u"a}}b{{", u"=;= ",   u"x\ty"};
  for (const char16_t* v : values) {
    // The After entry shows that the quoted value ends where it should: a misplaced closing brace
    // would swallow it or cut the value short.
    const Text written = u"Key=" + QuoteConnectionValue(v) + u";After=1";
    for (Quoting q : {Quoting::kBracesAndQuotes, Quoting::kBracesOnly}) {
      EXPECT_EQ(Read(written, q), (Entries{{"Key", ToUtf8(v)}, {"After", "1"}})) << ToUtf8(written);
    }
  }
  EXPECT_EQ(QuoteConnectionValue(u"plain"), u"plain");
  // Braces are used because both readings honour them; to ODBC, double quotes would be part of the
  // value.
  EXPECT_EQ(QuoteConnectionValue(u"\"q\""), u"{\"q\"}");
  EXPECT_EQ(QuoteConnectionValue(u"a}b"), u"{a}}b}");
}

// Only the value goes: the key, the spacing before '=' and the other entries stay as given. Keys
// such as Pasword or Database Password count too, while a bare Password without '=' has nothing to
// cut.
TEST(ConnectionString, PasswordsAreHiddenWhateverTheirShape) {
  struct Case {
    const char16_t* given;
    const char16_t* shown;
  } cases[] = {
      {u"Driver=x;PWD=secret;Database=y", u"Driver=x;PWD=;Database=y"},
      {u"password={a;b}};c};Server=s;", u"password=;Server=s;"},
      {u" Pwd = two words ;User=u;pWd=\"x;y\"", u" Pwd =;User=u;pWd="},
      {u"Passwords=p;Passwd=q;Pass word=r;PW=s;Pasword=t;UID=u", u"Passwords=;Passwd=;Pass word=;PW=;Pasword=;UID=u"},
      {u"Jet OLEDB:Database Password=p;Data Source=d", u"Jet OLEDB:Database Password=;Data Source=d"},
      {u"DSN=a;PASSWORD=p=q", u"DSN=a;PASSWORD="},
      {u"Pwd=\"unclosed;Server=s", u"Pwd=;Server=s"},
      // Quoted for this library, but ODBC would send s" as the password: hidden too.
      {u"Driver=\"x;Pwd=s\"", u"Driver=\"x;Pwd="},
      {u"Provider=SQLite;Data Source=/tmp/a.db", u"Provider=SQLite;Data Source=/tmp/a.db"},
      {u"Password;UID=me;;Password=", u"Password;UID=me;;Password="},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutPasswordValues(c.given), c.shown) << ToUtf8(c.given);

  // Cutting under one reading changed how the other read the rest (found by fuzzing):
  // whatever is left holds no password value under either reading.
  for (const char16_t* tangled : {u"=\";Pw=\";\"={;}Pw=\"", u"Pwd={\"a;Pwd=\"b}\";x"}) {
    const Text hidden = WithoutPasswordValues(tangled);
    for (Quoting q : {Quoting::kBracesAndQuotes, Quoting::kBracesOnly}) {
      for (const auto& e : ParseConnectionString(hidden, q)) {
        EXPECT_TRUE(!IsPasswordKey(e.key) || e.value.empty()) << ToUtf8(tangled) << " -> " << ToUtf8(hidden);
      }
    }
  }

  EXPECT_TRUE(IsPasswordKey(u"PWD"));
  EXPECT_TRUE(IsPasswordKey(u" user_password "));
  EXPECT_FALSE(IsPasswordKey(u"UID"));
  EXPECT_FALSE(IsPasswordKey(u"Data Source"));
}

// The values to remove come from the connection string, and {se;cret} vanishes together with its
// braces. In the second case, taking secret out of xsesecretcretx leaves xsecretx, which needs
// another removal to reach xx.
TEST(ConnectionString, MessagesLoseThePasswordValuesTheyQuote) {
  const Text cs = u"DSN=d;PWD={se;cret};Password=\"two words\"";
  EXPECT_EQ(WithoutPasswordsIn(u"login failed for 'se;cret' with {se;cret} and two words: " + cs, cs),
            u"login failed for '' with  and : DSN=d;PWD=;Password=");
  // A removal that joins the halves of another occurrence removes that one too.
  EXPECT_EQ(WithoutPasswordsIn(u"xsesecretcretx", u"Pwd=secret"), u"xx");
  EXPECT_EQ(WithoutPasswordsIn(u"nothing to hide", u"UID=u"), u"nothing to hide");
}

}  // namespace
}  // namespace quillon::db
