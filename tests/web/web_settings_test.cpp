/*
 * Checks how site settings and page labels are read from the session's dictionaries and from the
 * web_config and web_text tables. The fixture gives each test a database of its own and a reset
 * session; the test then stores rows or dictionaries and calls GetWebConfig or GetWebText. A key
 * held by a dictionary is answered from there, and one it lacks is looked up in the database. With
 * globalShowLabel on, GetWebText also puts the label's area and name before the text and adds a
 * row for a label it does not find.
 */
#include "web/web_settings.h"

#include <gtest/gtest.h>

#include "general/database.h"
#include "platform/dictionary.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

class WebSettings : public ::testing::Test {
 protected:
  // Use() resets the session, so a test must set its Session() fields in its own body, after this
  // has run. The en-GB settings make 22/12/2026 read day first.
  void SetUp() override {
    SetRegionalSettings("en-GB");
    db_.Use();
  }
  // The name and value go into the SQL literals as they are, so a quote inside them would have to
  // be passed doubled.
  void Setting(const std::string& name, const std::string& value) {
    db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('" + name + "', '" + value + "')");
  }
  void Label(const std::string& area, const std::string& label, int text_id, const std::string& text) {
    db_.Exec("INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('" + area + "', '" +
             label + "', " + std::to_string(text_id) + ", '" + text + "')");
  }
  std::shared_ptr<Dictionary> Dict(std::initializer_list<std::pair<Text, Variant>> items) {
    auto d = std::make_shared<Dictionary>();
    for (const auto& [k, v] : items) d->Add(k, v);
    return d;
  }
  TestDatabase db_;
};

TEST_F(WebSettings, MissingSettingsReadAsTheKindsZero) {
  EXPECT_TRUE(GetWebConfig(u"absent", kConfigInteger).SameAs(Variant(static_cast<int16_t>(0))));
  EXPECT_TRUE(GetWebConfig(u"absent", kConfigDate).SameAs(Variant(Date{0})));
  EXPECT_TRUE(GetWebConfig(u"absent", kConfigText).SameAs(Variant(u"")));
  EXPECT_TRUE(GetWebConfig(u"absent", kConfigBoolean).SameAs(Variant(kFalse)));
  // With kind 0 no default stands in for the missing setting, so the caller can tell that it is
  // absent.
  EXPECT_TRUE(IsNotFound(GetWebConfig(u"absent", 0)));
}

TEST_F(WebSettings, StoredSettingsConvertByKindOrFail) {
  Setting("n", "2.5");
  Setting("big", "40000");
  Setting("word", "yes");
  Setting("flag", "TRUE");
  Setting("one", "1");
  Setting("day", "22/12/2026");
  Setting("text", " spaced ");
  // 2.5 gives 2: a half is not rounded up here.
  EXPECT_EQ(GetWebConfig(u"n", kConfigInteger).ToLong(), 2);
  EXPECT_TRUE(GetWebConfig(u"flag", kConfigBoolean).ToBoolean().IsTrue());
  EXPECT_TRUE(GetWebConfig(u"one", kConfigBoolean).ToBoolean().IsTrue());
  EXPECT_EQ(GetWebConfig(u"day", kConfigDate).ToDate(), *MakeDate({2026, 12, 22}));
  EXPECT_EQ(GetWebConfig(u"text", kConfigText).ToText(), u"spaced");  // the lookup trims
  // Kind 9 asks for no known conversion, so the stored text comes back unchanged.
  EXPECT_EQ(GetWebConfig(u"n", 9).ToText(), u"2.5");
  // The integer kind is 16 bits wide, with 32767 as its highest value, so 40000 overflows although
  // it is a valid number.
  EXPECT_EQ(ExpectError([] { GetWebConfig(u"big", kConfigInteger); }).number(), errors::kOverflow);
  EXPECT_EQ(ExpectError([] { GetWebConfig(u"word", kConfigInteger); }).number(), errors::kTypeMismatch);
  EXPECT_EQ(ExpectError([] { GetWebConfig(u"word", kConfigBoolean); }).number(), errors::kTypeMismatch);
  EXPECT_EQ(ExpectError([] { GetWebConfig(u"word", kConfigDate); }).number(), errors::kTypeMismatch);
}

TEST_F(WebSettings, DictionariesAnswerWithoutAVisitToTheDatabase) {
  Setting("globalEnablePaf", "False");
  Label("General", "Town", 1, "Town from the table");
  Session().TextID = 1;
  // The dictionary says "True" where the table says "False", so the answer shows which of the two
  // was read.
  Session().WebConfigDictionary = Dict(
      {{u"globalEnablePaf", Variant(u"True")}, {u"globalShowLabel", Variant(kFalse)}, {u"nullitem", Variant::Null()}});
  // The key joins area, label and text set: General, Town and 1. A different TextID would miss
  // this entry.
  Session().ShowTextDictionary = Dict({{u"GeneralTown1", Variant(u"Town from the page")}});
  const int64_t opens = db::ThreadStatementCount();
  EXPECT_TRUE(GetWebConfig(u"globalEnablePaf", kConfigBoolean).ToBoolean().IsTrue());
  EXPECT_EQ(GetWebConfig(u"nullitem", kConfigText).ToText(), u"");
  // A Null entry counts as found: it reads as "" for text and fails for an integer, and in neither
  // case is the table asked, as the statement count below confirms.
  EXPECT_EQ(ExpectError([] { GetWebConfig(u"nullitem", kConfigInteger); }).number(), errors::kTypeMismatch);
  // Label-editing mode is decided from the dictionary too, then the text.
  EXPECT_EQ(GetWebText(u"General", u"Town", u"Town:"), u"Town from the page");
  EXPECT_EQ(db::ThreadStatementCount(), opens);
  // A key the dictionary lacks goes to the database, with its own statement.
  EXPECT_EQ(GetWebText(u"General", u"County", u"County:"), u"County:");
  EXPECT_EQ(db::ThreadStatementCount(), opens + 1);  // the mode came from the dictionary: only the text is asked
}

