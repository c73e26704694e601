// The address object's forms: the lookup select list, the e-mail block and the
// postal-address form, byte for byte, with their traps, dumps and failure paths.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "address/address.h"
#include "general/diagnostics.h"
#include "host/registry.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "platform/dictionary.h"
#include "support/test_database.h"
#include "web/form_fragments.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

// The expected texts are written as narrow UTF-8 literals, so results are converted before they
// are compared or printed.
std::string U8(const Text& t) { return ToUtf8(t); }

// Builds the kind of dictionary that a page keeps in its session. A label's key is its area, its
// name and its text number run together: "Lookup100" is area Lookup, label 10, text 0.
std::shared_ptr<Dictionary> Dict(std::initializer_list<std::pair<Text, Variant>> items) {
  auto d = std::make_shared<Dictionary>();
  for (const auto& [k, v] : items) d->Add(k, v);
  return d;
}

// Location types 10 and 11, e-mail types 20 to 22 (21 and 22 are web addresses),
// and three valid countries (31 France, 33 Ireland, 30 United Kingdom) besides an
// expired one.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.Use(); }
  void Lookups() {
    // Germany's end date has passed and Ireland's is far in the future, so a country list has to
    // compare the date with today; a test for NULL alone would lose Ireland.
    db_.Exec(
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (1, 'LOCT'), (2, 'EMLT'), (3, 'CTRY');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc, valid_to) VALUES"
        " (10, 1, 'HOME', 'Home', NULL), (11, 1, 'WORK', 'Business', NULL),"
        " (20, 2, 'EMAIL', 'E-mail', NULL), (21, 2, 'WWWH', 'Home page', NULL), (22, 2, 'WWWB', 'Blog & <news>', NULL),"
        " (30, 3, 'UK', 'United Kingdom', NULL), (31, 3, 'FR', 'France', NULL),"
        " (32, 3, 'DE', 'Germany', '2000-01-01 00:00:00'), (33, 3, 'IE', 'Ireland', '2999-12-31 00:00:00');");
  }
  void Setting(const std::string& name, const std::string& value) {
    db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('" + name + "', '" + value + "')");
  }
  // Stores the text under number 0, the same 0 that ends the dictionary keys. The arguments go
  // into the statement as they stand, so a text must not hold a single quote.
  void Label(const std::string& area, const std::string& label, const std::string& text) {
    db_.Exec("INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('" + area + "', '" +
             label + "', 0, '" + text + "')");
  }
  TestDatabase db_;
};

// ---------------------------------------------------------------------------------
// The shared fragments later form builders are made of.

TEST(FormFragments, RowsMarkersAndHiddenShapes) {
  using namespace forms;
  // The pieces are appended to one text so that a single comparison also checks what stands
  // between them, such as line ends and spaces.
  Text out;
  // The label is taken as markup and keeps its tags, while the entry's value is encoded, so quotes
  // and angle brackets in it cannot end the attribute or the tag.
  AppendFieldRow(out, Marker(true), u"<b>Town</b>",
                 EntryInput(u"<input id=\"T\" value=\"", u"a \"b\" & <c>", LockAttribute(true)));
  // The padlock stands where the marker would be, and kFlush closes the row at the left margin
  // instead of with two spaces before the closing tag.
  AppendFieldRow(out, Marker(false, true), u"L", u"E", RowEnd::kFlush);
  // The two hidden shapes differ in their ends: H1 adds nothing after the tag, so such fields run
  // together, and H2 adds a space and a line break.
  AppendHiddenH1(out, u"A", u"1 & 2");
  AppendHiddenH1(out, u"B", u"");
  AppendHiddenH2(out, u"C", u"\"x\"");
  EXPECT_EQ(U8(out),
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\"><b>Town</b>&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input id=\"T\" value=\"a &quot;b&quot; &amp; &lt;c&gt;\" readonly>   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\"><img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\">   </td>\r\n"
            "   <td class=\"Text\">L&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\">E   </td>\r\n"
            "</tr>\r\n"
            "<input type=\"hidden\" id=\"A\" name=\"A\" value=\"1 &amp; 2\">"
            "<input type=\"hidden\" id=\"B\" name=\"B\" value=\"\">"
            "<input type=\"hidden\" id=\"C\" name=\"C\" value=\"&quot;x&quot;\"> \r\n");
  // An optional field gets a non-breaking space, so its marker cell is not empty.
  EXPECT_EQ(Marker(false), u"&nbsp;");
  EXPECT_EQ(LockAttribute(false), u"");

  // Each item is the field, a comma, the caption and a closing bar. An empty caption keeps its
  // comma, as in "Add2,|", so the number of items stays the number of fields added.
  ValidationList validation;
  validation.Add(u"Add1", u"Address:");
  validation.Add(u"Add2", u"");
  EXPECT_EQ(validation.text(), u"Add1,Address:|Add2,|");
}

// ---------------------------------------------------------------------------------
// AddressDropDownList

class AddressDropDownList : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Lookups();
  }
  // The parameters are copies, so a test can pass literals and leave the rest out. The defaults
  // mean no filter and the thread's own connection.
  Variant List(Text types, int32_t default_id, Text select_id = Text(), Boolean contains = kFalse,
               Text contains_type = Text(), Text connection = Text()) {
    return a_.AddressDropDownList(types, default_id, select_id, contains, contains_type, connection);
  }
  address a_;
};

// The order comes from the descriptions, not from the list of references: 10,11 gives Business
// (11) before Home (10).
TEST_F(AddressDropDownList, OptionsOrderedByDescriptionWithTheDefaultSelected) {
  EXPECT_EQ(U8(List(u"10,11", 11, u"LocType").ToText()),
            "<select class=\"AnswerText\" id=\"LocType\" name=\"LocType\">\r\n"
            "\t<option value=\"11\" selected>Business</option>\r\n"
            "\t<option value=\"10\">Home</option>\r\n"
            "</select>");
  // No id given: empty id and name. Spaces around the references are read past, and
  // the descriptions read from the database are written as they are.
  EXPECT_EQ(U8(List(u" 22 , 20", 0).ToText()),
            "<select class=\"AnswerText\" id=\"\" name=\"\">\r\n"
            "\t<option value=\"22\">Blog & <news></option>\r\n"
            "\t<option value=\"20\">E-mail</option>\r\n"
            "</select>");
  EXPECT_TRUE(a_.LastError.empty());
}

TEST_F(AddressDropDownList, CodeFilterKeepsOrLeavesOutThePrefix) {
  // By description the eight rows run 25 Backslash, 22 Blog, 20 E-mail, 21 Home page, 27 No code,
  // 24 Percent, 23 Underscore, 26 Zed. Each expected list is that order with the filtered rows
  // taken out.
  struct Case {
    const char16_t* prefix;
    Boolean keep;
    const char* values;
  } cases[] = {
      {u"WWW", kFalse, "25,20,27,24,23,26"},      // web addresses left out; a type without a code stays
      {u"WWW", kTrue, "22,21"},                   // only web addresses, by description
      {u"www", kTrue, "22,21"},                   // codes compare without letter case, as on the server
      {u"WWW", Boolean(1), "25,20,27,24,23,26"},  // only -1 is True
      {u"", kTrue, "25,22,20,21,27,24,23,26"},    // no filter
      // The prefix is taken literally: LIKE's wild cards, the escape character and
      // SQL Server's character-class bracket match only themselves.
      {u"%", kFalse, "25,22,20,21,27,24,23,26"},
      {u"%", kTrue, ""},
      {u"WW_", kTrue, "23"},  // not WWWH or WWWB
      {u"5%", kTrue, ""},     // not 50%OFF
      {u"50%", kTrue, "24"},
      {u"A\\", kTrue, "25"},
      {u"[W]", kTrue, "26"},
      {u"[W", kFalse, "25,22,20,21,27,24,23"},
  };
  // The added codes hold the characters that a pattern match could treat as special, and one row
  // has no code at all.
  db_.Exec(
      "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (23, 2, 'WW_1', "
      "'Underscore'), (24, 2, '50%OFF', 'Percent'), (25, 2, 'A\\B', 'Backslash'), (26, 2, '[W]X', 'Zed'), (27, 2, "
      "NULL, 'No code')");
  for (const auto& c : cases) {
    Text out = List(u"20,21,22,23,24,25,26,27", 0, u"T", c.keep, c.prefix).ToText();
    std::string values;
    // Picks the references out of the markup: value=" is 7 characters long and each reference used
    // here has two digits. A reference of another length would need a different cut.
    for (size_t at = out.find(u"value=\""); at != Text::npos; at = out.find(u"value=\"", at + 1)) {
      if (!values.empty()) values += ",";
      values += U8(out.substr(at + 7, 2));
    }
    EXPECT_EQ(values, c.values) << U8(c.prefix) << " " << c.keep.value;
  }
}

