#include <gtest/gtest.h>

#include "general/database.h"
#include "general/diagnostics.h"
#include "mailmerge/mailmerge.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

const char16_t kMergeFieldsSql[] =
    u"SELECT m.merge_field, m.merge_description FROM web_mailmerge m INNER JOIN web_mailmerge_permission p ON "
    u"p.web_mailmerge_ref = m.web_mailmerge_ref AND p.web_mailmerge_group_ref = 1 ORDER BY m.merge_description";

// The recipient statement as LastSql shows it, for the rendered references.
Text RecipientSql(const Text& refs) {
  return u"SELECT o.company_name, i.forenames, i.surname, e.email_address FROM email e LEFT JOIN individual i ON "
         u"i.individual_ref = e.individual_ref LEFT JOIN organisation o ON o.organisation_ref = e.organisation_ref "
         u"WHERE e.email_ref IN (" +
         refs + u") ORDER BY lower(isNull(i.surname, o.company_name)), e.email_ref";
}

// The keys of a list, each as its kind letter and text ("s[A]", "n5").
std::vector<std::string> Keys(const MergeList& list) {
  std::vector<std::string> keys;
  for (const auto& [identity, entry] : list) keys.push_back(ToUtf8(identity));
  return keys;
}

class MailMergeLists : public ::testing::Test {
 protected:
  void SetUp() override { db_.Use(); }
  void TearDown() override { Session() = SessionState(); }

  // Group 1: [SURNAME] and [FIRST] (listed by description: First name, Surname);
  // group 2: [ALPHA] and [SURNAME] (Alpha, Surname); group 3: [FIRST] and a field
  // without a key (First name, Zed).
  void Groups() {
    db_.Exec(
        "INSERT INTO web_mailmerge (web_mailmerge_ref, merge_field, merge_description, merge_sql) VALUES "
        "(1, '[SURNAME]', 'Surname', 'SELECT 1'), (2, '[FIRST]', 'First name', 'SELECT 2'), "
        "(3, '[ALPHA]', 'Alpha', 'SELECT 3'), (4, NULL, 'Zed', 'SELECT 4');"
        "INSERT INTO web_mailmerge_permission (web_mailmerge_ref, web_mailmerge_group_ref) VALUES "
        "(1, 1), (2, 1), (3, 2), (1, 2), (4, 3), (2, 3);");
  }
  void Load(MailMerge& m, int32_t group, Boolean clear, Text connection = Text()) {
    m.GetMergeFields(group, clear, connection);
  }

  TestDatabase db_;
};

TEST_F(MailMergeLists, NewObjectAndSetters) {
  MailMerge m;
  EXPECT_EQ(m.clearSqlMergeObj.value, -1);
  EXPECT_EQ(m.clearMergeObj.value, -1);
  EXPECT_EQ(m.merge_list().Count(), 0u);
  EXPECT_EQ(m.sql_list().Count(), 0u);
  EXPECT_TRUE(m.LastSql.empty() && m.LastError.empty());
  EXPECT_EQ(m.ReturnMergeOptionsList(), u"");

  Boolean on = kTrue, one{1};
  Text ip = u"192.0.2.7", cs = u"Provider=SQLite;Data Source=elsewhere.db", empty;
  int32_t text_id = 4;
  m.SysDebug(on);
  m.OnErrorOnly(one);
  m.RemoteHostIP(ip);
  m.TextID(text_id);
  m.Connection(cs);
  EXPECT_TRUE(Session().DebugMode.IsTrue());
  EXPECT_EQ(Session().ErrorOnlyMode.value, 1);  // kept as given
  EXPECT_EQ(Session().RemoteHostIP, ip);
  EXPECT_EQ(Session().TextID, 4);
  EXPECT_EQ(Session().ConnectionString, cs);
  m.Connection(empty);
  EXPECT_TRUE(Session().ConnectionString.empty());
  EXPECT_EQ(m.clearMergeObj.value, -1);  // the setters change nothing of the object
}