TEST_F(WebSettings, EmptyDictionaryIsCreatedAndTheDatabaseAsked) {
  Label("General", "Town", 0, "Town in set 0");
  EXPECT_EQ(GetWebText(u"General", u"Town", u"Town:"), u"Town in set 0");
  ASSERT_TRUE(Session().ShowTextDictionary);
  // The dictionary is created empty and stays so: a text read from the database is not stored in
  // it.
  EXPECT_EQ(dynamic_cast<Dictionary&>(*Session().ShowTextDictionary).Count(), 0);
  // The only stored row belongs to set 0, so in set 2 the default is shown.
  Session().TextID = 2;
  EXPECT_EQ(GetWebText(u"General", u"Town", u"Town:"), u"Town:");
}

TEST_F(WebSettings, BlankMarkerAndDefaults) {
  Label("General", "Hidden", 0, "[/BLANK]");
  Label("General", "Empty", 0, "");
  Label("General", "Lower", 0, "[/blank]");
  // The marker turns a label into an empty text, whereas a stored empty text counts as none and
  // gives the default. The marker is matched with its letter case, so "[/blank]" is shown as
  // ordinary text.
  EXPECT_EQ(GetWebText(u"General", u"Hidden", u"default"), u"");
  EXPECT_EQ(GetWebText(u"General", u"Empty", u"default"), u"default");
  EXPECT_EQ(GetWebText(u"General", u"Lower", u"default"), u"[/blank]");
  EXPECT_EQ(GetWebText(u"General", u"Absent", u"default"), u"default");
}

TEST_F(WebSettings, LabelEditingModeEndToEnd) {
  Setting("globalShowLabel", "True");
  Label("a", "b", 0, "Hello [/VAR]");
  Label("General", "Town", 1, "Town");
  Label("General", "Hidden", 0, "[/BLANK]");
  Session().TextID = 0;
  // The marker stays visible, underlined after an italic (var), and a note that VAR is available
  // follows the text. A label stored as [/BLANK] shows its area and name alone.
  EXPECT_EQ(GetWebText(u"a", u"b", u"x"), u"(a/b)Hello <i>(var)</i><u>[/VAR]</u><br><b><i> VAR available</i></b>");
  EXPECT_EQ(GetWebText(u"General", u"Hidden", u"x"), u"(General/Hidden)");

  // A missing label is added once, in text set 1, and shows its default.
  EXPECT_EQ(GetWebText(u"General", u"County", u"County:"), u"(General/County)County:");
  EXPECT_EQ(
      db_.Rows("SELECT web_text_area, web_text_label, text_id, web_text FROM web_text WHERE web_text_label = 'County'"),
      (std::vector<std::vector<std::string>>{{"General", "County", "1", "NULL"}}));
  // The row now exists with a NULL text, so the default is shown again and no second row is added.
  EXPECT_EQ(GetWebText(u"General", u"County", u"County:"), u"(General/County)County:");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM web_text WHERE web_text_label = 'County'"), "1");
  // A label stored as "Town" satisfies a call for "town".
  GetWebText(u"General", u"town", u"Town:");
  // Compared as a plain text (a concatenation has no collation): the letter case counts.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM web_text WHERE '' || web_text_label = 'town'"), "0");

  // The markers stand in reverse order in the text, but the notes after it follow the fixed order
  // VAR, VAR1, VAR2.
  Label("v", "all", 0, "[/VAR2] [/VAR1] [/VAR]");
  EXPECT_EQ(GetWebText(u"v", u"all", u""),
            u"(v/all)<i>(var2)</i><u>[/VAR2]</u> <i>(var1)</i><u>[/VAR1]</u> <i>(var)</i><u>[/VAR]</u>"
            u"<br><b><i> VAR available</i></b><br><b><i> VAR1 available</i></b><br><b><i> VAR2 available</i></b>");
}

TEST_F(WebSettings, LabelEditingModeForOneClientAddress) {
  Setting("globalShowLabel", "1");
  Setting("globalLabelsMyIPOnly", "True");
  // The stored address has spaces around it, so it matches RemoteHostIP only once trimmed.
  db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('globalLablesIPAddress', '  10.0.0.7  ')");
  Session().RemoteHostIP = u"10.0.0.7";
  EXPECT_EQ(GetWebText(u"General", u"Town", u"Town:"), u"(General/Town)Town:");
  Session().RemoteHostIP = u"10.0.0.8";
  EXPECT_EQ(GetWebText(u"General", u"Town", u"Town:"), u"Town:");
  // The client address still does not match here, yet the call fails: globalShowLabel is converted
  // to a Boolean all the same, and "Y" is not one.
  db_.Exec("UPDATE web_config SET setting = 'Y' WHERE global_config = 'globalShowLabel'");
  EXPECT_EQ(ExpectError([] { GetWebText(u"General", u"Town", u"Town:"); }).number(), errors::kTypeMismatch);
}

TEST_F(WebSettings, AnObjectThatIsNotADictionaryIsRefusedClearly) {
  class NotADictionary : public Object {};
  // An object of another class must raise an error, not be passed over in favour of the database,
  // which would hide the page's mistake.
  Session().WebConfigDictionary = std::make_shared<NotADictionary>();
  EXPECT_EQ(ExpectError([] { GetWebConfig(u"x", kConfigText); }).number(), errors::kMemberNotFound);
}

}  // namespace
}  // namespace quillon