// With no row to offer, the result is the empty Variant and not a select element without options,
// so a caller can tell the two apart. A filter that leaves nothing gives the same.
TEST_F(AddressDropDownList, NoMatchingRowGivesTheEmptyValue) {
  Variant none = List(u"99,98", 99, u"LocType");
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(List(u"10", 10, u"X", kTrue, u"NOPE").IsEmpty());
}

TEST_F(AddressDropDownList, LabelsOfTheLookupAreaReplaceDescriptionsAsMarkup) {
  // A label is found by the lookup's reference in the area "Lookup". Its text goes out as markup,
  // so the italic tag survives.
  Label("Lookup", "10", "<i>Home</i> address");
  EXPECT_EQ(U8(List(u"10", 0, u"L").ToText()),
            "<select class=\"AnswerText\" id=\"L\" name=\"L\">\r\n"
            "\t<option value=\"10\"><i>Home</i> address</option>\r\n"
            "</select>");
  // From the page's dictionaries, the query is the only visit to the database.
  Session().WebConfigDictionary = Dict({{u"globalShowLabel", Variant(kFalse)}});
  // The options keep the order of the stored descriptions even when labels replace them: Business
  // (11) still comes first, although "Dict work" sorts after "Dict home".
  Session().ShowTextDictionary = Dict({{u"Lookup100", Variant(u"Dict home")}, {u"Lookup110", Variant(u"Dict work")}});
  // The counter belongs to this thread; a difference of one at the end is the list's own query, so
  // neither the setting nor the labels were read from tables.
  const int64_t opens = db::ThreadStatementCount();
  EXPECT_EQ(U8(List(u"10,11", 10, u"L").ToText()),
            "<select class=\"AnswerText\" id=\"L\" name=\"L\">\r\n"
            "\t<option value=\"11\">Dict work</option>\r\n"
            "\t<option value=\"10\" selected>Dict home</option>\r\n"
            "</select>");
  EXPECT_EQ(db::ThreadStatementCount(), opens + 1);
}

TEST_F(AddressDropDownList, SuccessTraceIsTheQueryDump) {
  Session().DebugMode = kTrue;
  a_.LastError = u"before";
  // A filter that leaves codes out must ask for NULL codes by name: NOT LIKE gives NULL for a NULL
  // code, and SQL would drop the row.
  List(u"20,21", 20, u"EmailType", kFalse, u"WWW");
  EXPECT_EQ(U8(a_.LastError),
            "Query:SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (20, 21) AND (lookup_code IS "
            "NULL OR lookup_code NOT LIKE 'WWW%') ORDER BY lookup_full_desc<br>Contains:WWW<br>Contains Bool:False");
  // An empty prefix adds no condition at all, even when the switch is True; the dump then shows
  // the plain IN list.
  List(u"10", 10, u"LocType", kTrue);
  EXPECT_EQ(U8(a_.LastError),
            "Query:SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (10) ORDER BY "
            "lookup_full_desc<br>Contains:<br>Contains Bool:True");
  // A prefix holding a wild card names the escape character.
  List(u"20", 20, u"EmailType", kTrue, u"W_");
  EXPECT_EQ(U8(a_.LastError),
            "Query:SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (20) AND lookup_code LIKE "
            "'W\\_%' ESCAPE '\\' ORDER BY lookup_full_desc<br>Contains:W_<br>Contains Bool:True");

  // ErrorOnlyMode holds back the trace of a successful call although DebugMode is on, so LastError
  // keeps what it held.
  Session().ErrorOnlyMode = kTrue;
  a_.LastError = u"before";
  List(u"10", 10, u"LocType");
  EXPECT_EQ(a_.LastError, u"before");
  Session().DebugMode = kFalse;
  Session().ErrorOnlyMode = kFalse;
  List(u"10", 10, u"LocType");
  EXPECT_EQ(a_.LastError, u"before");
}