TEST_F(MailMergeLists, KeysAreExactAndKindSensitive) {
  struct Case {
    Variant key;
    bool added;
  } cases[] = {
      {Variant(u"[SURNAME]"), true},
      {Variant(u"[Surname]"), true},   // letter case matters
      {Variant(u"[SURNAME]"), false},  // present
      {Variant(int32_t{5}), true},
      {Variant(u"5"), true},           // a text is not the number
      {Variant(int16_t{5}), false},    // the same number in another width
      {Variant(5.0), false},           // or as a double
      {Variant(5.5), true},            //
      {Variant(kTrue), true},          // a Boolean is not the number -1
      {Variant(int32_t{-1}), true},    //
      {Variant(u"[SURNAME] "), true},  // no trimming
      {Variant(Text()), true},         // the empty text
      {Variant(), true},               // empty is not the empty text
      {Variant::Null(), true},         //
  };
  for (bool sql_list : {false, true}) {
    MailMerge m;
    Session().DebugMode = kTrue;  // these methods have no trap
    size_t expected = 0;
    for (auto& c : cases) {
      Variant key = c.key, item(u"item");
      auto add = [&] { sql_list ? m.addSqlField(item, key) : m.addMergeField(item, key); };
      if (c.added) {
        add();
        ++expected;
      } else {
        EXPECT_EQ(ExpectError(add).number(), errors::kKeyAlreadyExists) << ToUtf8(MergeList::Identity(c.key));
      }
      EXPECT_EQ((sql_list ? m.sql_list() : m.merge_list()).Count(), expected);
    }
    EXPECT_EQ((sql_list ? m.merge_list() : m.sql_list()).Count(), 0u);  // the other list untouched
    EXPECT_TRUE(m.LastError.empty());
    sql_list ? m.ClearSqlList() : m.ClearMergeList();
    EXPECT_EQ((sql_list ? m.sql_list() : m.merge_list()).Count(), 0u);
    Variant again(u"[SURNAME]"), item(u"item");
    sql_list ? m.addSqlField(item, again) : m.addMergeField(item, again);  // free again after clearing
  }
}

TEST_F(MailMergeLists, OptionsListInOrderWithKeysAndLabelsEncoded) {
  db_.Exec(
      "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES "
      "('MailMerge', '[SURNAME]', 1, 'Family <b>name</b>'), ('MailMerge', '5', 1, 'Number five'), "
      "('General', '[FIRST]', 1, 'Wrong area');");
  Session().TextID = 1;
  MailMerge m;
  Variant key1(u"[SURNAME]"), desc1(u"Surname"), key2(u"[FIRST]"), desc2(u"First & \"known\""), key3(int32_t{5}),
      desc3(u"ignored"), key4(u"a\"&b"), desc4(u"x<y");
  m.addMergeField(desc1, key1);
  m.addMergeField(desc2, key2);
  m.addMergeField(desc3, key3);
  m.addMergeField(desc4, key4);
  EXPECT_EQ(m.ReturnMergeOptionsList(),
            u"<option value=\"[SURNAME]\">Family &lt;b&gt;name&lt;/b&gt;</option>"
            u"<option value=\"[FIRST]\">First &amp; &quot;known&quot;</option>"
            u"<option value=\"5\">Number five</option>"
            u"<option value=\"a&quot;&amp;b\">x&lt;y</option>");
}

