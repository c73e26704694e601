#include <gtest/gtest.h>

#include "general/diagnostics.h"
#include "host/registry.h"
#include "mailmerge/mailmerge.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

// Individual 1 (member 10) works for organisation 5 (member 20); individual 2 is not
// a member. E-mail rows: 100 of individual 1 naming organisation 5 too, 101 of the
// organisation alone, 102 of individual 2, 103 blank, 104 of a shape that fails.
class EmailMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Use();
    db_.Exec(
        "INSERT INTO individual (individual_ref, forenames, surname, known_as) VALUES (1, 'Ann', 'Smith', 'Annie'), "
        "(2, 'Bob', 'Jones', 'Bob');"
        "INSERT INTO organisation (organisation_ref, company_name) VALUES (5, 'Acme & Co');"
        "INSERT INTO member (member_ref, individual_ref, organisation_ref) VALUES (10, 1, NULL), (20, NULL, 5);"
        "INSERT INTO email (email_ref, individual_ref, organisation_ref, email_address) VALUES "
        "(100, 1, 5, 'ann@example.com'), (101, NULL, 5, 'info@acme.org'), (102, 2, NULL, 'bob@example.com'), "
        "(103, 1, NULL, '   '), (104, 1, NULL, 'ann@example.info');"
        // Group 1: the first name, which finds nothing for member 20, and the member
        // number; group 2: a broken statement and the first name; group 3: a field
        // without a statement and the first name.
        "INSERT INTO web_mailmerge (web_mailmerge_ref, merge_field, merge_description, merge_sql) VALUES "
        "(1, '[FIRST]', 'First', 'SELECT i.known_as FROM member m INNER JOIN individual i ON i.individual_ref = "
        "m.individual_ref WHERE m.member_ref = [/MEM]'), "
        "(2, '[MEM]', 'Member', 'SELECT [/MEM] WHERE [/MEM] > 0'), "
        "(3, '[BROKEN]', 'Broken', 'SELECT missing FROM nowhere'), "
        "(4, '[NOSQL]', 'No statement', NULL);"
        "INSERT INTO web_mailmerge_permission (web_mailmerge_ref, web_mailmerge_group_ref) VALUES "
        "(1, 1), (2, 1), (3, 2), (1, 2), (4, 3), (1, 3);");
  }
  void TearDown() override { Session() = SessionState(); }

  Text Merge(MailMerge& m, Text& body, int32_t email, int32_t group, Boolean skip = kFalse, Text connection = Text()) {
    return m.BuildEmailText(body, email, group, skip, connection);
  }
  static void AddSql(MailMerge& m, const char16_t* key, const char16_t* sql) {
    Variant k(key), s(sql);
    m.addSqlField(s, k);
  }

  TestDatabase db_;
};

TEST_F(EmailMerge, MemberComesFromTheIndividualElseTheOrganisation) {
  struct Case {
    int32_t email;
    const char16_t* merged;
    const char16_t* last_sql;
  } cases[] = {
      // An individual's row that also names an organisation: the individual's member.
      {100, u"Dear Annie (10)", u"SELECT member_ref FROM member WHERE individual_ref = 1"},
      {101, u"Dear  (20)", u"SELECT member_ref FROM member WHERE organisation_ref = 5"},
      {102, u"Dear  ()", u"SELECT member_ref FROM member WHERE individual_ref = 2"},  // not a member
      {999, u"Dear  ()", u"untouched"},  // no e-mail row: member 0 in every statement
  };
  for (const auto& c : cases) {
    MailMerge m;
    m.LastSql = u"untouched";
    Text body = u"Dear [FIRST] ([MEM])";
    EXPECT_EQ(Merge(m, body, c.email, 1), c.merged) << c.email;
    EXPECT_EQ(body, c.merged);
    EXPECT_EQ(m.LastSql, c.last_sql);
  }
  // Through the statement itself: member 0 is put in when there is no row.
  MailMerge m;
  AddSql(m, u"{M}", u"SELECT 'member ' || [/MEM]");
  Text body = u"{M}";
  EXPECT_EQ(Merge(m, body, 999, 1), u"member 0");
}