// The references are read one by one before anything is sent. The dump shows the ones already read
// as numbers and a question mark for each one left: "10,,11" stops at its empty second piece and
// gives "IN (10, ?, ?)". A number too large for 32 bits counts as an overflow, not as a type
// mismatch.
TEST_F(AddressDropDownList, UnreadableReferenceListsFailBeforeAnyQuery) {
  struct Case {
    const char16_t* list;
    int32_t number;
    const char* dump_statement;  // as far as it was built
  } cases[] = {
      {u"", errors::kTypeMismatch, "IN (?)"},
      {u"10,x", errors::kTypeMismatch, "IN (10, ?)"},
      {u"10,,11", errors::kTypeMismatch, "IN (10, ?, ?)"},
      {u"10,", errors::kTypeMismatch, "IN (10, ?)"},
      {u"1e3", errors::kTypeMismatch, "IN (?)"},
      {u"10) OR (1=1", errors::kTypeMismatch, "IN (?)"},
      {u"-", errors::kTypeMismatch, "IN (?)"},
      {u"99999999999", errors::kOverflow, "IN (?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.list));
    Session().DebugMode = kFalse;
    a_.LastError = u"untouched";
    // The statement count must be the same after the failure, which shows that no part of an
    // unreadable list reached the database.
    const int64_t opens = db::ThreadStatementCount();
    Error e = ExpectError([&] { List(c.list, 10, u"LocType"); });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(a_.LastError, u"untouched");
    EXPECT_EQ(db::ThreadStatementCount(), opens);

    Session().DebugMode = kTrue;
    // The same failure, trapped: the result is empty, and LastError holds the error's number and
    // text followed by the query as far as it was built.
    EXPECT_TRUE(List(c.list, 10, u"LocType").IsEmpty());
    EXPECT_EQ(U8(a_.LastError), U8(CodeForm(e)) +
                                    "\r\nQuery:SELECT lookup_ref, lookup_full_desc FROM lookup WHERE "
                                    "lookup_ref " +
                                    c.dump_statement +
                                    " ORDER BY lookup_full_desc<br>Contains:<br>Contains Bool:False");
  }
  EXPECT_EQ(U8(ExpectError([&] {
                 Session().DebugMode = kFalse;
                 List(u"", 0);
               }).description()),
            "Type mismatch: the lookup reference list is empty");
}

TEST_F(AddressDropDownList, FailureMidListReturnsWhatWasBuiltAndLeavesNothingOpen) {
  // The labels of the first two options (Business, Home) come from the page; the
  // third one's, sorted after them, from a table that is gone.
  db_.Exec(
      "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (12, 1, 'X', 'Zed')");
  Session().WebConfigDictionary = Dict({{u"globalShowLabel", Variant(kFalse)}});
  // Options 11 and 10 get their labels here. Reference 12 has no entry, so its label has to come
  // from web_text, which places the failure at the third option.
  Session().ShowTextDictionary = Dict({{u"Lookup100", Variant(u"Home")}, {u"Lookup110", Variant(u"Business")}});
  // A first successful call opens what the pool keeps, while the table still exists.
  List(u"10", 10);  // warm up the pool
  db_.Exec("DROP TABLE web_text");
  Error e = ExpectError([&] { List(u"10,11,12", 10, u"LocType"); });
  EXPECT_NE(U8(e.description()).find(db_.MissingTableText("web_text")), std::string::npos);
  const int handles = db::OpenHandleCount();  // the list's and the label's, back in the pool
  // Repeats the failure ten times, so a handle left open by each call would show in the count that
  // follows.
  for (int i = 0; i < 10; ++i) EXPECT_THROW(List(u"10,11,12", 10, u"LocType"), Error);
  EXPECT_EQ(db::OpenHandleCount(), handles);

  Session().DebugMode = kTrue;
  // With the trap on, the caller gets the two finished options without the closing select tag: the
  // text stops where the failure happened.
  EXPECT_EQ(U8(List(u"10,11,12", 10, u"LocType").ToText()),
            "<select class=\"AnswerText\" id=\"LocType\" name=\"LocType\">\r\n"
            "\t<option value=\"11\">Business</option>\r\n"
            "\t<option value=\"10\" selected>Home</option>\r\n");
  EXPECT_EQ(U8(a_.LastError), U8(CodeForm(e)) +
                                  "\r\nQuery:SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (10, "
                                  "11, 12) ORDER BY lookup_full_desc<br>Contains:<br>Contains Bool:False");
  EXPECT_EQ(db::OpenHandleCount(), handles);
}

// The missing description becomes an empty text, so the row is not lost and can still be the
// selected default.
TEST_F(AddressDropDownList, LookupWithoutDescriptionIsOfferedWithAnEmptyText) {
  db_.Exec("INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (12, 1, 'X', NULL)");
  // NULL sorts first.
  EXPECT_EQ(U8(List(u"10,11,12", 12, u"LocType").ToText()),
            "<select class=\"AnswerText\" id=\"LocType\" name=\"LocType\">\r\n"
            "\t<option value=\"12\" selected></option>\r\n"
            "\t<option value=\"11\">Business</option>\r\n"
            "\t<option value=\"10\">Home</option>\r\n"
            "</select>");
  // A label for it still replaces the (missing) description.
  Label("Lookup", "12", "Other");
  EXPECT_NE(List(u"12", 0, u"L").ToText().find(u"<option value=\"12\">Other</option>"), Text::npos);
}

// The id goes into two attributes and is encoded in both. A quote in it becomes an entity, so the
// whole text stays one attribute value and adds no attribute of its own.
TEST_F(AddressDropDownList, SelectIdIsEncodedInItsAttributes) {
  EXPECT_EQ(U8(List(u"10", 0, u"x\" onfocus=\"alert(1)\" a=\"<b>&").ToText()),
            "<select class=\"AnswerText\" id=\"x&quot; onfocus=&quot;alert(1)&quot; a=&quot;&lt;b&gt;&amp;\" "
            "name=\"x&quot; onfocus=&quot;alert(1)&quot; a=&quot;&lt;b&gt;&amp;\">\r\n"
            "\t<option value=\"10\">Home</option>\r\n"
            "</select>");
}

TEST_F(AddressDropDownList, DatabaseFailureIsTrappedOnlyWithTheSwitchOn) {
  // The folder does not exist, so SQLite cannot create or open a database there and the failure
  // comes at the opening of the connection.
  const Text broken = u"Provider=SQLite;Data Source=/nonexistent-dir/none.db";
  a_.LastError = u"untouched";
  Error e = ExpectError([&] { List(u"10", 10, u"LocType", kFalse, u"", broken); });
  EXPECT_EQ(a_.LastError, u"untouched");
  EXPECT_EQ(Session().ConnectionString, broken);  // the argument became the thread's

  Session().DebugMode = kTrue;
  // This call passes no connection and fails all the same, because the broken one from the first
  // call is now the thread's.
  EXPECT_TRUE(List(u"10", 10, u"LocType").IsEmpty());
  EXPECT_EQ(U8(a_.LastError), U8(CodeForm(e)) +
                                  "\r\nQuery:SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (10) "
                                  "ORDER BY lookup_full_desc<br>Contains:<br>Contains Bool:False");
}

// ---------------------------------------------------------------------------------
// BuildEmail

struct EmailArgs {
  // Each member has an initialiser, so a test can name just the arguments it varies. Left at their
  // defaults they give the same block as a call by name with no arguments, which the last test of
  // the file relies on.
  Text email{};
  Boolean main{};
  Boolean read_only{};
  int32_t type = 0;
  Text type_list{};
  Boolean no_main{};
  Boolean contains{};
  Text contains_type{};
  Text connection{};
  Text Build(address& a) {
    return a.BuildEmail(email, main, read_only, type, type_list, no_main, contains, contains_type, connection);
  }
};

class EmailBlock : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Lookups();
  }
  // Every label and setting the block reads, so it needs no database at all.
  void FillDictionaries() {
    Session().WebConfigDictionary = Dict({{u"globalShowLabel", Variant(kFalse)}});
    // The keys are complete for the default block: one label for the address row and one for the
    // main-address row.
    Session().ShowTextDictionary =
        Dict({{u"GeneralEmail0", Variant(u"E-mail <i>address</i>:")}, {u"GeneralEmailDefault0", Variant(u"Default:")}});
  }
  address a_;
};

// The block for default arguments on a database without label rows, so the captions are the
// built-in ones. It has three parts: the address row, the type as a hidden field and the tick box.
// Several tests compare with it whole, and one cuts it into pieces.
constexpr char kEmailDefaults[] =
    "<tr>\r\n"
    "   <td class=\"Text\">Email:&nbsp;&nbsp;   </td>\r\n"
    "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Email\" name=\"Email\" maxlength=200 "
    "size=40 value=\"\">   </td>\r\n"
    "</tr>\r\n"
    "<input type=\"hidden\" id=\"EmailType\" name=\"EmailType\" value=\"0\"> \r\n"
    "<tr>\r\n"
    " <td class=\"Text\" align=left>Default Email:&nbsp;&nbsp;</td>\r\n"
    " <td class=\"Text\" align=left>\r\n"
    " <input type=\"checkbox\" id=\"main\" name=\"main\" value=\"Y\">\r\n"
    "   </td>\r\n"
    "</tr>\r\n";

TEST_F(EmailBlock, AllDefaults) {
  EmailArgs args;
  EXPECT_EQ(U8(args.Build(a_)), kEmailDefaults);
  EXPECT_TRUE(a_.LastError.empty());
}

TEST_F(EmailBlock, ReadOnlyDefaultAddressWithAFilteredTypeList) {
  // Locked, the tick box becomes a picture with a hidden field, so the page still posts "Y" but
  // the user cannot change it. The type list stays a list even so, and the prefix with its switch
  // at False leaves out the two web addresses, which leaves E-mail alone.
  EmailArgs args{.email = u"a&b@example.com\"<x>",
                 .main = kTrue,
                 .read_only = kTrue,
                 .type = 20,
                 .type_list = u"20,21,22",
                 .contains_type = u"WWW"};
  EXPECT_EQ(U8(args.Build(a_)),
            "<tr>\r\n"
            "   <td class=\"Text\"><img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\"> "
            "Email:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Email\" name=\"Email\" "
            "maxlength=200 size=40 value=\"a&amp;b@example.com&quot;&lt;x&gt;\" readonly>   </td>\r\n"
            "</tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">Email Type&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><select class=\"AnswerText\" id=\"EmailType\" name=\"EmailType\">\r\n"
            "\t<option value=\"20\" selected>E-mail</option>\r\n"
            "</select>   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            " <td class=\"Text\" align=left>Default Email:&nbsp;&nbsp;</td>\r\n"
            " <td class=\"Text\" align=left>\r\n"
            " <img src=\"../custom/tickbox_on.gif\" border=0>\r\n"
            " <input type=\"hidden\" id=\"main\" name=\"main\" value=\"Y\">\r\n"
            "   </td>\r\n"
            "</tr>\r\n");
}