TEST_F(MailMergeLists, GetMergeFieldsWithAndWithoutClear) {
  Groups();
  MailMerge m;
  Load(m, 1, kTrue);
  const std::vector<std::string> first{"s[FIRST]", "s[SURNAME]"};  // by description
  EXPECT_EQ(Keys(m.merge_list()), first);
  Load(m, 1, kTrue);
  EXPECT_EQ(Keys(m.merge_list()), first);
  EXPECT_EQ(m.merge_list().begin()->second.item.text(), u"First name");
  EXPECT_TRUE(m.LastSql.empty() && m.LastError.empty());  // nothing written on success

  // Without clear the load adds without looking: the first field already listed fails.
  m.LastError = u"untouched";
  const Error e = ExpectError([&] { Load(m, 1, kFalse); });
  EXPECT_EQ(e.number(), errors::kKeyAlreadyExists);
  EXPECT_EQ(m.LastError, u"untouched");
  EXPECT_EQ(Keys(m.merge_list()), first);

  // Trapped: the code form and the statement; entries added before the failure stay
  // (group 2 lists [ALPHA], then the [SURNAME] already present).
  Session().DebugMode = kTrue;
  Load(m, 1, kFalse);
  EXPECT_EQ(m.LastError, CodeForm(e));
  EXPECT_EQ(m.LastSql, kMergeFieldsSql);
  Load(m, 2, kFalse);
  EXPECT_EQ(Keys(m.merge_list()), (std::vector<std::string>{"s[FIRST]", "s[SURNAME]", "s[ALPHA]"}));
  EXPECT_EQ(m.LastSql, ReplaceAll(kMergeFieldsSql, u"group_ref = 1", u"group_ref = 2"));
}

TEST_F(MailMergeLists, ClearMergeObjFalseKeepsTheListAcrossCalls) {
  Groups();
  MailMerge m;
  Variant key(u"[OWN]"), desc(u"Own field");
  m.addMergeField(desc, key);
  m.clearMergeObj = kFalse;
  const int64_t opens = db::ThreadStatementCount();
  Load(m, 1, kFalse);
  Load(m, 2, kFalse);
  EXPECT_EQ(db::ThreadStatementCount(), opens);  // nothing read
  EXPECT_EQ(Keys(m.merge_list()), std::vector<std::string>{"s[OWN]"});

  // A switch is on only at -1.
  m.clearMergeObj = Boolean(1);
  Load(m, 1, Boolean(1));
  EXPECT_EQ(Keys(m.merge_list()), std::vector<std::string>{"s[OWN]"});

  // clear empties the list, sets clearMergeObj back to True and loads, with the
  // connection string given, which becomes the thread's.
  Session().ConnectionString.clear();
  Load(m, 1, kTrue, db_.connection_string());
  EXPECT_EQ(m.clearMergeObj.value, -1);
  EXPECT_EQ(Keys(m.merge_list()), (std::vector<std::string>{"s[FIRST]", "s[SURNAME]"}));
  EXPECT_EQ(Session().ConnectionString, db_.connection_string());
}

TEST_F(MailMergeLists, GetMergeFieldsFailures) {
  Groups();
  MailMerge m;
  // A field without a key: Null cannot become text.
  const Error null = ExpectError([&] { Load(m, 3, kTrue); });
  EXPECT_EQ(null.number(), errors::kInvalidUseOfNull);
  Session().DebugMode = kTrue;
  Load(m, 3, kTrue);
  EXPECT_EQ(m.LastError, CodeForm(null));
  EXPECT_EQ(Keys(m.merge_list()), std::vector<std::string>{"s[FIRST]"});

  // A connection that cannot be opened.
  Session().ConnectionString.clear();
  m.LastSql.clear();
  m.LastError.clear();
  Load(m, 1, kTrue);
  EXPECT_FALSE(m.LastError.empty());
  EXPECT_EQ(m.LastSql, kMergeFieldsSql);
  EXPECT_EQ(m.merge_list().Count(), 0u);
}

class Recipients : public MailMergeLists {
 protected:
  void SetUp() override {
    MailMergeLists::SetUp();
    db_.Exec(
        "INSERT INTO individual (individual_ref, forenames, surname) VALUES (1, 'Ann', 'Zeta'), (2, 'Bea', 'de "
        "Souza'), (3, NULL, 'Solo'), (4, 'Cy', 'Mill');"
        "INSERT INTO organisation (organisation_ref, company_name) VALUES (1, 'Acme & Sons'), (2, NULL);"
        "INSERT INTO email (email_ref, individual_ref, organisation_ref, email_address) VALUES "
        "(11, 1, NULL, 'ann@example.com'), (12, 2, NULL, 'bea@example.com'), (13, NULL, 1, 'info@acme.example'), "
        "(14, 3, 1, 'solo@acme.example'), (15, NULL, 2, 'x@y.example'), (16, 4, NULL, NULL);");
  }
  Text Addresses(MailMerge& m, Text refs, Text connection = Text()) { return m.GetEmailAddresses(refs, connection); }
};