TEST_F(EmailMerge, EachFieldRunsOnceWhereverItStands) {
  MailMerge m;
  // A text without any key: returned unchanged, no field statement runs.
  Text plain = u"Nothing to merge; [first] is not [FIRST ]";
  EXPECT_EQ(Merge(m, plain, 100, 2), plain);

  Text once = u"[FIRST]!";
  int64_t opens = db::ThreadStatementCount();
  EXPECT_EQ(Merge(m, once, 100, 1), u"Annie!");
  const int64_t once_opens = db::ThreadStatementCount() - opens;
  Text twice = u"[FIRST], [FIRST]!";
  opens = db::ThreadStatementCount();
  EXPECT_EQ(Merge(m, twice, 100, 1), u"Annie, Annie!");
  EXPECT_EQ(db::ThreadStatementCount() - opens, once_opens);
}

TEST_F(EmailMerge, AValueNotFoundEmptiesTheFieldOrTheResult) {
  // No row, NULL, blank and the text False all count as not found.
  for (const char16_t* sql : {u"SELECT 1 WHERE 1 = 0", u"SELECT NULL", u"SELECT '   '", u"SELECT 'False'"}) {
    MailMerge m;
    AddSql(m, u"[X]", sql);
    Text body = u"Dear [FIRST][X],";
    EXPECT_EQ(Merge(m, body, 100, 1), u"Dear Annie,") << ToUtf8(sql);
    body = u"Dear [FIRST][X],";
    EXPECT_EQ(Merge(m, body, 100, 1, kTrue), u"") << ToUtf8(sql);
    EXPECT_EQ(body, u"Dear Annie,");  // merged in place all the same
    body = u"Dear [FIRST][X],";
    EXPECT_EQ(Merge(m, body, 100, 1, Boolean(1)), u"Dear Annie,");  // only -1 is on
  }
  // Found values are trimmed; "false" in another case is a value.
  MailMerge m;
  AddSql(m, u"[Y]", u"SELECT '  false  '");
  Text body = u"<[Y]>";
  EXPECT_EQ(Merge(m, body, 100, 1, kTrue), u"<false>");
}

TEST_F(EmailMerge, ListOrderAndLoadingRules) {
  // The page's own statement for [FIRST] comes first and keeps its place and text;
  // the group adds only what is missing.
  MailMerge m;
  AddSql(m, u"[FIRST]", u"SELECT 'First [MEM]'");
  Text body = u"[FIRST] / [MEM]";
  EXPECT_EQ(Merge(m, body, 100, 1), u"First 10 / 10");  // a value holding a later key is merged again
  EXPECT_EQ(m.sql_list().Count(), 2u);
  EXPECT_EQ(m.sql_list().begin()->second.item.text(), u"SELECT 'First [MEM]'");

  // Entries are never revisited: an earlier key in a later value stays.
  MailMerge back;
  AddSql(back, u"[A]", u"SELECT 'a'");
  AddSql(back, u"[B]", u"SELECT 'then [A]'");
  back.clearSqlMergeObj = kFalse;
  body = u"[B]";
  EXPECT_EQ(Merge(back, body, 100, 1), u"then [A]");

  // With clearSqlMergeObj False only the listed fields merge; the group is not read.
  MailMerge own;
  own.clearSqlMergeObj = kFalse;
  AddSql(own, u"[MEM]", u"SELECT 'own'");
  body = u"[FIRST] [MEM]";
  EXPECT_EQ(Merge(own, body, 100, 1), u"[FIRST] own");
  EXPECT_EQ(own.sql_list().Count(), 1u);

  // A number key and its text are two entries: both run, the first replaces.
  MailMerge kinds;
  kinds.clearSqlMergeObj = kFalse;
  Variant number(int32_t{7}), text(u"7"), n_sql(u"SELECT 'number'"), t_sql(u"SELECT 'text'");
  kinds.addSqlField(n_sql, number);
  kinds.addSqlField(t_sql, text);
  body = u"Room 7";
  EXPECT_EQ(Merge(kinds, body, 100, 1), u"Room number");
}