TEST_F(EmailBlock, SwitchesCountOnlyAtMinusOne) {
  // With the main row left out the form still posts a value for it, and that value is "N".
  const std::string kHiddenNotMain = " <input type=\"hidden\" id=\"main\" name=\"main\" value=\"N\">\r\n";
  // Cuts the address row out of the default block: everything before its first hidden field, which
  // is the type.
  const std::string kAddressRow =
      std::string(kEmailDefaults).substr(0, std::string(kEmailDefaults).find("<input type=\"hidden\""));
  const std::string kHiddenType = "<input type=\"hidden\" id=\"EmailType\" name=\"EmailType\" value=\"0\"> \r\n";

  EmailArgs no_main{.no_main = kTrue};
  EXPECT_EQ(U8(no_main.Build(a_)), kAddressRow + kHiddenType + kHiddenNotMain);

  // 1 is not True: nothing locked, ticked or left out.
  EmailArgs ones{.main = Boolean(1), .read_only = Boolean(1), .no_main = Boolean(1)};
  EXPECT_EQ(U8(ones.Build(a_)), kEmailDefaults);

  // A type list without a type, or a type without a list: the type as a hidden field.
  EmailArgs list_only{.type = 0, .type_list = u"20"};
  EmailArgs type_only{.type = 21};
  // A list without a type is ignored, so this is the default block down to the hidden type of 0.
  EXPECT_EQ(U8(list_only.Build(a_)), kEmailDefaults);
  EXPECT_NE(
      U8(type_only.Build(a_)).find("<input type=\"hidden\" id=\"EmailType\" name=\"EmailType\" value=\"21\"> \r\n"),
      std::string::npos);
}

TEST_F(EmailBlock, DictionaryLabelsNeedNoDatabase) {
  FillDictionaries();
  EmailArgs args{.email = u"x@y.org", .no_main = kFalse};
  // Taken before the call and compared after it: with each label and setting in the dictionaries,
  // the block runs no statement at all.
  const int64_t opens = db::ThreadStatementCount();
  const std::string out = U8(args.Build(a_));
  EXPECT_EQ(db::ThreadStatementCount(), opens);
  EXPECT_NE(out.find("   <td class=\"Text\">E-mail <i>address</i>:&nbsp;&nbsp;   </td>\r\n"), std::string::npos);
  EXPECT_NE(out.find(" <td class=\"Text\" align=left>Default:&nbsp;&nbsp;</td>\r\n"), std::string::npos);
}

TEST_F(EmailBlock, SuccessTraceDumpsTheParametersWithoutPasswords) {
  FillDictionaries();  // the connection strings below are never opened
  Session().DebugMode = kTrue;
  EmailArgs args{.email = u"me@x.org",
                 .main = kTrue,
                 .read_only = Boolean(1),
                 .type = 0,
                 .type_list = u"20,21",
                 .contains = kTrue,
                 .contains_type = u"WWW",
                 .connection = u"Driver=x;PWD=secret;Database=y"};
  args.Build(a_);
  // Switches are shown as they are understood, so the 1 given for ReadOnly appears as False. The
  // password's value is cut out and its key stays, which keeps the rest of the connection string
  // readable.
  EXPECT_EQ(U8(a_.LastError),
            "sfEmail: me@x.org\r\n"
            "Main: True\r\n"
            "ReadOnly: False\r\n"
            "sfEmailType: 0\r\n"
            "sfEmailTypeList: 20,21\r\n"
            "NoMain: False\r\n"
            "sfContainsBoolean: True\r\n"
            "sfContainsLookupType: WWW\r\n"
            "ConnectionString: Driver=x;PWD=;Database=y");

  // A value in braces or quotes runs to its closing sign, so a semicolon inside it does not end
  // it, and a doubled closing brace belongs to the value. Keys match in any letter case and with
  // spaces around them. A key without an equals sign is left alone, and after the first equals
  // sign the rest is value, so "p=q" goes as a whole.
  struct Case {
    const char16_t* given;
    const char* shown;
  } cases[] = {
      {u"", ""},
      {u"Provider=SQLite;Data Source=/tmp/a.db", "Provider=SQLite;Data Source=/tmp/a.db"},
      {u"password={a;b}};c};Server=s;", "password=;Server=s;"},
      {u" Pwd = two words ;User=u;pWd=\"x;y\"", " Pwd =;User=u;pWd="},
      {u"Passwords=hidden;Password;UID=me;;Password=", "Passwords=;Password;UID=me;;Password="},
      {u"DSN=a;PASSWORD=p=q", "DSN=a;PASSWORD="},
  };
  for (const auto& c : cases) {
    args.connection = c.given;
    args.Build(a_);
    const std::string dump = U8(a_.LastError);
    // The connection string is the last entry of the dump, so the text from its name to the end is
    // exactly what was shown.
    EXPECT_EQ(dump.substr(dump.find("ConnectionString: ")), std::string("ConnectionString: ") + c.shown);
  }

  Session().ErrorOnlyMode = kTrue;
  a_.LastError = u"kept";
  args.Build(a_);
  EXPECT_EQ(a_.LastError, u"kept");
}

TEST_F(EmailBlock, FailureIsTrappedWithTheTextBuiltSoFar) {
  EmailArgs args{.email = u"me@x.org", .connection = u"Provider=SQLite;Data Source=/nonexistent-dir/none.db"};
  a_.LastError = u"untouched";
  Error e = ExpectError([&] { args.Build(a_); });
  EXPECT_EQ(a_.LastError, u"untouched");

  Session().DebugMode = kTrue;
  // Locks the field so that some text exists before the failure: the padlock is written first and
  // the label read after it.
  args.read_only = kTrue;
  // The result ends right after the padlock, because the label is the first thing that needs the
  // broken connection.
  EXPECT_EQ(U8(args.Build(a_)),
            "<tr>\r\n   <td class=\"Text\"><img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\"> ");
  EXPECT_EQ(U8(a_.LastError), U8(CodeForm(e)) +
                                  "\r\nsfEmail: me@x.org\r\nMain: False\r\nReadOnly: True\r\nsfEmailType: 0\r\n"
                                  "sfEmailTypeList: \r\nNoMain: False\r\nsfContainsBoolean: False\r\n"
                                  "sfContainsLookupType: \r\nConnectionString: Provider=SQLite;Data "
                                  "Source=/nonexistent-dir/none.db");
}

TEST_F(EmailBlock, TypeListTrapsItsOwnFailureAndTheBlockGoesOn) {
  Session().DebugMode = kTrue;
  // Holds back the block's own success trace, which would otherwise replace the error that the
  // type list left in LastError.
  Session().ErrorOnlyMode = kTrue;
  EmailArgs args{.type = 20, .type_list = u"20,x"};
  const std::string out = U8(args.Build(a_));
  EXPECT_NE(
      out.find("   <td class=\"Text\">Email Type&nbsp;&nbsp;   </td>\r\n   <td class=\"Text\">   </td>\r\n  </tr>\r\n"),
      std::string::npos);
  EXPECT_NE(out.find("value=\"Y\">\r\n   </td>\r\n</tr>\r\n"), std::string::npos);  // the block is complete
  // Searching backwards from position 0 can match at the start alone, so this tests how the text
  // begins.
  EXPECT_EQ(U8(a_.LastError).rfind("13: Type mismatch", 0), 0u);                    // the list's own trap

  Session().ErrorOnlyMode = kFalse;
  args.Build(a_);
  EXPECT_EQ(U8(a_.LastError).rfind("sfEmail: \r\n", 0), 0u);  // the block's success trace replaced it
}

// ---------------------------------------------------------------------------------
// BuildAddress

struct AddressArgs {
  // The first mask chooses the fields shown and the second the ones that must be filled in, with
  // the same bits. Among them 4 is the display name, 64 the town, 128 the county, 1024 the country
  // list and 2048 the comments.
  int16_t details = 0;
  int16_t mandatory = 0;
  // The country reference is a text and not a number: it can be empty on the way in, and the form
  // writes its choice back into it, which can be the word "False".
  Text display{}, differentiator{}, add1{}, add2{}, add3{}, town{}, county{}, postcode{}, country{}, country_ref{};
  int32_t type = 0;
  Text type_list{}, main{};
  Boolean show_main{};
  Text entity{};
  int32_t sys_ref = 0, loc_ref = 0;
  Text prefix{}, comments{}, connection{};
  Text Build(address& a) {
    Variant v = a.BuildAddress(details, mandatory, display, differentiator, add1, add2, add3, town, county, postcode,
                               country, country_ref, type, type_list, main, show_main, entity, sys_ref, loc_ref, prefix,
                               comments, connection);
    // The form is returned as a Variant; this makes sure that it holds a text and is not the empty
    // value that the drop-down list can give.
    EXPECT_TRUE(v.IsText());
    return v.ToText();
  }
};