TEST_F(Recipients, OneEncodedOptionPerRowInNameOrder) {
  MailMerge m;
  Variant key(u"[A]"), desc(u"A");
  m.addMergeField(desc, key);
  // Sorted by surname, else company name, letter case ignored; a row naming a person
  // and an organisation shows both.
  EXPECT_EQ(Addresses(m, u"11, 12,13,14 ,15,99"),
            u"<option>(x@y.example)</option>"  // neither name: the NULL sort key comes first
            u"<option>Acme &amp; Sons (info@acme.example)</option>"
            u"<option>Bea de Souza (bea@example.com)</option>"
            u"<option>Acme &amp; Sons Solo (solo@acme.example)</option>"
            u"<option>Ann Zeta (ann@example.com)</option>");
  EXPECT_EQ(m.merge_list().Count(), 0u);  // emptied first
  EXPECT_TRUE(m.LastError.empty() && m.LastSql.empty());
}

TEST_F(Recipients, TooShortAListGivesTheMessage) {
  for (const char16_t* refs : {u"", u"7"}) {
    MailMerge m;
    Variant key(u"[A]"), desc(u"A");
    m.addMergeField(desc, key);
    const int64_t opens = db::ThreadStatementCount();
    EXPECT_EQ(Addresses(m, refs), u"");
    EXPECT_EQ(m.LastError, u"No email refs entered");
    EXPECT_EQ(m.merge_list().Count(), 0u);
    EXPECT_EQ(db::ThreadStatementCount(), opens);
  }
  MailMerge m;
  EXPECT_EQ(Addresses(m, u"99"), u"");  // long enough, no row
  EXPECT_TRUE(m.LastError.empty());
}

TEST_F(Recipients, EveryReferenceIsAWholeNumberBoundAsOne) {
  MailMerge m;
  // Anything but a whole number fails before the statement runs.
  for (const char16_t* refs : {u"11,x", u"11) OR (1=1", u"11,,12", u"11,12,", u"11.5,12", u"0x1F"}) {
    EXPECT_EQ(ExpectError([&] { Addresses(m, refs); }).number(), errors::kTypeMismatch) << ToUtf8(refs);
  }
  EXPECT_EQ(ExpectError([&] { Addresses(m, u"11,2147483648"); }).number(), errors::kOverflow);
  EXPECT_TRUE(m.LastError.empty());

  Session().DebugMode = kTrue;
  EXPECT_EQ(Addresses(m, u"12,11 OR 1=1"), u"");
  EXPECT_EQ(m.LastError, u"13: Type mismatch");
  EXPECT_EQ(m.LastSql, RecipientSql(u"12, ?"));  // as far as the references were read
}

TEST_F(Recipients, RowWithoutAnAddressEndsTheListWhereItFailed) {
  MailMerge m;
  // Mill (16, no address) sorts after de Souza and before Zeta.
  EXPECT_EQ(ExpectError([&] { Addresses(m, u"11,12,16"); }).number(), errors::kInvalidUseOfNull);
  Session().DebugMode = kTrue;
  Session().ConnectionString.clear();
  EXPECT_EQ(Addresses(m, u"11,12,16", db_.connection_string()), u"<option>Bea de Souza (bea@example.com)</option>");
  EXPECT_EQ(m.LastError, u"94: Invalid use of Null");
  EXPECT_EQ(m.LastSql, RecipientSql(u"11, 12, 16"));
}

}  // namespace
}  // namespace quillon