TEST_F(EmailMerge, FailuresWithTheSwitchOffAndOn) {
  MailMerge m;
  AddSql(m, u"[FIRST]", u"SELECT i.known_as FROM individual i WHERE i.individual_ref = 1");
  Text body = u"[FIRST] [BROKEN]";
  const Error broken = ExpectError([&] { Merge(m, body, 100, 2); });
  EXPECT_NE(ToUtf8(broken.description()).find("nowhere"), std::string::npos);
  EXPECT_TRUE(m.LastError.empty());

  // Trapped: the code form, the empty result, the text as far as it was merged.
  Session().DebugMode = kTrue;
  body = u"[FIRST] [BROKEN]";
  EXPECT_EQ(Merge(m, body, 100, 2), u"");
  EXPECT_EQ(m.LastError, CodeForm(broken));
  EXPECT_EQ(body, u"Annie [BROKEN]");

  // The group's load has its own trap: the merge goes on with the list as it stands.
  MailMerge load;
  body = u"[FIRST] [NOSQL]";
  EXPECT_EQ(Merge(load, body, 100, 3), u"Annie [NOSQL]");
  EXPECT_EQ(load.LastError, u"94: Invalid use of Null");
  EXPECT_EQ(load.LastSql,
            u"SELECT m.merge_field, m.merge_sql FROM web_mailmerge m INNER JOIN web_mailmerge_permission p ON "
            u"p.web_mailmerge_ref = m.web_mailmerge_ref AND p.web_mailmerge_group_ref = 3 ORDER BY "
            u"m.merge_description");
  Session().DebugMode = kFalse;
  MailMerge untrapped;
  EXPECT_EQ(ExpectError([&] { Merge(untrapped, body, 100, 3); }).number(), errors::kInvalidUseOfNull);

  // A connection that cannot be opened; the argument becomes the thread's string.
  Session().ConnectionString.clear();
  body = u"[FIRST]";
  ExpectError([&] { Merge(untrapped, body, 100, 1); });
  EXPECT_EQ(Merge(untrapped, body, 100, 1, kFalse, db_.connection_string()), u"Annie");
  EXPECT_EQ(Session().ConnectionString, db_.connection_string());
}

TEST_F(EmailMerge, EmailRowReads) {
  MailMerge m;
  struct Case {
    int32_t email;
    int32_t individual;
    const char16_t* address;
  } cases[] = {
      {100, 1, u"ann@example.com"},
      {101, 0, u"info@acme.org"},
      {103, 1, u""},  // blank
      {104, 1, u""},  // fails the shape test
      {999, 0, u""},  // no row
  };
  for (auto c : cases) {
    EXPECT_EQ(m.GetIndividualRef(c.email), c.individual) << c.email;
    EXPECT_EQ(m.GetEmailAddress(c.email), c.address) << c.email;
  }
  Text good = u"a@b.com", bad = u"@b.com";
  EXPECT_TRUE(m.CheckEmailAddress(good).IsTrue());
  EXPECT_FALSE(m.CheckEmailAddress(bad).IsTrue());

  Session().ConnectionString.clear();
  int32_t email = 100;
  const Error e = ExpectError([&] { m.GetEmailAddress(email); });
  ExpectError([&] { m.GetIndividualRef(email); });
  Session().DebugMode = kTrue;
  EXPECT_EQ(m.GetEmailAddress(email), u"");
  EXPECT_EQ(m.LastError, CodeForm(e));
  ExpectError([&] { m.GetIndividualRef(email); });  // no trap
}

TEST_F(EmailMerge, ThroughTheHost) {
  auto& registry = host::Registry::Instance();
  ObjectRef m = registry.Create("quillon.MailMerge");
  host::Arguments none;
  EXPECT_TRUE(registry.Invoke(m, "clearSqlMergeObj", host::kPropertyGet, none).SameAs(Variant(kTrue)));
  host::Arguments field{Variant(u"SELECT 'seven'"), Variant(int32_t{7})};
  registry.Invoke(m, "addsqlfield", host::kMethod, field);
  host::Arguments again{Variant(u"SELECT 'again'"), Variant(int16_t{7})};
  EXPECT_EQ(ExpectError([&] { registry.Invoke(m, "addSqlField", host::kMethod, again); }).number(),
            errors::kKeyAlreadyExists);
  host::Arguments merge{Variant(u"Day 7, [FIRST]"), Variant(int32_t{100}), Variant(int32_t{1})};
  EXPECT_EQ(registry.Invoke(m, "BuildEmailText", host::kMethod, merge).ToText(), u"Day seven, Annie");
  EXPECT_EQ(merge[0].ToText(), u"Day seven, Annie");  // emailBody written back
  host::Arguments skip{Variant(u"[MEM] [FIRST]"), Variant(int32_t{101}), Variant(int32_t{1}), Variant(kTrue)};
  EXPECT_EQ(registry.Invoke(m, "BuildEmailText", host::kMethod, skip).ToText(), u"");
  EXPECT_EQ(skip[0].ToText(), u"20 ");
}

}  // namespace
}  // namespace quillon