constexpr int16_t kEveryField = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048;

class AddressForm : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Lookups();
  }
  address a_;
};

TEST_F(AddressForm, MasksOfZeroGiveAddressLineOneAndHiddenFields) {
  AddressArgs args;
  EXPECT_EQ(U8(args.Build(a_)),
            "<input type=\"hidden\" id=\"DisplayName\" name=\"DisplayName\" value=\"\">"
            "<input type=\"hidden\" id=\"Differentiator\" name=\"Differentiator\" value=\"\">"
            "<tr>\r\n"
            "   <td class=\"Text\">*</td>\r\n"
            "   <td class=\"Text\">Address:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Add1\" name=\"Add1\" maxlength=40 "
            "size=40 value=\"\">   </td>\r\n"
            "  </tr>\r\n"
            "<input type=\"hidden\" id=\"Add2\" name=\"Add2\" value=\"\">"
            "<input type=\"hidden\" id=\"Add3\" name=\"Add3\" value=\"\">"
            "<input type=\"hidden\" id=\"LocType\" name=\"LocType\" value=\"0\"> \r\n"
            "     <input type=\"hidden\" id=\"main_loc\" name=\"main_loc\" value=\"\">\r\n"
            "<input type=\"hidden\" id=\"EntityType\" name=\"EntityType\" value=\"\"> \r\n"
            "<input type=\"hidden\" id=\"SysRef\" name=\"SysRef\" value=\"0\"> \r\n"
            "<input type=\"hidden\" id=\"LocRef\" name=\"LocRef\" value=\"0\"> \r\n"
            "<input type=\"hidden\" id=\"AddValidate\" name=\"AddValidate\" value=\"Add1,Address:|\"> \r\n");
  // The default country is looked up for the country list, and no list was asked for.
  EXPECT_TRUE(args.country_ref.empty());
  EXPECT_TRUE(a_.LastError.empty());
  EXPECT_TRUE(a_.LastSql.empty());
}

TEST_F(AddressForm, EveryFieldOnAndMandatory) {
  // Turns on two parts of the form: the row with the search button at the top and the script block
  // at the end.
  Setting("globalEnablePaf", "True");
  // This label shows both treatments: in its row the tags go out as markup, and inside the hidden
  // list of mandatory fields, an attribute, they are encoded.
  Label("General", "Town", "<b>Town</b>");
  // Most texts hold something that has to be encoded: quotes, angle brackets, an ampersand, an
  // accented letter (written as &#233;) and a line break (written as &#13;&#10;). The lower-case
  // "y" counts as the main location, and the country reference is left empty so that the default
  // is chosen.
  AddressArgs args{.details = kEveryField,
                   .mandatory = kEveryField,
                   .display = u"The \"Old\" Mill",
                   .differentiator = u"Rear <entrance>",
                   .add1 = u"Smith & Sons",
                   .add2 = u"Unit 4",
                   .add3 = u"Caf\u00e9 Row",
                   .town = u"Leeds",
                   .county = u"West Yorkshire",
                   .postcode = u"LS1 4AB",
                   .country = u"England",
                   .type = 10,
                   .type_list = u"10,11",
                   .main = u"y",
                   .show_main = kTrue,
                   .entity = u"I",
                   .sys_ref = 7,
                   .loc_ref = 12,
                   .prefix = u"home_",
                   .comments = u"Ring twice\r\nBack door & \"side\""};
  EXPECT_EQ(U8(args.Build(a_)),
            // The postcode-lookup row.
            "<tr>\r\n"
            "   <td class=\"Text\" colspan=3>\r\n"
            "Please enter the house number into address line 1 and the postcode and click 'find address'.\r\n"
            "<div align=center><input class=\"AnswerButton\" id=\"PafButton\" name=\"PafButton\" value=\"Find "
            "Address\" type=\"Button\" onclick=\"javascript: openPafWindow(this);\"></div>\r\n"
            "   </td>\r\n"
            "  </tr>\r\n"
            // Display name: read-only while globalDisplayAsReadOnly is not 1.
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">Display Name:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"DisplayName\" name=\"DisplayName\" "
            "maxlength=40 size=40 value=\"The &quot;Old&quot; Mill\" ReadOnly>   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">Differentiator:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Differentiator\" "
            "name=\"Differentiator\" maxlength=40 size=40 value=\"Rear &lt;entrance&gt;\">   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*</td>\r\n"
            "   <td class=\"Text\">Address:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Add1\" name=\"Add1\" maxlength=40 "
            "size=40 value=\"Smith &amp; Sons\">   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Add2\" name=\"Add2\" maxlength=40 "
            "size=40 value=\"Unit 4\">   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Add3\" name=\"Add3\" maxlength=40 "
            "size=40 value=\"Caf&#233; Row\">   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\"><b>Town</b>&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Town\" name=\"Town\" maxlength=40 "
            "size=40 value=\"Leeds\">   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">County&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"County\" name=\"County\" "
            "maxlength=40 size=40 value=\"West Yorkshire\">   </td>\r\n"
            "  </tr>\r\n"
            // The postcode comes before the country text; its id and name differ.
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">PostCode&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerMoney\" type=\"text\" id=\"PostCode\" name=\"Postcode\" "
            "maxlength=15 size=40 value=\"LS1 4AB\">   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">Country&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Country\" name=\"Country\" "
            "maxlength=40 size=40 value=\"England\">   </td>\r\n"
            "  </tr>\r\n"
            // The country list: mandatory, so no "not specified" option; the UK chosen by default.
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\">Country&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\">     <select name=\"Cref\" id=\"Cref\" class=\"AnswerText\">"
            "<option value=\"31\">France</option>\r\n"
            "<option value=\"33\">Ireland</option>\r\n"
            "<option value=\"30\" selected>United Kingdom</option>\r\n"
            "     </select>   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">         *   </td>\r\n"
            "   <td class=\"Text\">Location Type&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\"><select class=\"AnswerText\" id=\"LocType\" name=\"LocType\">\r\n"
            "\t<option value=\"11\">Business</option>\r\n"
            "\t<option value=\"10\" selected>Home</option>\r\n"
            "</select>   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">            </td>\r\n"
            "   <td class=\"Text\">Main Location:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\">     <img src=\"../custom/tickbox_on.gif\" border=0>\r\n"
            "     <input type=\"hidden\" id=\"main_loc\" name=\"main_loc\" value=\"Y\">\r\n"
            "   </td>\r\n"
            "  </tr>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">*   </td>\r\n"
            "   <td class=\"Text\" valign=\"top\">Comments:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\">\r\n"
            "       <textarea rows=\"4\" class=\"AnswerText\" id=\"Comm\" name=\"Comm\">Ring twice&#13;&#10;Back door "
            "&amp; &quot;side&quot;</textarea>\r\n"
            "   </td>\r\n"
            "</tr>\r\n"
            "<input type=\"hidden\" id=\"EntityType\" name=\"EntityType\" value=\"I\"> \r\n"
            "<input type=\"hidden\" id=\"SysRef\" name=\"SysRef\" value=\"7\"> \r\n"
            "<input type=\"hidden\" id=\"LocRef\" name=\"LocRef\" value=\"12\"> \r\n"
            "<input type=\"hidden\" id=\"AddValidate\" name=\"AddValidate\" value=\"DisplayName,Display "
            "Name:|Differentiator,Differentiator:|Add1,Address:|Add2,|Add3,|Town,&lt;b&gt;Town&lt;/b&gt;|County,County|"
            "Postcode,PostCode|Country,Country|Cref,Country|Comm,Comments:|\"> \r\n"
            "<script src=\"../common/paf.js\" language=\"JavaScript\" type=\"text/javascript\"></script>\r\n"
            "<script onerror=\"null\" language=\"JavaScript\">\r\n"
            "        prefix = 'home_';\r\n"
            "\r\n"
            "       //get the form object\r\n"
            "        myForm=getFormName(prefix);\r\n"
            "\r\n"
            "        //prepare the address information\r\n"
            "        prepareAddressForPaf('', myForm);\r\n"
            "\r\n"
            "</script>\r\n");
  EXPECT_EQ(args.country_ref, u"30");  // written back for the page
}

TEST_F(AddressForm, ShownButOptionalFields) {
  // Shows each field with nothing mandatory. The country reference is given, so the default
  // country must not replace it.
  AddressArgs args{.details = kEveryField,
                   .display = u"D",
                   .differentiator = u"F",
                   .add1 = u"1",
                   .add2 = u"2",
                   .add3 = u"3",
                   .town = u"T",
                   .county = u"C",
                   .postcode = u"P",
                   .country = u"N",
                   .country_ref = u"33",
                   .main = u"N",
                   .show_main = Boolean(1),
                   .comments = u"<none>"};
  const std::string out = U8(args.Build(a_));
  // Blank markers everywhere but address line 1; only address line 1 validated.
  EXPECT_NE(out.find("<tr>\r\n   <td class=\"Text\">&nbsp;   </td>\r\n   <td class=\"Text\">Display Name:&nbsp;&nbsp;"),
            std::string::npos);
  EXPECT_NE(out.find("value=\"Add1,Address:|\""), std::string::npos);
  // The country list starts with "not specified" and keeps the caller's country.
  EXPECT_NE(out.find("     <select name=\"Cref\" id=\"Cref\" class=\"AnswerText\"><option value=\"-1\">[Not "
                     "Specified]</option><option value=\"31\">France</option>\r\n<option value=\"33\" "
                     "selected>Ireland</option>\r\n<option value=\"30\">United Kingdom</option>\r\n     </select>"),
            std::string::npos);
  // The caller's choice comes back unchanged; the United Kingdom is the default for an empty
  // reference.
  EXPECT_EQ(args.country_ref, u"33");
  // Any value but False shows the main-location row; "N" leaves the box unticked.
  EXPECT_NE(out.find("   <td class=\"Text\">     <input type=\"checkbox\" class=\"AnswerCheckBox\" id=\"main_loc\" "
                     "name=\"main_loc\" value=\"Y\">\r\n   </td>\r\n  </tr>\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("<tr>\r\n   <td class=\"Text\">&nbsp;   </td>\r\n   <td class=\"Text\" valign=\"top\">Comments:"),
            std::string::npos);
  EXPECT_NE(out.find(">&lt;none&gt;</textarea>"), std::string::npos);
}

TEST_F(AddressForm, RowVariantsByMaskAndSetting) {
  // Each case looks for one telling piece of the form. The display name is locked unless the
  // setting is exactly 1, so the cases cover the setting missing, 0 and 1.
  struct Case {
    const char* name;
    int16_t details, mandatory;
    const char* setting;   // globalDisplayAsReadOnly, or nullptr
    const char* expected;  // a piece of the form
  } cases[] = {
      {"display name read-only by default", 4, 0, nullptr,
       "maxlength=40 size=40 value=\"D&amp;d\" ReadOnly>   </td>\r\n"},
      {"display name editable with the setting 1", 4, 0, "1", "maxlength=40 size=40 value=\"D&amp;d\">   </td>\r\n"},
      {"display name read-only with the setting 0", 4, 0, "0", "value=\"D&amp;d\" ReadOnly>"},
      {"display name mandatory", 4, 4, nullptr, "value=\"DisplayName,Display Name:|Add1,Address:|\""},
      // Not shown, the display name travels empty (the amendment then computes it from
      // the address posted); the differentiator keeps its own value.
      {"hidden display name empty, hidden differentiator with its value", 0, 0, nullptr,
       "<input type=\"hidden\" id=\"DisplayName\" name=\"DisplayName\" value=\"\">"
       "<input type=\"hidden\" id=\"Differentiator\" name=\"Differentiator\" value=\"&quot;f&quot;\"><tr>\r\n"},
      {"hidden display name empty with the setting 1 too", 0, 0, "1",
       "<input type=\"hidden\" id=\"DisplayName\" name=\"DisplayName\" value=\"\"><input"},
      {"hidden address lines 2 and 3", 0, 0, nullptr,
       "<input type=\"hidden\" id=\"Add2\" name=\"Add2\" value=\"two\"><input type=\"hidden\" id=\"Add3\" "
       "name=\"Add3\" value=\"three &lt;3&gt;\"><input type=\"hidden\" id=\"LocType\""},
      {"mandatory without the view bit adds nothing", 0, kEveryField, nullptr, "value=\"Add1,Address:|\""},
      {"the town alone, mandatory", 64, 64, nullptr, "value=\"Add1,Address:|Town,Town|\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A database for each case keeps one case's setting away from the next. It hides nothing these
    // cases need: none of them shows a list, so the lookup rows can be absent.
    TestDatabase db;
    db.Use();
    // A null pointer stores no row, which is a different state from a stored "0", although both
    // lock the field.
    if (c.setting != nullptr) {
      db.Exec(std::string("INSERT INTO web_config (global_config, setting) VALUES ('globalDisplayAsReadOnly', '") +
              c.setting + "')");
    }
    AddressArgs args{.details = c.details,
                     .mandatory = c.mandatory,
                     .display = u"D&d",
                     .differentiator = u"\"f\"",
                     .add2 = u"two",
                     .add3 = u"three <3>"};
    address a;
    EXPECT_NE(U8(args.Build(a)).find(c.expected), std::string::npos) << U8(args.Build(a));
  }
}

TEST_F(AddressForm, FieldsWithTheirViewBitClearLeaveNoTrace) {
  // The four bits leave the town and everything after it out, although values are passed for them.
  // Such values do not travel as hidden fields, unlike the display name's group.
  AddressArgs args{.details = 4 | 8 | 16 | 32,
                   .town = u"Leeds",
                   .county = u"C",
                   .postcode = u"P",
                   .country = u"N",
                   .comments = u"c"};
  const std::string out = U8(args.Build(a_));
  // The last piece is a value and not a field name, so it shows that the town's text is gone as
  // well as its field.
  for (const char* absent : {"Town", "County", "ostcode", "\"Country\"", "Cref", "Comm", "Leeds"}) {
    EXPECT_EQ(out.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(args.country_ref, u"");  // the default country is only looked up for the list
}

TEST_F(AddressForm, CountryListEdgeCases) {
  {
    // No UK country: the reference written back is the text of "not found".
    db_.Exec("UPDATE lookup SET lookup_code = 'GB' WHERE lookup_ref = 30");
    // An empty reference makes the form look for the country with code UK, which no longer exists.
    AddressArgs args{.details = 1024};
    const std::string out = U8(args.Build(a_));
    // The reference comes back as the word "False" and not as empty or 0, so a caller must not
    // assume that it holds a number. The list itself is still shown, with nothing selected.
    EXPECT_EQ(args.country_ref, u"False");
    EXPECT_EQ(out.find("selected"), std::string::npos);
  }
  {
    // No valid country at all: no row, and no validation item even when mandatory.
    db_.Exec(
        "UPDATE lookup SET lookup_code = 'UK', valid_to = '2001-01-01 00:00:00' WHERE lookup_ref = 30;"
        "UPDATE lookup SET valid_to = '2001-01-01 00:00:00' WHERE lookup_type_ref = 3");
    // The code is UK again but each country has expired: the search for the default does not look
    // at the end date, while the list does. So the reference is found and there is no list to show
    // it in.
    AddressArgs args{.details = 1024, .mandatory = 1024};
    const std::string out = U8(args.Build(a_));
    // The name stands in the list and in its validation item, so its absence covers both. An item
    // without its field would make the form impossible to submit.
    EXPECT_EQ(out.find("Cref"), std::string::npos);
    EXPECT_EQ(out.find("<tr>\r\n   <td class=\"Text\">*   </td>"), std::string::npos);
    EXPECT_EQ(args.country_ref, u"30");  // the UK row is still there, expired
  }
}

TEST_F(AddressForm, LocationTypeRowNeedsAListAndAType) {
  // The marker cell has a star although the mandatory mask is 0: a location type offered as a list
  // is marked in any case.
  const std::string kRow =
      "<tr>\r\n"
      "   <td class=\"Text\">         *   </td>\r\n"
      "   <td class=\"Text\">Location Type&nbsp;&nbsp;   </td>\r\n"
      "   <td class=\"Text\"><select class=\"AnswerText\" id=\"LocType\" name=\"LocType\">\r\n"
      "\t<option value=\"11\" selected>Business</option>\r\n"
      "\t<option value=\"10\">Home</option>\r\n"
      "</select>   </td>\r\n"
      "  </tr>\r\n";
  AddressArgs with{.type = 11, .type_list = u"10,11"};
  EXPECT_NE(U8(with.Build(a_)).find(kRow), std::string::npos);
  AddressArgs no_type{.type = 0, .type_list = u"10,11"};
  EXPECT_NE(U8(no_type.Build(a_)).find("<input type=\"hidden\" id=\"LocType\" name=\"LocType\" value=\"0\"> \r\n"),
            std::string::npos);
  // A negative type counts as a type, but without a list it can just be passed on, unchanged, in
  // the hidden field.
  AddressArgs no_list{.type = -3};
  EXPECT_NE(U8(no_list.Build(a_)).find("<input type=\"hidden\" id=\"LocType\" name=\"LocType\" value=\"-3\"> \r\n"),
            std::string::npos);
  // References matching nothing: the row stays, with an empty entry cell.
  AddressArgs unknown{.type = 5, .type_list = u"5"};
  EXPECT_NE(U8(unknown.Build(a_)).find("Location Type&nbsp;&nbsp;   </td>\r\n   <td class=\"Text\">   </td>\r\n"),
            std::string::npos);
}

TEST_F(AddressForm, MainLocationTickAndHiddenValue) {
  // A main location is shown as a picture with a hidden "Y", so the user cannot untick it here and
  // leave the owner without one.
  const std::string kTicked =
      "   <td class=\"Text\">     <img src=\"../custom/tickbox_on.gif\" border=0>\r\n"
      "     <input type=\"hidden\" id=\"main_loc\" name=\"main_loc\" value=\"Y\">\r\n   </td>\r\n";
  // A browser posts nothing for an unticked box, so the value "Y" arrives when the user ticks it
  // and no value when not.
  const std::string kUnticked =
      "   <td class=\"Text\">     <input type=\"checkbox\" class=\"AnswerCheckBox\" id=\"main_loc\" name=\"main_loc\" "
      "value=\"Y\">\r\n   </td>\r\n";
  // The letter counts in either case but is not trimmed, so " Y" is unticked. With the row
  // switched off, the text given is passed on as it is, encoded for its attribute.
  struct Case {
    const char16_t* main;
    Boolean show;
    std::string expected;
  } cases[] = {
      {u"y", kTrue, kTicked},
      {u"Y", Boolean(2), kTicked},
      {u"N", kTrue, kUnticked},
      {u" Y", kTrue, kUnticked},
      {u"Y\"", kFalse, "     <input type=\"hidden\" id=\"main_loc\" name=\"main_loc\" value=\"Y&quot;\">\r\n"},
  };
  for (const auto& c : cases) {
    AddressArgs args{.main = c.main, .show_main = c.show};
    EXPECT_NE(U8(args.Build(a_)).find(c.expected), std::string::npos) << U8(c.main);
  }
}

TEST_F(AddressForm, PostcodeScriptIncludedOncePerObject) {
  Setting("globalEnablePaf", "1");
  const std::string kInclude = "<script src=\"../common/paf.js\"";
  const std::string kBlockEnd = "        prepareAddressForPaf('', myForm);\r\n\r\n</script>\r\n";
  // Two forms for one page, built by the same object. Each needs its own prefix block, but loading
  // the script file once is enough.
  AddressArgs first{.prefix = u"a_"};
  AddressArgs second{.prefix = u"b_"};
  const std::string one = U8(first.Build(a_));
  const std::string two = U8(second.Build(a_));
  EXPECT_NE(one.find(kInclude), std::string::npos);
  EXPECT_EQ(two.find(kInclude), std::string::npos);
  EXPECT_NE(one.find("        prefix = 'a_';\r\n"), std::string::npos);
  EXPECT_NE(two.find("        prefix = 'b_';\r\n"), std::string::npos);
  // The last occurrence starts exactly one block length before the end, so the form ends with this
  // block.
  EXPECT_EQ(two.rfind(kBlockEnd), two.size() - kBlockEnd.size());
  EXPECT_EQ(two.rfind("<tr>\r\n   <td class=\"Text\" colspan=3>\r\n", 0), 0u);
  // Whether the script file was included is remembered in the object, so a new one writes the
  // include again.
  address fresh;
  EXPECT_NE(U8(second.Build(fresh)).find(kInclude), std::string::npos);

  // With the lookup off, neither the row nor the script, and the object still owes its include.
  address off;
  // The setting is read at each call, so changing the row switches the form of the same object on
  // the next build.
  db_.Exec("UPDATE web_config SET setting = 'False' WHERE global_config = 'globalEnablePaf'");
  EXPECT_EQ(U8(first.Build(off)).find("script"), std::string::npos);
  db_.Exec("UPDATE web_config SET setting = 'True' WHERE global_config = 'globalEnablePaf'");
  EXPECT_NE(U8(first.Build(off)).find(kInclude), std::string::npos);
}

TEST_F(AddressForm, PostcodePrefixStaysInsideItsScriptString) {
  Setting("globalEnablePaf", "True");
  // Holds what could end the script string or the script itself: both quotes, a backslash, a
  // closing script tag, line breaks and U+2028, which older JavaScript takes for a line end inside
  // a string.
  AddressArgs args{.prefix = u"x';alert(\"1\");//\\</script><b>&\r\n\u2028"};
  const std::string out = U8(args.Build(a_));
  EXPECT_NE(out.find("        prefix = 'x\\';alert(\\\"1\\\");//\\\\\\u003C/script\\u003E\\u003Cb\\u003E\\u0026"
                     "\\u000D\\u000A\\u2028';\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("</script><b>"), std::string::npos);
}

TEST_F(AddressForm, ConnectionArgumentTakesOverAfterTheSettings) {
  Setting("globalEnablePaf", "True");
  // Holds one label and no settings, so each part of the form shows which of the two databases it
  // was read from.
  TestDatabase other;
  other.Exec(
      "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('General', "
      "'Address1', 0, 'Line one:')");
  AddressArgs args{.connection = other.connection_string()};
  const std::string out = U8(args.Build(a_));
  EXPECT_EQ(out.rfind("<tr>\r\n   <td class=\"Text\" colspan=3>", 0), 0u);  // the setting from the first database
  EXPECT_NE(out.find("Line one:&nbsp;&nbsp;"), std::string::npos);          // labels from the second
  EXPECT_NE(out.find("value=\"Add1,Line one:|\""), std::string::npos);
  // The argument's effect outlasts the call: what this thread reads next comes from the second
  // database.
  EXPECT_EQ(Session().ConnectionString, other.connection_string());
}

TEST_F(AddressForm, DictionariesSpareEveryLabelAndSettingVisit) {
  // The settings must be here as well as the labels, or reading them would add to the statement
  // count.
  Session().WebConfigDictionary = Dict({{u"globalEnablePaf", Variant(u"True")},
                                        {u"globalDisplayAsReadOnly", Variant(u"1")},
                                        {u"globalShowLabel", Variant(kFalse)}});
  auto labels = std::make_shared<Dictionary>();
  // The display name needs two keys: "Display Name" is the label of its row and "DisplayName" the
  // caption of its validation item.
  for (const char16_t* key : {u"PAFText", u"PAFButton", u"Display Name", u"DisplayName", u"Differentiator", u"Address1",
                              u"Address2", u"Address3", u"Town", u"County", u"PostCode", u"Country", u"NoCountryList",
                              u"LocType", u"MainLocation", u"LocationComments"}) {
    labels->Add(u"General" + Text(key) + u"0", Variant(u"[" + Text(key) + u"]"));
  }
  // These are the references that the two lists offer. Germany (32) is not among them, since an
  // expired country is left out and needs no label.
  for (const char16_t* ref : {u"10", u"11", u"30", u"31", u"33"})
    labels->Add(u"Lookup" + Text(ref) + u"0", Variant(u"L" + Text(ref)));
  Session().ShowTextDictionary = labels;

  AddressArgs args{.details = kEveryField,
                   .mandatory = 4 | 2048,
                   .country_ref = u"31",
                   .type = 10,
                   .type_list = u"10,11",
                   .show_main = kTrue};
  const int64_t opens = db::ThreadStatementCount();
  const std::string out = U8(args.Build(a_));
  EXPECT_EQ(db::ThreadStatementCount(), opens + 2);  // the country list and the type list, nothing else
  // The button's label stands for the whole button markup and not just its caption, so here the
  // input element is gone.
  EXPECT_EQ(out.rfind("<tr>\r\n   <td class=\"Text\" colspan=3>\r\n[PAFText]\r\n[PAFButton]\r\n", 0), 0u);
  EXPECT_NE(out.find("maxlength=40 size=40 value=\"\">   </td>"), std::string::npos);  // editable display name
  // The country is shown but not mandatory, so the list opens with the "not specified" option, and
  // the given reference 31 is the one selected.
  EXPECT_NE(out.find("<option value=\"-1\">[NoCountryList]</option><option value=\"31\" selected>L31</option>"),
            std::string::npos);
  EXPECT_NE(out.find("\t<option value=\"10\" selected>L10</option>"), std::string::npos);
  EXPECT_NE(out.find("value=\"DisplayName,[DisplayName]|Add1,[Address1]|Comm,[LocationComments]|\""),
            std::string::npos);
}

// A mandatory field's validation item names it by the label its row shows, decorated
// alike in label-editing mode; a label missing from web_text is recorded once, and
// the display name's item keeps a key of its own.
TEST_F(AddressForm, ValidationItemsNameTheFieldAsItsRowDoes) {
  Setting("globalShowLabel", "True");
  // The bar in this label is a separator in the validation list, so it has to be doubled there
  // while the row shows it once.
  Label("General", "Town", "<b>Town</b>|seat");
  AddressArgs args{.details = 4 | 64 | 128, .mandatory = 4 | 64 | 128};
  const std::string out = U8(args.Build(a_));
  EXPECT_NE(out.find(">(General/Town)<b>Town</b>|seat&nbsp;&nbsp;"), std::string::npos);
  EXPECT_NE(out.find(">(General/County)County&nbsp;&nbsp;"), std::string::npos);
  EXPECT_NE(out.find(">(General/Display Name)Display Name:&nbsp;&nbsp;"), std::string::npos);
  // Each caption carries the same area and label mark as its row. The town's text appears encoded
  // with its bar doubled, and the single bar after "seat" is the one that ends the item.
  EXPECT_NE(out.find("value=\"DisplayName,(General/DisplayName)Display Name:|Add1,(General/Address1)Address:|"
                     "Town,(General/Town)&lt;b&gt;Town&lt;/b&gt;||seat|County,(General/County)County|\""),
            std::string::npos);
  // The label is needed twice, for the row and for the validation item, and neither it nor a row
  // for it existed before. One row afterwards shows that the second use did not record it again.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM web_text WHERE web_text_label = 'County'"), "1");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM web_text WHERE web_text_label = 'DisplayName'"), "1");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM web_text WHERE web_text_label = 'Town'"), "1");  // only its own row
}

TEST_F(AddressForm, FailuresEndTheCallWithNothingOpen) {
  // Every General label from the page, but the Lookup labels from a table that is gone:
  // the first country's label fails while the country list is being read.
  Session().WebConfigDictionary = Dict({{u"globalShowLabel", Variant(kFalse)}});
  Session().ShowTextDictionary = Dict({{u"GeneralAddress10", Variant(u"Address:")},
                                       {u"GeneralCountry0", Variant(u"Country")},
                                       {u"GeneralNoCountryList0", Variant(u"-")}});
  // The country list alone, so that the first label read from a table is a country's.
  AddressArgs args{.details = 1024};
  // Must succeed while the table still exists: it opens the connections that the pool keeps, so
  // the count taken next is a steady one.
  args.Build(a_);  // warm up the pool
  db_.Exec("DROP TABLE web_text");
  const int handles = db::OpenHandleCount();
  Session().DebugMode = kTrue;  // the address form has no trap
  a_.LastError = u"untouched";
  for (int i = 0; i < 10; ++i) {
    // Built anew each time because the form writes the country reference back; a reused one would
    // arrive filled with 30 and prove nothing.
    AddressArgs again{.details = 1024};
    Error e = ExpectError([&] { again.Build(a_); });
    EXPECT_NE(U8(e.description()).find(db_.MissingTableText("web_text")), std::string::npos);
    EXPECT_EQ(again.country_ref, u"30");  // rewritten before the failure
  }
  // Ten failures in the middle of reading the list leave the count where it was, so the open query
  // and its connection were given back each time.
  EXPECT_EQ(db::OpenHandleCount(), handles);
  EXPECT_EQ(a_.LastError, u"untouched");
  EXPECT_TRUE(a_.LastSql.empty());
}

TEST_F(AddressForm, TypeListFailureIsTrappedOnlyByTheListItself) {
  // A semicolon is not a separator, so the whole text is taken for one reference and cannot be
  // read.
  AddressArgs args{.type = 10, .type_list = u"10;11"};
  a_.LastError = u"untouched";
  // With DebugMode off the list raises its error, and the form lets it pass through to the caller.
  EXPECT_EQ(ExpectError([&] { args.Build(a_); }).number(), errors::kTypeMismatch);
  EXPECT_EQ(a_.LastError, u"untouched");

  Session().DebugMode = kTrue;
  // Does not silence failures: the list's error is still recorded, and just success traces are
  // held back.
  Session().ErrorOnlyMode = kTrue;
  // With the trap on, the list gives an empty value, so its row has an empty entry cell and the
  // rest of the form follows.
  const std::string out = U8(args.Build(a_));
  EXPECT_NE(out.find("Location Type&nbsp;&nbsp;   </td>\r\n   <td class=\"Text\">   </td>\r\n  </tr>\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("id=\"AddValidate\""), std::string::npos);  // the form went on
  EXPECT_EQ(U8(a_.LastError).rfind("13: Type mismatch", 0), 0u);
}

TEST_F(AddressForm, PagesCallTheFormsByNameAndSeeTheCountryWrittenBack) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef object = r.Create("quillon.address");
  // Masks, nine texts and an empty country reference; the rest omitted.
  host::Arguments args{Variant(static_cast<int16_t>(1024)), Variant(static_cast<int16_t>(1024))};
  // Ten empty texts after the two masks make twelve arguments: index 2 is the display name and
  // index 11 the country reference. The remaining ones take their defaults.
  for (int i = 0; i < 10; ++i) args.emplace_back(u"");
  // The method is found by name without regard to letter case.
  const Text form = r.Invoke(object, "buildaddress", host::kMethod, args).ToText();
  EXPECT_NE(form.find(u"<option value=\"30\" selected>United Kingdom</option>"), Text::npos);
  // The value is written back into the caller's argument list, which is how a page gets the chosen
  // country after a call by name.
  EXPECT_EQ(args[11].ToText(), u"30");
  EXPECT_EQ(args[2].ToText(), u"");  // unchanged

  host::Arguments list{Variant(u"98,99")};
  // The empty value comes through the call by name unchanged, so a page can test for it as C++
  // code does.
  EXPECT_TRUE(r.Invoke(object, "AddressDropDownList", host::kMethod, list).IsEmpty());
  host::Arguments email;
  EXPECT_EQ(U8(r.Invoke(object, "BuildEmail", host::kMethod, email).ToText()), kEmailDefaults);
}

}  // namespace
}  // namespace quillon
