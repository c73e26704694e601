// The address object's telephone, person, organisation and quick-details forms, byte
// for byte: their main paths, the rules that show, lock and mark fields, the values
// written back to the caller, labels from the database and from the page's
// dictionaries, and the failures that end a call.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "address/address.h"
#include "host/registry.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "platform/dictionary.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

// The expected forms are written as byte strings, so a result is converted to UTF-8 before it is
// compared.
std::string U8(const Text& t) { return ToUtf8(t); }

// Telephone types 31 to 33 (33 has no description), fax types 34 and 35 (35's code in
// lower case), e-mail types 41 to 43 (43 a web address), organisation types 51 and 52,
// statuses 61 and 62.
class PersonFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Use();
    // The codes decide how a form treats a type: FAX and faxw make a number a fax, and WWW keeps
    // an address out of the person form's e-mail types. The three telephones are edge cases: 7 has
    // all its parts and an ampersand to encode, 8 has no code and blanks around the number, and 9
    // has a bar inside the number.
    db_.Exec(
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (3, 'TELT'), (4, 'EMLT'), (5, 'ORGT'), "
        "(6, 'ORGS');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES"
        " (31, 3, 'TEL', 'Home telephone'), (32, 3, 'MOB', 'Mobile'), (34, 3, 'FAX', 'Fax'),"
        " (35, 3, 'faxw', 'Work fax'), (41, 4, 'EML', 'Personal e-mail'), (42, 4, 'WEML', 'Work e-mail'),"
        " (43, 4, 'WWW', 'Web site'), (51, 5, 'LTD', 'Private & limited'), (52, 5, 'PLC', 'Public'),"
        " (61, 6, 'ACT', 'Active'), (62, 6, 'DORM', 'Dormant');"
        "INSERT INTO telephone (telephone_ref, individual_ref, type, std_code, number, extension, main_number) VALUES"
        " (7, 1, 31, '01632', '960 & 123', '12', 'Y'), (8, 1, 35, NULL, ' 960999 ', NULL, 'N'),"
        " (9, 1, 32, '01632', '96|01', 'x', 'N');");
  }
  // Stores one setting in the current database. The value goes into the statement as it stands, so
  // it must not contain a single quote.
  void Setting(const std::string& name, const std::string& value) {
    db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('" + name + "', '" + value + "')");
  }
  // Stores a label under text_id 0, the same 0 that ends the dictionary keys below. As with
  // Setting, the text must not contain a single quote.
  void Label(const std::string& area, const std::string& label, const std::string& text) {
    db_.Exec("INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('" + area + "', '" +
             label + "', 0, '" + text + "')");
  }
  // The page's dictionaries: these settings, these General labels as "[key]" and these
  // Lookup labels (by reference).
  static void Dictionaries(std::initializer_list<std::pair<Text, Text>> settings,
                           std::initializer_list<const char16_t*> labels,
                           std::initializer_list<std::pair<Text, Text>> lookups = {}) {
    auto config = std::make_shared<Dictionary>();
    config->Add(u"globalShowLabel", Variant(kFalse));
    for (const auto& [k, v] : settings) config->Add(k, Variant(v));
    auto texts = std::make_shared<Dictionary>();
    // A key is area, label and text id run together: Fax becomes GeneralFax0 and holds [Fax], and
    // reference 31 becomes Lookup310. The square brackets tell a dictionary label from a built-in
    // or stored one in the output.
    for (const char16_t* key : labels) texts->Add(u"General" + Text(key) + u"0", Variant(u"[" + Text(key) + u"]"));
    for (const auto& [ref, text] : lookups) texts->Add(u"Lookup" + ref + u"0", Variant(text));
    // The forms take no dictionary as an argument. They find both in the thread's session, so a
    // test has to call this before it builds a form.
    Session().WebConfigDictionary = config;
    Session().ShowTextDictionary = texts;
  }
  TestDatabase db_;
  address a_;
};

// Pieces of the expected texts that recur.
constexpr char kSingleBoxCellOpen[] =
    "   <td class=\"Text\">\r\n"
    "        <table border=0 cellpadding=0 cellspacing=0 width=100%>\r\n"
    "            <tr>\r\n";
// Closes what kSingleBoxCellOpen opens: the nested row, the nested table and the cell, each on its
// own line. The pair serves the two-box layout as well. BuildTelephone's one-box layout runs these
// pieces together, so its tests spell them out.
constexpr char kBlockEnd[] =
    "            </tr>\r\n"
    "        </table>\r\n"
    "   </td>\r\n";

// One entry cell of the nested table, with id and name the same. The value is inserted as given,
// so a test passes it already encoded, and lock follows the closing quote directly, so it has to
// begin with a blank. The two blanks before value are part of the expected text.
std::string Box(const std::string& align, const std::string& cls, const std::string& id, int max_length,
                const std::string& value, const std::string& lock = "") {
  return "                <td class=\"Text\" align=" + align + "><input class=\"" + cls + "\" type=\"text\" id=\"" +
         id + "\" name=\"" + id + "\" maxlength=" + std::to_string(max_length) + " size=40  value=\"" + value + "\"" +
         lock + "></td>\r\n";
}
std::string Extension(const std::string& id, const std::string& value, const std::string& lock = "",
                      const std::string& label = "Ext:") {
  // An extension is two cells, a centred label and a right-aligned box for 10 characters. A lock
  // belongs to the box and leaves the label as it is.
  return "                <td class=\"Text\" align=center>&nbsp;" + label + "&nbsp;</td>\r\n" +
         Box("right", "AnswerYesNo", id, 10, value, lock);
}

// =====================================================================================
// BuildTelephone

struct TelephoneArgs {
  // The fields follow the parameters of BuildTelephone, and their defaults mean nothing given. A
  // test names just the ones it is about.
  int32_t ref = 0;
  Boolean is_new{};
  int32_t type = 0;
  Text is_main{}, type_list{}, connection{}, suffix{};
  Boolean tick_off{};
  Text Build(address& a) {
    Variant v = a.BuildTelephone(ref, is_new, type, is_main, type_list, connection, suffix, tick_off);
    // The kind of the result is checked as well as its content, because a form method can also
    // return an empty Variant.
    EXPECT_TRUE(v.IsText());
    return v.ToText();
  }
};

// The tick has two shapes. An ordinary number gets a checkbox; a default number gets a picture and
// a hidden input that posts Y, so it cannot be unticked on the page.
constexpr char kUnticked[] = " <input type=\"checkbox\" id=\"main\" name=\"main\" value=\"Y\">\r\n";
constexpr char kTicked[] =
    " <img src=\"../custom/tickbox_on.gif\" border=0>\r\n"
    " <input type=\"hidden\" id=\"main\" name=\"main\" value=\"Y\">\r\n";

// The last row of the telephone form. The type part goes in after the tick's cell and before the
// row is closed, whether it is a hidden input or a whole row.
std::string DefaultNumberRow(const std::string& tick, const std::string& type_part) {
  return "<tr>\r\n"
         "<td class=\"Text\" align=left>Default Number:&nbsp;&nbsp;</td>\r\n"
         " <td class=\"Text\" align=left>\r\n" +
         tick + " </td>\r\n" + type_part + "</tr>\r\n";
}

using BuildTelephone = PersonFormsTest;

TEST_F(BuildTelephone, NewFaxNumberInOneBox) {
  // Type 34 has the code FAX, which gives the Fax label, yet the inputs keep the ids Telephone and
  // TelephoneExt. Without a type list the type is posted in a hidden TelType.
  TelephoneArgs args{.is_new = kTrue, .type = 34};
  EXPECT_EQ(
      U8(args.Build(a_)),
      "<table>\r\n"
      "<tr>\r\n"
      "   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\r\n"
      // The single box runs the nested table into its cell and its cell close.
      "   <td class=\"Text\">        <table border=0 cellpadding=0 cellspacing=0 width=100%>\r\n"
      "            <tr>\r\n" +
          Box("left", "AnswerDateTime", "Telephone", 18, "") + Extension("TelephoneExt", "") +
          "            </tr>\r\n"
          "        </table>   </td>\r\n"
          "</tr>\r\n" +
          DefaultNumberRow(kUnticked, "<input type=\"hidden\" id=\"TelType\" name=\"TelType\" value=\"34\"> \r\n") +
          "</table>\r\n");
}

TEST_F(BuildTelephone, NewNumberTickedWithItsTypeList) {
  for (const char16_t* main : {u"y", u"Y|N"}) {  // any case; a "|" cuts the flag short
    // The options come out in the order of their descriptions, not of the list: 31,32,34 becomes
    // Fax, Home telephone, Mobile. Type 32 decides which of them is selected.
    TelephoneArgs args{.is_new = kTrue, .type = 32, .is_main = main, .type_list = u"31,32,34"};
    EXPECT_EQ(U8(args.Build(a_)),
              "<table>\r\n"
              "<tr>\r\n"
              "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n"
              "   <td class=\"Text\">        <table border=0 cellpadding=0 cellspacing=0 width=100%>\r\n"
              "            <tr>\r\n" +
                  Box("left", "AnswerDateTime", "Telephone", 18, "") + Extension("TelephoneExt", "") +
                  "            </tr>\r\n"
                  "        </table>   </td>\r\n"
                  "</tr>\r\n" +
                  DefaultNumberRow(kTicked,
                                   // The type row opens inside the default-number row.
                                   "<tr>\r\n"
                                   "   <td class=\"Text\">Telephone Type&nbsp;&nbsp;   </td>\r\n"
                                   "   <td class=\"Text\"><select class=\"AnswerText\" id=\"TelType\" "
                                   "name=\"TelType\">\r\n"
                                   "\t<option value=\"34\">Fax</option>\r\n"
                                   "\t<option value=\"31\">Home telephone</option>\r\n"
                                   "\t<option value=\"32\" selected>Mobile</option>\r\n"
                                   "</select>   </td>\r\n"
                                   "  </tr>\r\n") +
                  "</table>\r\n");
  }
}

TEST_F(BuildTelephone, StoredNumberInOneBoxAndInTwo) {
  // IsNew 1 is not True: the stored number 7 is read. Its suffix goes on the boxes,
  // not on the default-number tick.
  TelephoneArgs args{.ref = 7, .is_new = Boolean(1), .type = 31, .suffix = u"_7"};
  // Both layouts end alike, so the ending is built once. The tick is on although is_main is empty,
  // because the stored row has main_number Y.
  const std::string tail = DefaultNumberRow(kTicked,
                                            "<input type=\"hidden\" id=\"TelType\" name=\"TelType\" "
                                            "value=\"31\"> \r\n") +
                           "</table>\r\n";
  // One box joins code and number with a blank: 01632 and 960 & 123 become one value, which is
  // then encoded.
  EXPECT_EQ(U8(args.Build(a_)),
            "<table>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\">        <table border=0 cellpadding=0 cellspacing=0 "
            "width=100%>\r\n"
            "            <tr>\r\n" +
                Box("left", "AnswerDateTime", "Telephone_7", 18, "01632 960 &amp; 123") +
                Extension("TelephoneExt_7", "12") +
                "            </tr>\r\n"
                "        </table>   </td>\r\n"
                "</tr>\r\n" +
                tail);
  // The same number in two boxes: 10 characters for the code and 18 for the number, under a
  // different built-in label. The extension is the same in both layouts, but the nested table now
  // starts and ends on lines of its own.
  Setting("globalTelNoDisp", "1");
  EXPECT_EQ(U8(args.Build(a_)),
            "<table>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">Tel STD/Number:&nbsp;&nbsp;   </td>\r\n" +
                std::string(kSingleBoxCellOpen) + Box("left", "AnswerYesNo", "TelephoneStd_7", 10, "01632") +
                Box("left", "AnswerDateTime", "Telephone_7", 18, "960 &amp; 123") + Extension("TelephoneExt_7", "12") +
                kBlockEnd + "</tr>\r\n" + tail);
}

TEST_F(BuildTelephone, StoredFaxKindAndPartsAsTheRowJoinsThem) {
  struct Case {
    int32_t ref;
    const char* label;
    const char* number;  // the one box
    const char* extension;
    const char* tick;
  } cases[] = {
      // Fax by its type's code in any case; the stored number's spaces trimmed.
      {8, "Fax:", "960999", "", kUnticked},
      // A "|" stored in the number shifts the later parts: "01632|96|01|x|N".
      {9, "Telephone:", "01632 96", "01", kUnticked},
  };
  for (const auto& c : cases) {
    // The stored row outranks the type passed in: 31 is a telephone, but row 8 has type 35 and is
    // shown as a fax. For row 9 the split gives 01632, 96, 01, x and N in turn, so 01 lands in the
    // extension and x where the default flag is read; x is not Y, so the box stays unticked.
    TelephoneArgs args{.ref = c.ref, .type = 31};
    const std::string out = U8(args.Build(a_));
    EXPECT_NE(out.find(std::string("<td class=\"Text\">") + c.label + "&nbsp;&nbsp;   </td>"), std::string::npos)
        << out;
    EXPECT_NE(out.find(Box("left", "AnswerDateTime", "Telephone", 18, c.number)), std::string::npos) << out;
    EXPECT_NE(out.find(Extension("TelephoneExt", c.extension)), std::string::npos) << out;
    EXPECT_NE(out.find(c.tick), std::string::npos) << out;
  }
  // An unknown type gives the telephone kind.
  TelephoneArgs unknown{.is_new = kTrue, .type = 99};
  EXPECT_NE(U8(unknown.Build(a_)).find("Telephone:&nbsp;&nbsp;"), std::string::npos);
}

TEST_F(BuildTelephone, TickTurnedOffPostsTheNumberAsTheDefault) {
  // A tick_off of 1 counts as set, while a 1 in is_new does not count as True. The type list is
  // passed over and the type goes out hidden. Both hidden inputs carry the suffix here, as
  // main_new and TelType_new; with the tick shown, as for _7 above, main and TelType go without
  // it.
  TelephoneArgs args{.is_new = kTrue, .type = 31, .type_list = u"31,32", .suffix = u"_new", .tick_off = Boolean(1)};
  EXPECT_EQ(U8(args.Build(a_)),
            "<table>\r\n"
            "<tr>\r\n"
            "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n"
            "   <td class=\"Text\">        <table border=0 cellpadding=0 cellspacing=0 width=100%>\r\n"
            "            <tr>\r\n" +
                Box("left", "AnswerDateTime", "Telephone_new", 18, "") + Extension("TelephoneExt_new", "") +
                "            </tr>\r\n"
                "        </table>   </td>\r\n"
                "</tr>\r\n"
                "<input type=\"hidden\" id=\"main_new\" name=\"main_new\" value=\"Y\">\r\n"
                "<input type=\"hidden\" id=\"TelType_new\" name=\"TelType_new\" value=\"31\"> \r\n"
                "</table>\r\n");
}

TEST_F(BuildTelephone, LabelsFromTheDatabaseAndFromTheDictionaries) {
  // Labels may hold markup and go out unchanged, while the values of the inputs are encoded. What
  // has no stored label keeps its built-in wording.
  Label("General", "Fax", "<b>Fax</b> no:");
  Label("General", "Extension", "Extn");
  TelephoneArgs args{.is_new = kTrue, .type = 34};
  std::string out = U8(args.Build(a_));
  EXPECT_NE(out.find("<b>Fax</b> no:&nbsp;&nbsp;"), std::string::npos);
  EXPECT_NE(out.find("&nbsp;Extn&nbsp;</td>"), std::string::npos);

  // The database still holds its own Fax and Extension labels, so finding the bracketed texts
  // below proves that the dictionary is asked first.
  Dictionaries({{u"globalTelNoDisp", u"1"}}, {u"Fax", u"Extension", u"TelephoneDefault", u"PhoneType"},
               {{u"31", u"Home"}, {u"34", u"Fax line"}});
  TelephoneArgs listed{.is_new = kTrue, .type = 34, .type_list = u"31,34"};
  // Read just before the call, because the labels stored above and the first form have already
  // raised the thread's count.
  const int64_t opens = db::ThreadStatementCount();
  out = U8(listed.Build(a_));
  EXPECT_EQ(db::ThreadStatementCount(), opens + 2);  // the type's code and the type list
  // The line break after the second cell's opening is the sign of the two-box layout, so the
  // setting was taken from the dictionary. The label key does not change with the layout: it is
  // still Fax.
  EXPECT_NE(out.find("<td class=\"Text\">[Fax]&nbsp;&nbsp;   </td>\r\n   <td class=\"Text\">\r\n"), std::string::npos);
  EXPECT_NE(out.find("&nbsp;[Extension]&nbsp;"), std::string::npos);
  EXPECT_NE(out.find("[TelephoneDefault]&nbsp;&nbsp;</td>"), std::string::npos);
  EXPECT_NE(out.find("[PhoneType]&nbsp;&nbsp;   </td>"), std::string::npos);
  // The option's text comes from the Lookup label for reference 34, not from the stored
  // description Fax.
  EXPECT_NE(out.find("\t<option value=\"34\" selected>Fax line</option>"), std::string::npos);
}

TEST_F(BuildTelephone, NumberWithoutARowEndsTheCall) {
  TelephoneArgs args{.ref = 70, .type = 31};
  // A connection opened by the first call may stay open for reuse. Without this extra call the
  // loop's first round could raise the handle count by itself.
  ExpectError([&] { args.Build(a_); });  // warm up the pool
  const int handles = db::OpenHandleCount();
  for (int i = 0; i < 5; ++i) {
    TelephoneArgs again{.ref = 70, .type = 31};
    Variant result;
    const Error e = ExpectError([&] {
      // Called directly and not through Build, so that the test can see result keep its empty
      // value when the call throws.
      result = a_.BuildTelephone(again.ref, again.is_new, again.type, again.is_main, again.type_list, again.connection,
                                 again.suffix, again.tick_off);
    });
    // A reference without a row is not treated as a new number: it surfaces as a subscript error,
    // since there are no parts to take.
    EXPECT_EQ(e.number(), errors::kSubscriptOutOfRange);
    EXPECT_TRUE(result.IsEmpty());
  }
  // Five failed calls leave the count where it was, so the error path closes the handles it
  // opened.
  EXPECT_EQ(db::OpenHandleCount(), handles);
  // The error goes straight to the caller and is not recorded on the object.
  EXPECT_TRUE(a_.LastError.empty());
}

// =====================================================================================
// BuildUser

struct UserArgs {
  // Two masks read side by side: a bit in details shows a row and the same bit in mandatory gives
  // it a star. For the person form 2 is the title, 4 the forename, 8 the gender, 16 the telephone,
  // 32 the fax, 64 the date of birth, 256 the e-mail and 512 the NI number. The surname needs no
  // bit.
  int16_t details = 0, mandatory = 0;
  Boolean is_update{};
  // Read and rewritten by the call: the text readOnly, in any case and with outer blanks, asks for
  // a locked e-mail address, and the variable comes back as " ReadOnly" or empty.
  Text read_only{};
  Text title{}, forename{}, surname{}, dob{}, gender{}, email{};
  Text tel_std{}, tel_no{}, tel_ext{}, fax_std{}, fax_no{}, fax_ext{};
  // Uses the bits of details, plus 128 for the surname. A bit locks its row, though an empty
  // surname or e-mail address stays open.
  int16_t read_only_mask = 0;
  Boolean override_{};
  int32_t email_type = 0;
  Text email_types{};
  int32_t tel_type = 0;
  Text tel_types{};
  int32_t fax_type = 0;
  Text fax_types{}, ni{};
  Boolean custom{};
  Text connection{}, salutation{}, honours{};
  // Three further masks for the two rows that have no bit in the main ones: 1024 is the salutation
  // and 2048 the honours. In turn they give the star, show the row and lock it.
  int16_t alt_mandatory = 0, alt_view = 0, alt_read_only = 0;
  Text Build(address& a) {
    // The fields themselves are handed over, so after Build a test can read what was written back
    // to read_only and salutation.
    Variant v = a.BuildUser(details, mandatory, is_update, read_only, title, forename, surname, dob, gender, email,
                            tel_std, tel_no, tel_ext, fax_std, fax_no, fax_ext, read_only_mask, override_, email_type,
                            email_types, tel_type, tel_types, fax_type, fax_types, ni, custom, connection, salutation,
                            honours, alt_mandatory, alt_view, alt_read_only);
    EXPECT_TRUE(v.IsText());
    return v.ToText();
  }
};

// Takes the marker's place in a locked row, so a locked field shows no star even when it is
// mandatory.
constexpr char kPadlock[] = "<img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\">";

// A standard row of the person form: marker, label, entry, flush row close.
std::string Row(const std::string& marker, const std::string& label, const std::string& entry,
                const std::string& end = "</tr>") {
  // Blanks in the marker count, since forms are compared byte for byte. A row with a select list
  // ends with two blanks before its closing tag, which is what the end argument is for.
  return "<tr>\r\n   <td class=\"Text\">" + marker + "   </td>\r\n   <td class=\"Text\">" + label +
         "&nbsp;&nbsp;   </td>\r\n   <td class=\"Text\">" + entry + "   </td>\r\n" + end + "\r\n";
}
// A text input with a size of its own, where Box always writes 40 and puts two blanks before
// value. The value must be passed encoded, and lock has to begin with a blank.
std::string Input(const std::string& cls, const std::string& id, int max_length, int size, const std::string& value,
                  const std::string& lock = "") {
  return "<input class=\"" + cls + "\" type=\"text\" id=\"" + id + "\" name=\"" + id +
         "\" maxlength=" + std::to_string(max_length) + " size=" + std::to_string(size) + " value=\"" + value + "\"" +
         lock + ">";
}
// The star is the default because the row carries it even when mandatory is 0.
std::string SurnameRow(const std::string& value, const std::string& marker = "*", const std::string& lock = "") {
  return Row(marker, "Surname:", Input("AnswerText", "Surname", 40, 40, value, lock));
}
// Callers spell the marker out because the forms differ: BuildUser puts three blanks before the
// star or the filler, BuildCompany none. The padlock stands without blanks in both.
std::string EmailRow(const std::string& marker, const std::string& value, const std::string& lock = "",
                     const std::string& label = "Email:") {
  return Row(marker, label, Input("AnswerText", "Email", 200, 40, value, lock));
}
// Posts a value without showing it, such as a type when there is no list to choose from. The blank
// before the line end is part of the text.
std::string Hidden(const std::string& id, const std::string& value) {
  return "<input type=\"hidden\" id=\"" + id + "\" name=\"" + id + "\" value=\"" + value + "\"> \r\n";
}

using BuildUser = PersonFormsTest;

TEST_F(BuildUser, NewPersonWithNothingChosen) {
  UserArgs args;
  // This is the least a person form contains: surname, e-mail and a hidden e-mail type of 0.
  // Building it leaves LastSql empty, so the object does not record the queries of a form.
  EXPECT_EQ(U8(args.Build(a_)), SurnameRow("") + EmailRow("   &nbsp;", "") + Hidden("EmailType", "0"));
  EXPECT_TRUE(a_.LastError.empty());
  EXPECT_TRUE(a_.LastSql.empty());
}

TEST_F(BuildUser, EveryFieldShownMandatoryAndFilled) {
  // An update shows the e-mail and telephone rows when these settings are 1. Without the two lines
  // those rows would be missing from the form below.
  Setting("globalEmailUpd", "1");
  Setting("globalTeleUpd", "1");
  Label("General", "Surname", "<b>Family name</b>:");
  // The values are picked for their encoding: double quotes, ampersands and angle brackets turn
  // into entities, and the apostrophe in O'Neill stays. The stored surname label keeps its bold
  // tags.
  UserArgs args{.details = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512,
                .mandatory = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512,
                .is_update = kTrue,
                .title = u"Dr",
                .forename = u"Anne \"Nan\"",
                .surname = u"O'Neill & Sons",
                .dob = u"01-Jan-1970",
                .gender = u"F",
                .email = u"nan@example.com",
                .tel_std = u"01632",
                .tel_no = u"960123",
                .tel_ext = u"<9>",
                .fax_no = u"960124",
                .email_type = 41,
                .email_types = u"41,42,43",
                .tel_type = 31,
                .tel_types = u"31,32",
                .fax_type = 0,
                .fax_types = u"34,35",
                .ni = u"QQ 12 34 56 A",
                .salutation = u"Dear Nan",
                .honours = u"PhD",
                .alt_mandatory = 1024,
                .alt_view = 1024 | 2048};
  // The rows have a fixed order that does not follow the bits: gender has bit 8 and comes after
  // the date of birth with bit 64. Salutation has its star from alt_mandatory 1024, and honours,
  // without 2048 there, has none. The fax offers the types 34 and 35, but with fax_type 0 no list
  // is built.
  EXPECT_EQ(U8(args.Build(a_)),
            Row("*", "Title:", Input("AnswerYesNo", "Title", 40, 4, "Dr")) +
                Row("*", "Forename(s):", Input("AnswerText", "Forename", 40, 40, "Anne &quot;Nan&quot;")) +
                Row("*", "<b>Family name</b>:", Input("AnswerText", "Surname", 40, 40, "O'Neill &amp; Sons")) +
                Row("*", "Salutation:", Input("AnswerText", "Salutation", 40, 40, "Dear Nan")) +
                Row("&nbsp;", "Honours:", Input("AnswerText", "Honours", 40, 40, "PhD")) +
                Row("*", "Date Of Birth:", Input("AnswerMoney", "DOB", 11, 11, "01-Jan-1970") + " (dd-mmm-yyyy)") +
                Row("*", "Gender:",
                    "<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"M\"> Male"
                    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" "
                    "name=\"Gender\" value=\"F\" checked> Female") +
                EmailRow("   *", "nan@example.com") +
                // Web-address types are left out of the e-mail types.
                Row("   *", "Email Type",
                    "<select class=\"AnswerText\" id=\"EmailType\" name=\"EmailType\">\r\n"
                    "\t<option value=\"41\" selected>Personal e-mail</option>\r\n"
                    "\t<option value=\"42\">Work e-mail</option>\r\n"
                    "</select>",
                    "  </tr>") +
                Row("*", "NI Number:", Input("AnswerText", "NINumber", 40, 40, "QQ 12 34 56 A")) +
                "<tr>\r\n"
                "   <td class=\"Text\">*   </td>\r\n"
                "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n" +
                kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Telephone", 18, "01632 960123") +
                Extension("TelephoneExt", "&lt;9&gt;") + kBlockEnd + "</tr>\r\n" +
                Row("         *", "Telephone Type",
                    "<select class=\"AnswerText\" id=\"TelephoneType\" name=\"TelephoneType\">\r\n"
                    "\t<option value=\"31\" selected>Home telephone</option>\r\n"
                    "\t<option value=\"32\">Mobile</option>\r\n"
                    "</select>",
                    "  </tr>") +
                "<tr>\r\n"
                "   <td class=\"Text\">*   </td>\r\n"
                "   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\r\n" +
                kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Fax", 18, "960124") + Extension("FaxExt", "") +
                kBlockEnd + "</tr>\r\n" +
                // No fax type chosen: the type as a hidden field.
                Hidden("FaxType", "0"));
  // A salutation that was given comes back unchanged. With no lock on the e-mail address,
  // read_only is empty.
  EXPECT_EQ(args.salutation, u"Dear Nan");
  EXPECT_EQ(args.read_only, u"");
}

// A new person gets both rows. An update needs the matching setting at 1 or the override at -1.
// With custom at -1 the details bits decide for a new person: 16 for the telephone and 256 for the
// e-mail. The flags are not tested alike: any non-zero is_update counts, while override_ and
// custom have to be exactly -1.
TEST_F(BuildUser, WhatAnUpdateMayChange) {
  struct Case {
    const char* name;
    Boolean is_update, override_, custom;
    int16_t details;
    // A nullptr means that no row is stored at all, which is a different case from a stored 0.
    const char* email_setting;      // globalEmailUpd, or nullptr
    const char* telephone_setting;  // globalTeleUpd, or nullptr
    bool email, telephone;
  } cases[] = {
      {"new person", kFalse, kFalse, kFalse, 16, nullptr, nullptr, true, true},
      {"update, no settings", kTrue, kFalse, kFalse, 16, nullptr, nullptr, false, false},
      {"any non-zero value is an update", Boolean(1), kFalse, kFalse, 16, nullptr, nullptr, false, false},
      {"update, both settings 1", kTrue, kFalse, kFalse, 16, "1", "1", true, true},
      {"update, settings other than 1", kTrue, kFalse, kFalse, 16, "2", "0", false, false},
      {"update, only the e-mail setting", kTrue, kFalse, kFalse, 16, "1", nullptr, true, false},
      {"update with the override", kTrue, kTrue, kFalse, 16, nullptr, nullptr, true, true},
      {"override 1 is not True", kTrue, Boolean(1), kFalse, 16, nullptr, nullptr, false, false},
      {"custom selection without the e-mail bit", kFalse, kFalse, kTrue, 16, nullptr, nullptr, false, true},
      {"custom selection with the e-mail bit", kFalse, kFalse, kTrue, 16 | 256, nullptr, nullptr, true, true},
      {"custom 1 is not True", kFalse, kFalse, Boolean(1), 16, nullptr, nullptr, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A database of its own keeps one case's settings out of the next. It takes the fixture's
    // place for the forms built here, so the lookup rows from SetUp are not available; the cases
    // ask for no type list and do not need them.
    TestDatabase db;
    db.Use();
    if (c.email_setting) {
      db.Exec(std::string("INSERT INTO web_config (global_config, setting) VALUES ('globalEmailUpd', '") +
              c.email_setting + "')");
    }
    if (c.telephone_setting) {
      db.Exec(std::string("INSERT INTO web_config (global_config, setting) VALUES ('globalTeleUpd', '") +
              c.telephone_setting + "')");
    }
    UserArgs args{.details = c.details, .is_update = c.is_update, .override_ = c.override_, .custom = c.custom};
    const std::string out = U8(args.Build(a_));
    EXPECT_EQ(out.find("id=\"Email\"") != std::string::npos, c.email) << out;
    // The type goes with its row: where the address or the number is hidden, its type field must
    // be missing too.
    EXPECT_EQ(out.find("id=\"EmailType\"") != std::string::npos, c.email) << out;
    EXPECT_EQ(out.find("id=\"Telephone\"") != std::string::npos, c.telephone) << out;
    EXPECT_EQ(out.find("id=\"TelephoneType\"") != std::string::npos, c.telephone) << out;
    // A search that may match at position 0 and nowhere else, so this tests that the form begins
    // with the surname row.
    EXPECT_EQ(out.rfind(SurnameRow(""), 0), 0u);
  }
}

// An e-mail address can be locked in two ways. The readOnly text adds the attribute and leaves the
// marker alone; bit 256 also puts the padlock in the marker's cell. The bits hold back while the
// field is empty, so that a missing value can still be entered.
TEST_F(BuildUser, LockedFieldsAndTheReadOnlyWriteBack) {
  struct Case {
    const char* name;
    int16_t read_only_mask;
    const char16_t* read_only;
    const char16_t* surname;
    const char16_t* email;
    std::string expected;
    // read_only ends up describing the e-mail field. Locking the surname does not touch it, and a
    // text that is not recognised, such as "read only" with a blank inside, is replaced by an
    // empty one.
    const char16_t* read_only_after;
  } cases[] = {
      {"surname locked", 128, u"", u"Smith", u"",
       SurnameRow("Smith", kPadlock, " readonly") + EmailRow("   &nbsp;", ""), u""},
      {"an empty surname stays open", 128, u"", u"", u"", SurnameRow("") + EmailRow("   &nbsp;", ""), u""},
      {"readOnly in any case with spaces", 0, u"  rEaDoNlY ", u"", u"a@b.com",
       SurnameRow("") + EmailRow("   &nbsp;", "a@b.com", " ReadOnly"), u" ReadOnly"},
      {"readOnly any other text", 0, u"read only", u"", u"a@b.com", SurnameRow("") + EmailRow("   &nbsp;", "a@b.com"),
       u""},
      {"e-mail locked", 256, u"", u"", u"a@b.com", SurnameRow("") + EmailRow(kPadlock, "a@b.com", " ReadOnly"),
       u" ReadOnly"},
      {"an empty e-mail stays open", 256, u"", u"", u"", SurnameRow("") + EmailRow("   &nbsp;", ""), u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With mandatory at 0 the surname still has its star, and the bit for its lock replaces it
    // with the padlock.
    UserArgs args{.read_only = c.read_only, .surname = c.surname, .email = c.email, .read_only_mask = c.read_only_mask};
    EXPECT_EQ(U8(args.Build(a_)), c.expected + Hidden("EmailType", "0"));
    EXPECT_EQ(args.read_only, c.read_only_after);
  }
}

TEST_F(BuildUser, RowsLockedByTheirBitsAndTheirTestValues) {
  // Title, forename, date of birth, NI number and gender locked; salutation and honours
  // locked by their alternate bits because the forename is not empty, whatever their
  // own values.
  UserArgs args{.details = 2 | 4 | 8 | 64 | 512,
                .title = u"Mr",
                .forename = u"Al",
                .dob = u"2-Feb-1990",
                .gender = u"M",
                .read_only_mask = 2 | 4 | 8 | 64 | 512,
                .ni = u"NI",
                .custom = kTrue,
                .salutation = u"",
                .alt_view = 1024 | 2048,
                .alt_read_only = 1024 | 2048};
  // These rows use the attribute in lower case, while the e-mail row has " ReadOnly"; the exact
  // comparison keeps the two apart.
  const std::string lock = " readonly";
  // No salutation was given, so one is computed: title Mr and an empty surname give just Mr.
  // Custom selection without the bits 16, 32 and 256 leaves out telephone, fax and e-mail, so the
  // form ends with the NI number. A locked gender is a word and a hidden input instead of two
  // radio buttons, so its value is still posted.
  EXPECT_EQ(
      U8(args.Build(a_)),
      Row(kPadlock, "Title:", Input("AnswerYesNo", "Title", 40, 4, "Mr", lock)) +
          Row(kPadlock, "Forename(s):", Input("AnswerText", "Forename", 40, 40, "Al", lock)) + SurnameRow("") +
          Row(kPadlock, "Salutation:", Input("AnswerText", "Salutation", 40, 40, "Mr", lock)) +
          Row(kPadlock, "Honours:", Input("AnswerText", "Honours", 40, 40, "", lock)) +
          Row(kPadlock, "Date Of Birth:", Input("AnswerMoney", "DOB", 11, 11, "2-Feb-1990", lock) + " (dd-mmm-yyyy)") +
          Row(kPadlock, "Gender:",
              "Male<input class=\"AnswerCheckbox\" type=\"hidden\" id=\"Gender\" name=\"Gender\" value=\"M\">") +
          Row(kPadlock, "NI Number:", Input("AnswerText", "NINumber", 40, 40, "NI", lock)));

  // Without a forename the alternate rows stay open; a locked gender other than M or F
  // shows nothing, F its label and hidden input.
  for (const auto& [gender, entry] : {std::pair<const char16_t*, std::string>{u"f", ""},
                                      {u"F",
                                       "Female<input class=\"AnswerCheckbox\" type=\"hidden\" id=\"Gender\" "
                                       "name=\"Gender\" value=\"F\">"}}) {
    // The same alternate read-only bits as above, but with no forename, so neither row is locked
    // although both have values. Honours gets its star from 2048 in alt_mandatory, and salutation
    // keeps the filler.
    UserArgs other{.details = 8,
                   .gender = gender,
                   .read_only_mask = 8,
                   .custom = kTrue,
                   .salutation = u"S",
                   .honours = u"H",
                   .alt_mandatory = 2048,
                   .alt_view = 1024 | 2048,
                   .alt_read_only = 1024 | 2048};
    // The gender is compared with its case: a small f is neither M nor F, so its cell is empty and
    // no value is posted, while the row and its padlock remain.
    EXPECT_EQ(U8(other.Build(a_)),
              SurnameRow("") + Row("&nbsp;", "Salutation:", Input("AnswerText", "Salutation", 40, 40, "S")) +
                  Row("*", "Honours:", Input("AnswerText", "Honours", 40, 40, "H")) + Row(kPadlock, "Gender:", entry));
  }
}

TEST_F(BuildUser, SalutationComputedWithItsQuotesDoubled) {
  // A stored template takes the place of the built-in form. Mary-jo gives the initials M-J, each
  // part of the hyphenated name in upper case, and with title and surname the text becomes Ms M-J
  // O''Hara.
  db_.Exec(
      "INSERT INTO app_profile (section, entry, value) VALUES ('LabelName', 'Salutation', '<Title> <Initials> "
      "<Surname>')");
  UserArgs args{.title = u"Ms", .forename = u"mary-jo", .surname = u"O'Hara", .custom = kTrue, .alt_view = 1024};
  EXPECT_EQ(
      U8(args.Build(a_)),
      SurnameRow("O'Hara") + Row("&nbsp;", "Salutation:", Input("AnswerText", "Salutation", 40, 40, "Ms M-J O''Hara")));
  // The caller gets the same text as the box, with the doubled apostrophe.
  EXPECT_EQ(args.salutation, u"Ms M-J O''Hara");

  // A salutation given is shown as it is (encoded), and not computed.
  UserArgs given{.surname = u"O'Hara", .custom = kTrue, .salutation = u"Dear \"Jo\"", .alt_view = 1024};
  // Encoding is done for the box alone: the caller's variable keeps its plain double quotes.
  EXPECT_NE(U8(given.Build(a_)).find("value=\"Dear &quot;Jo&quot;\">"), std::string::npos);
  EXPECT_EQ(given.salutation, u"Dear \"Jo\"");
  // The row not shown: nothing computed.
  UserArgs hidden{.surname = u"O'Hara", .custom = kTrue};
  hidden.Build(a_);
  EXPECT_EQ(hidden.salutation, u"");
}

TEST_F(BuildUser, TelephoneRowsInBothLayouts) {
  // The code starts with a blank and the number is empty, which tells the layouts apart. One box
  // joins and trims them to 01632, while two boxes show " 01632" untouched next to an empty
  // number. Bit 32 in read_only_mask locks the fax.
  UserArgs args{.details = 16 | 32,
                .tel_std = u" 01632",
                .tel_no = u"",
                .tel_ext = u"1",
                .fax_std = u"0113",
                .fax_no = u"496",
                .read_only_mask = 32,
                .tel_type = 31,
                .fax_type = 34,
                .fax_types = u"34,35",
                .custom = kTrue};
  // The type list stays open although the fax is locked: the attribute goes to the number and
  // extension boxes. Its row also has a star with mandatory at 0.
  const std::string fax_list =
      "<select class=\"AnswerText\" id=\"FaxType\" name=\"FaxType\">\r\n"
      "\t<option value=\"34\" selected>Fax</option>\r\n"
      "\t<option value=\"35\">Work fax</option>\r\n"
      "</select>";
  // One box: the code alone, trimmed, when there is no number; the fax locked.
  EXPECT_EQ(U8(args.Build(a_)), SurnameRow("") +
                                    "<tr>\r\n"
                                    "   <td class=\"Text\">&nbsp;   </td>\r\n"
                                    "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n" +
                                    kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Telephone", 18, "01632") +
                                    Extension("TelephoneExt", "1") + kBlockEnd + "</tr>\r\n" +
                                    Hidden("TelephoneType", "31") + "<tr>\r\n   <td class=\"Text\">" + kPadlock +
                                    "   </td>\r\n"
                                    "   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\r\n" +
                                    kSingleBoxCellOpen +
                                    Box("left", "AnswerDateTime", "Fax", 18, "0113 496", " readonly") +
                                    Extension("FaxExt", "", " readonly") + kBlockEnd + "</tr>\r\n" +
                                    Row("         *", "Fax Type", fax_list, "  </tr>"));
  // Two boxes with the setting; the label key stays "Telephone".
  Setting("globalTelNoDisp", "1");
  // The fax has no stored label here, so in the second form it shows the built-in two-box wording
  // next to the stored Phone: of the telephone.
  Label("General", "Telephone", "Phone:");
  // Every box of the locked fax carries the attribute, the code box and the empty extension
  // included. The telephone has type 31 and no list, so that type stays hidden in both layouts.
  EXPECT_EQ(U8(args.Build(a_)),
            SurnameRow("") +
                "<tr>\r\n"
                "   <td class=\"Text\">&nbsp;   </td>\r\n"
                "   <td class=\"Text\">Phone:&nbsp;&nbsp;   </td>\r\n" +
                kSingleBoxCellOpen + Box("left", "AnswerYesNo", "TelephoneStd", 10, " 01632") +
                Box("left", "AnswerDateTime", "Telephone", 18, "") + Extension("TelephoneExt", "1") + kBlockEnd +
                "</tr>\r\n" + Hidden("TelephoneType", "31") + "<tr>\r\n   <td class=\"Text\">" + kPadlock +
                "   </td>\r\n"
                "   <td class=\"Text\">Fax STD/Number:&nbsp;&nbsp;   </td>\r\n" +
                kSingleBoxCellOpen + Box("left", "AnswerYesNo", "FaxStd", 10, "0113", " readonly") +
                Box("left", "AnswerDateTime", "Fax", 18, "496", " readonly") + Extension("FaxExt", "", " readonly") +
                kBlockEnd + "</tr>\r\n" + Row("         *", "Fax Type", fax_list, "  </tr>"));
}

TEST_F(BuildUser, DictionariesSpareEveryLabelAndSettingVisit) {
  // The settings go in as texts, and 1 works as it does from the database: it opens the e-mail and
  // telephone rows for this update.
  Dictionaries({{u"globalEmailUpd", u"1"}, {u"globalTeleUpd", u"1"}, {u"globalTelNoDisp", u"0"}},
               {u"Title", u"Forename", u"Surname", u"Salutation", u"Honours", u"DOB", u"DOBMask", u"Gender",
                u"GenderMale", u"GenderFemale", u"Email", u"EmailType", u"NiNumber", u"Telephone", u"Extension",
                u"TelephoneType", u"Fax", u"FaxType"},
               {{u"31", u"L31"}, {u"32", u"L32"}, {u"34", u"L34"}, {u"41", u"L41"}});
  // Each type in the three lists has a Lookup label, so option texts such as L32 need no query.
  // Which types to offer is still asked of the database, once per list.
  UserArgs args{.details = 2 | 4 | 8 | 16 | 32 | 64 | 512,
                .is_update = kTrue,
                .email_type = 41,
                .email_types = u"41",
                .tel_type = 31,
                .tel_types = u"31,32",
                .fax_type = 34,
                .fax_types = u"34",
                .salutation = u"Dear Sir",
                .alt_view = 1024 | 2048};
  const int64_t opens = db::ThreadStatementCount();
  const std::string out = U8(args.Build(a_));
  EXPECT_EQ(db::ThreadStatementCount(), opens + 3);  // the three type lists, nothing else
  // Each piece includes some of the text around the label, so a label that landed in the wrong
  // place would not be found.
  for (const char* label : {"[Title]&nbsp;&nbsp;", "[Salutation]&nbsp;&nbsp;", "> [DOBMask]", "> [GenderMale]&nbsp;",
                            "> [GenderFemale]   </td>", "[EmailType]&nbsp;&nbsp;", "&nbsp;[Extension]&nbsp;",
                            "[FaxType]&nbsp;&nbsp;", ">L32</option>"}) {
    EXPECT_NE(out.find(label), std::string::npos) << label;
  }
}

TEST_F(BuildUser, FailuresEndTheCallWithNothingReturned) {
  // The word cannot be read as a number. The setting is needed once the telephone row is reached,
  // and it is read for an update even when custom selection is on.
  Setting("globalTeleUpd", "often");
  UserArgs args{.details = 16,
                .is_update = kTrue,
                .read_only = u"READONLY",
                .title = u"Mr",
                .surname = u"Smith",
                .custom = kTrue,
                .alt_view = 1024};
  // Declared outside the call so that it can be checked afterwards: the exception comes before the
  // assignment, and the Variant stays empty.
  Variant result;
  const Error e = ExpectError([&] {
    result = a_.BuildUser(args.details, args.mandatory, args.is_update, args.read_only, args.title, args.forename,
                          args.surname, args.dob, args.gender, args.email, args.tel_std, args.tel_no, args.tel_ext,
                          args.fax_std, args.fax_no, args.fax_ext, args.read_only_mask, args.override_, args.email_type,
                          args.email_types, args.tel_type, args.tel_types, args.fax_type, args.fax_types, args.ni,
                          args.custom, args.connection, args.salutation, args.honours, args.alt_mandatory,
                          args.alt_view, args.alt_read_only);
  });
  EXPECT_EQ(e.number(), errors::kTypeMismatch);
  EXPECT_TRUE(result.IsEmpty());
  // What was written back before the failure stays written.
  EXPECT_EQ(args.read_only, u" ReadOnly");
  EXPECT_EQ(args.salutation, u"Mr Smith");
  EXPECT_TRUE(a_.LastError.empty());
}

// =====================================================================================
// BuildCompany

struct CompanyArgs {
  // The company form has its own bits. 16 shows the telephone and 512 next to it drops the
  // extension; 32 shows the fax and 8 does the same for its extension. In the other two masks 128
  // belongs to the name and 256 to the e-mail address.
  int16_t details = 0, mandatory = 0;
  Boolean is_update{};
  Text read_only{}, name{}, email{};
  Text tel_std{}, tel_no{}, tel_ext{}, fax_std{}, fax_no{}, fax_ext{};
  // Two bits go their own way here: 4 locks the status, and 1024 opens the head count, which is
  // locked without it.
  int16_t read_only_mask = 0;
  Boolean override_{};
  int32_t email_type = 0;
  Text email_types{};
  int32_t tel_type = 0;
  Text tel_types{};
  int32_t fax_type = 0;
  Text fax_types{};
  Boolean custom{};
  Text parent{};
  int32_t parent_ref = 0;
  // A type comes in three parts: the stored text, the references on offer and the chosen
  // reference. The list leads to a select with the reference marked; without one the stored text
  // is shown read-only. The status has the same three parts.
  Text org_type{}, org_types{};
  int32_t org_type_ref = 0;
  Text status{}, statuses{};
  int32_t status_ref = 0;
  Text connection{};
  // The parent row appears for a show_parent of exactly 1; a 2 leaves it out.
  int32_t show_parent = 0, head_count = 0;
  Text Build(address& a) {
    Variant v = a.BuildCompany(details, mandatory, is_update, read_only, name, email, tel_std, tel_no, tel_ext, fax_std,
                               fax_no, fax_ext, read_only_mask, override_, email_type, email_types, tel_type, tel_types,
                               fax_type, fax_types, custom, parent, parent_ref, org_type, org_types, org_type_ref,
                               status, statuses, status_ref, connection, show_parent, head_count);
    EXPECT_TRUE(v.IsText());
    return v.ToText();
  }
};

// Like the surname of the person form, the name is shown without a bit in details and has its star
// even when mandatory is 0.
std::string NameRow(const std::string& marker, const std::string& value, const std::string& lock = "") {
  return Row(marker, "Company/Organisation Name:", Input("AnswerText", "CompanyName", 40, 40, value, lock));
}
// This input is part of every company form tested here, whether or not the parent row is shown,
// and it holds 0 when no parent was given.
std::string ParentRef(const std::string& value) {
  return "   <input type=\"hidden\" id=\"parentref\" name=\"parentref\" value=\"" + value + "\">\r\n";
}
// A row of the second cell style: every piece on a line of its own.
std::string StackedRow(const std::string& marker, const std::string& label, const std::string& entry) {
  // Marker and label get their line ends here, but the entry has to bring its own: the plain
  // inputs end with one, while a select list runs straight into the closing of its cell.
  return "<tr>\r\n    <td class=\"Text\">\r\n" + marker + "\r\n    </td>\r\n    <td class=\"Text\">\r\n" + label +
         "&nbsp;&nbsp;\r\n    </td>\r\n    <td class=\"Text\">\r\n" + entry + "    </td>\r\n</tr>\r\n";
}
// In this style the padlock is indented by eight blanks, while the star stands at the start of its
// line. It is a std::string because two character arrays cannot be joined with a plus.
const std::string kStackedPadlock = std::string("        ") + kPadlock;

using BuildCompany = PersonFormsTest;

TEST_F(BuildCompany, NewOrganisationWithNothingChosen) {
  CompanyArgs args;
  // Differs from the empty person form in the name row, the e-mail marker without leading blanks
  // and the parent reference at the end.
  EXPECT_EQ(U8(args.Build(a_)), NameRow("*", "") + EmailRow("&nbsp;", "") + Hidden("EmailType", "0") + ParentRef("0"));
}

TEST_F(BuildCompany, EveryRowShown) {
  // The matching e-mail setting is not stored, so for this update the e-mail row depends on the
  // override.
  Setting("globalTeleUpd", "1");
  // The name's label is looked up in the area Update, not in General like the other labels stored
  // in these tests.
  Label("Update", "CompanyNameLabel", "Name of the <i>organisation</i>:");
  CompanyArgs args{.details = 2 | 16 | 32 | 64 | 256 | 512 | 2048 | 4096,
                   .mandatory = 2 | 4 | 16 | 64 | 128,
                   .is_update = kTrue,
                   .name = u"Smith & \"Sons\"",
                   .tel_std = u"020",
                   .tel_no = u"7946",
                   .tel_ext = u"not shown",
                   .fax_no = u"7947",
                   .fax_ext = u"9",
                   .read_only_mask = 1024,
                   .override_ = kTrue,
                   .email_type = 43,
                   .email_types = u"41,43",
                   .tel_type = 31,
                   .tel_types = u"31",
                   .fax_type = 35,
                   .parent = u"Smith <Holdings>",
                   .parent_ref = 12,
                   .org_type = u"Private",
                   .org_types = u"51,52",
                   .org_type_ref = 52,
                   .statuses = u"61,62",
                   .status_ref = 61,
                   .show_parent = 1,
                   .head_count = 85};
  // Fax type 35 comes without a list and is posted hidden, while the telephone's list of one entry
  // still becomes a select. The e-mail row has no star because 256 is missing from mandatory, but
  // its type row has one regardless.
  EXPECT_EQ(
      U8(args.Build(a_)),
      Row("*", "Name of the <i>organisation</i>:",
          Input("AnswerText", "CompanyName", 40, 40, "Smith &amp; &quot;Sons&quot;")) +
          EmailRow("&nbsp;", "") +
          // No code filter here: web addresses are offered too.
          Row("         *", "Email Type",
              "<select class=\"AnswerText\" id=\"EmailType\" name=\"EmailType\">\r\n"
              "\t<option value=\"41\">Personal e-mail</option>\r\n"
              "\t<option value=\"43\" selected>Web site</option>\r\n"
              "</select>",
              "  </tr>") +
          // Bit 512: the telephone without its extension.
          "<tr>\r\n"
          "   <td class=\"Text\">*   </td>\r\n"
          "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n" +
          kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Telephone", 18, "020 7946") + kBlockEnd + "</tr>\r\n" +
          Row("         *", "Telephone Type",
              "<select class=\"AnswerText\" id=\"TelephoneType\" name=\"TelephoneType\">\r\n"
              "\t<option value=\"31\" selected>Home telephone</option>\r\n"
              "</select>",
              "  </tr>") +
          "<tr>\r\n"
          "   <td class=\"Text\">&nbsp;   </td>\r\n"
          "   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\r\n" +
          kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Fax", 18, "7947") + Extension("FaxExt", "9") + kBlockEnd +
          "</tr>\r\n" + Hidden("FaxType", "35") +
          // The parent, always read-only.
          "<tr>\r\n"
          "   <td class=\"Text\">\r\n"
          "   " +
          kPadlock +
          "\r\n"
          "   </td>\r\n"
          "   <td class=\"Text\">\r\n"
          "Parent&nbsp;&nbsp;\r\n"
          "   </td>\r\n"
          "   <td class=\"Text\">\r\n"
          "   <input type=\"text\" readonly class=\"AnswerText\" id=parent name=parent value=\"Smith "
          "&lt;Holdings&gt;\">\r\n"
          "   </td>\r\n"
          "  </tr>\r\n" +
          ParentRef("12") +
          StackedRow("*", "Type",
                     "<select class=\"AnswerText\" id=\"OrgType\" name=\"OrgType\">\r\n"
                     "\t<option value=\"51\">Private & limited</option>\r\n"
                     "\t<option value=\"52\" selected>Public</option>\r\n"
                     "</select>") +
          StackedRow("*", "Status",
                     "<select class=\"AnswerText\" id=\"OrgStatus\" name=\"OrgStatus\">\r\n"
                     "\t<option value=\"61\" selected>Active</option>\r\n"
                     "\t<option value=\"62\">Dormant</option>\r\n"
                     "</select>") +
          // Bit 1024 of the read-only mask opens the head count.
          StackedRow("*", "Head Count",
                     "<input type=\"text\" class=\"AnswerText\" id=oHeadCount  name=oHeadCount value=\"85\">\r\n"));
  // Nothing locked the e-mail address, so the write-back is empty; the fixed lock on the parent
  // row does not count.
  EXPECT_EQ(args.read_only, u"");
}

// In this form a lock gives way when the field is both mandatory and empty, where it would make
// the required value impossible to enter. An optional field is locked even when empty. BuildUser
// differs: there an empty surname or address stays open with mandatory at 0.
TEST_F(BuildCompany, LockRuleOfThisForm) {
  struct Case {
    const char* name;
    int16_t mandatory, read_only_mask;
    const char16_t* company;
    const char16_t* email;
    std::string expected;
    const char16_t* read_only_after;
  } cases[] = {
      {"optional name locked though empty", 0, 128, u"", u"",
       NameRow(kPadlock, "", " readonly") + EmailRow("&nbsp;", ""), u""},
      {"mandatory empty name stays open", 128, 128, u"", u"", NameRow("*", "") + EmailRow("&nbsp;", ""), u""},
      {"mandatory name with a value locked", 128, 128, u"Ltd", u"",
       NameRow(kPadlock, "Ltd", " readonly") + EmailRow("&nbsp;", ""), u""},
      {"mandatory e-mail without an address stays open", 256, 256, u"Ltd", u"", NameRow("*", "Ltd") + EmailRow("*", ""),
       u""},
      {"mandatory e-mail with an address locked", 256, 256, u"Ltd", u"a@b.com",
       NameRow("*", "Ltd") + EmailRow(kPadlock, "a@b.com", " ReadOnly"), u" ReadOnly"},
      {"optional e-mail locked though empty", 0, 256, u"", u"", NameRow("*", "") + EmailRow(kPadlock, "", " ReadOnly"),
       u" ReadOnly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompanyArgs args{.mandatory = c.mandatory, .name = c.company, .email = c.email, .read_only_mask = c.read_only_mask};
    // With show_parent at 0 and no types given, each case ends in the same two hidden inputs, so
    // the expected texts can stop after the e-mail row.
    EXPECT_EQ(U8(args.Build(a_)), c.expected + Hidden("EmailType", "0") + ParentRef("0"));
    EXPECT_EQ(args.read_only, c.read_only_after);
  }
}

TEST_F(BuildCompany, LockedTypeStatusAndHeadCount) {
  // No type list: the stored type read-only, carrying the current readOnly text; the
  // status locked by its read-only bit 4; the head count locked by default. The parent
  // row wants showParent exactly 1.
  CompanyArgs args{.details = 2 | 16 | 64 | 2048 | 4096,
                   .mandatory = 2 | 4 | 64,
                   .read_only = u"readonly",
                   .tel_no = u"1",
                   .read_only_mask = 4,
                   .custom = kTrue,
                   .parent = u"P",
                   .parent_ref = 3,
                   .org_type = u"A \"type\"",
                   .status = u"<Active>",
                   .statuses = u"61",
                   .status_ref = 61,
                   .show_parent = 2,
                   .head_count = -5};
  // The text readonly is brought into its standard form before the type row is written, so that
  // input carries both readonly and ReadOnly. The status is locked by its bit and has the first
  // alone, and it shows its stored text although a list was given. A head count of -5 is shown as
  // it is.
  EXPECT_EQ(U8(args.Build(a_)),
            NameRow("*", "") +
                "<tr>\r\n"
                "   <td class=\"Text\">&nbsp;   </td>\r\n"
                "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n" +
                kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Telephone", 18, "1") +
                Extension("TelephoneExt", "") + kBlockEnd + "</tr>\r\n" + Hidden("TelephoneType", "0") +
                ParentRef("3") +
                StackedRow(kStackedPadlock, "Type",
                           "<input type=\"text\" class=\"AnswerText\" readonly id=otype name=otype ReadOnly "
                           "value=\"A &quot;type&quot;\">\r\n") +
                StackedRow(kStackedPadlock, "Status",
                           "<input type=\"text\" class=\"AnswerText\" readonly id=osts name=osts "
                           "value=\"&lt;Active&gt;\">\r\n") +
                StackedRow(kStackedPadlock, "Head Count",
                           "<input type=\"text\" class=\"AnswerText\" id=oHeadCount  readonly name=oHeadCount "
                           "value=\"-5\">\r\n"));
  // The write-back takes place even though custom selection without bit 256 leaves out the e-mail
  // row.
  EXPECT_EQ(args.read_only, u" ReadOnly");
}

TEST_F(BuildCompany, FaxWithoutItsExtensionInTwoBoxes) {
  // A setting of 2 gives two boxes just as 1 does in the other tests.
  Setting("globalTelNoDisp", "2");
  // The extension 3 is passed in but must not appear: bit 8 next to 32 shows the fax without it.
  CompanyArgs args{.details = 8 | 32, .fax_std = u"01", .fax_no = u"2", .fax_ext = u"3", .custom = kTrue};
  EXPECT_EQ(U8(args.Build(a_)), NameRow("*", "") +
                                    "<tr>\r\n"
                                    "   <td class=\"Text\">&nbsp;   </td>\r\n"
                                    "   <td class=\"Text\">Fax STD/Number:&nbsp;&nbsp;   </td>\r\n" +
                                    kSingleBoxCellOpen + Box("left", "AnswerYesNo", "FaxStd", 10, "01") +
                                    Box("left", "AnswerDateTime", "Fax", 18, "2") + kBlockEnd + "</tr>\r\n" +
                                    Hidden("FaxType", "0") + ParentRef("0"));
}

// =====================================================================================
// BuildGrabDetails

struct GrabArgs {
  // details picks the fields and empty narrows them: with the same bit in both, a field is shown
  // when its value is missing. Some bits differ from BuildUser: here 128 is the e-mail address,
  // 256 the surname and 2048 the NI number.
  int16_t details = 0, empty = 0;
  Text title{}, forename{}, surname{}, dob{}, gender{}, email{};
  Text tel_std{}, tel_no{}, tel_ext{}, fax_std{}, fax_no{}, fax_ext{}, ni{};
  int32_t email_type = 0;
  Text email_types{};
  int32_t tel_type = 0;
  Text tel_types{};
  int32_t fax_type = 0;
  Text fax_types{}, connection{}, salutation{}, honours{};
  // The same pair of masks for the last two fields, with numbers of their own: 2 is the salutation
  // and 4 the honours.
  int16_t details1 = 0, empty1 = 0;
  // Returns the Variant itself, unlike the other Build helpers, because an empty result is a
  // proper answer of this method and would be lost in a text.
  Variant Build(address& a) {
    return a.BuildGrabDetails(details, empty, title, forename, surname, dob, gender, email, tel_std, tel_no, tel_ext,
                              fax_std, fax_no, fax_ext, ni, email_type, email_types, tel_type, tel_types, fax_type,
                              fax_types, connection, salutation, honours, details1, empty1);
  }
};

// The marker of this form, with its nine leading blanks. It is there without any mandatory mask;
// the e-mail type list is the exception, with three blanks before its star.
constexpr char kGrabMarker[] = "         *";

using BuildGrabDetails = PersonFormsTest;

TEST_F(BuildGrabDetails, NothingShownGivesTheEmptyValue) {
  GrabArgs args;
  EXPECT_TRUE(args.Build(a_).IsEmpty());
  // Title and date are wanted only if missing, and both are known, so no row is left. The result
  // is then the empty value and not an empty text.
  GrabArgs known{.details = 2 | 64, .empty = 2 | 64, .title = u"Mr", .dob = u"1-Jan-1990"};
  EXPECT_TRUE(known.Build(a_).IsEmpty());
}

TEST_F(BuildGrabDetails, EveryFieldShownEvenWhenKnown) {
  Label("General", "DOBMask", "(day-month-year)");
  // With both empty masks at 0, known values do not hide their rows. This holds for the fax number
  // FALSE too, which is shown here like any other text.
  GrabArgs args{.details = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 2048,
                .title = u"Dr",
                .forename = u"Jo",
                .surname = u"Bloggs & Co",
                .dob = u"1-Jan-1990",
                .gender = u"M",
                .email = u"jo@example.com",
                .tel_std = u"01632",
                .tel_no = u"1",
                .tel_ext = u"2",
                .fax_no = u"FALSE",
                .ni = u"AB<1>",
                .email_type = 42,
                .email_types = u"41,42,43",
                .tel_type = 0,
                .tel_types = u"31",
                .fax_type = 34,
                .fax_types = u"34",
                .salutation = u"Dear Jo",
                .honours = u"MA",
                .details1 = 2 | 4};
  // Close to the person form but not equal to it: the date takes 10 characters instead of 11, the
  // NI number 10 instead of 40, and the salutation's id begins with a small letter. The web
  // address 43 is left out of the e-mail types here too. The telephone has a list but type 0, so
  // its type is hidden.
  EXPECT_EQ(
      U8(args.Build(a_).ToText()),
      Row(kGrabMarker, "Title:", Input("AnswerYesNo", "Title", 40, 4, "Dr")) +
          Row(kGrabMarker, "Forename(s):", Input("AnswerText", "Forename", 40, 40, "Jo")) +
          Row(kGrabMarker, "Surname:", Input("AnswerText", "Surname", 40, 40, "Bloggs &amp; Co")) +
          Row(kGrabMarker, "Salutation:", Input("AnswerText", "salutation", 40, 40, "Dear Jo")) +
          Row(kGrabMarker, "Honours:", Input("AnswerText", "Honours", 40, 40, "MA")) +
          Row(kGrabMarker, "Date Of Birth:", Input("AnswerMoney", "DOB", 10, 10, "1-Jan-1990") + " (day-month-year)") +
          Row(kGrabMarker, "Gender:",
              "<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"M\" checked> "
              "Male&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" "
              "name=\"Gender\" value=\"F\"> Female") +
          Row(kGrabMarker, "Email:", Input("AnswerText", "Email", 200, 40, "jo@example.com")) +
          Row("   *", "Email Type",
              "<select class=\"AnswerText\" id=\"EmailType\" name=\"EmailType\">\r\n"
              "\t<option value=\"41\">Personal e-mail</option>\r\n"
              "\t<option value=\"42\" selected>Work e-mail</option>\r\n"
              "</select>",
              "  </tr>") +
          Row(kGrabMarker, "NI Number:", Input("AnswerText", "NINumber", 10, 10, "AB&lt;1&gt;")) +
          "<tr>\r\n"
          "   <td class=\"Text\">         *   </td>\r\n"
          "   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\r\n" +
          kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Telephone", 18, "01632 1") +
          Extension("TelephoneExt", "2") + kBlockEnd + "</tr>\r\n" + Hidden("TelephoneType", "0") +
          "<tr>\r\n"
          "   <td class=\"Text\">         *   </td>\r\n"
          "   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\r\n" +
          kSingleBoxCellOpen + Box("left", "AnswerDateTime", "Fax", 18, "FALSE") + Extension("FaxExt", "") + kBlockEnd +
          "</tr>\r\n" +
          Row("         *", "Fax Type",
              "<select class=\"AnswerText\" id=\"FaxType\" name=\"FaxType\">\r\n"
              "\t<option value=\"34\" selected>Fax</option>\r\n"
              "</select>",
              "  </tr>"));
}

// A value is missing when it is empty or reads false in any case. The fax number is stricter:
// FALSE in capitals is missing, but False counts as a number. A bit in the empty mask alone shows
// nothing.
TEST_F(BuildGrabDetails, OnlyWhenMissing) {
  struct Case {
    const char* name;
    int16_t details, empty, details1, empty1;
    const char16_t* value;  // the tested value of the field
    bool shown;
  } cases[] = {
      {"date known", 64, 64, 0, 0, u"1-Jan-1990", false},
      {"date empty", 64, 64, 0, 0, u"", true},
      {"date false in any case", 64, 64, 0, 0, u"fAlSe", true},
      {"date known, shown regardless", 64, 0, 0, 0, u"1-Jan-1990", true},
      {"only-when-missing without the view bit", 0, 64, 0, 0, u"", false},
      {"fax False is a number", 32, 32, 0, 0, u"False", false},
      {"fax FALSE is missing", 32, 32, 0, 0, u"FALSE", true},
      {"salutation empty", 0, 0, 2, 2, u"", true},
      {"salutation known", 0, 0, 2, 2, u"Sir", false},
      {"honours false", 0, 0, 4, 4, u"FALSE", true},
      {"surname by bit 256", 256, 256, 0, 0, u"false", true},
      {"NI number by bit 2048", 2048, 2048, 0, 0, u"AB", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrabArgs args{.details = c.details, .empty = c.empty, .details1 = c.details1, .empty1 = c.empty1};
    // One value goes into all six fields. That is harmless, because a field without its bit in
    // details or details1 cannot appear, so each case still tests a single field.
    args.dob = args.fax_no = args.salutation = args.honours = args.surname = args.ni = c.value;
    const Variant out = args.Build(a_);
    EXPECT_EQ(!out.IsEmpty(), c.shown) << U8(out.ToText());
  }
  // A missing date shows an empty box with the mask.
  GrabArgs date{.details = 64, .empty = 64, .dob = u"FALSE"};
  // FALSE counts as missing when the form decides on the row, but it is written into the box as it
  // was given.
  EXPECT_EQ(U8(date.Build(a_).ToText()),
            Row(kGrabMarker, "Date Of Birth:", Input("AnswerMoney", "DOB", 10, 10, "FALSE") + " (dd-mmm-yyyy)"));
  // A missing e-mail address without types: the hidden type.
  GrabArgs email{.details = 128, .empty = 128};
  EXPECT_EQ(U8(email.Build(a_).ToText()),
            Row(kGrabMarker, "Email:", Input("AnswerText", "Email", 200, 40, "")) + Hidden("EmailType", "0"));
}

TEST_F(BuildGrabDetails, LabelsFromTheDictionaries) {
  Dictionaries({{u"globalTelNoDisp", u"1"}}, {u"Telephone", u"Extension", u"TelephoneType", u"Fax"},
               {{u"31", u"Home"}});
  // The telephone has a type and a list, the fax neither, so one list is read for the whole form
  // and the fax type goes out hidden.
  GrabArgs args{.details = 16 | 32, .tel_type = 31, .tel_types = u"31"};
  const int64_t opens = db::ThreadStatementCount();
  const std::string out = U8(args.Build(a_).ToText());
  EXPECT_EQ(db::ThreadStatementCount(), opens + 1);  // the type list
  EXPECT_NE(out.find("<td class=\"Text\">[Telephone]&nbsp;&nbsp;   </td>\r\n"), std::string::npos);
  // The code boxes show that the layout setting was taken from the dictionary, and it applies to
  // telephone and fax alike.
  EXPECT_NE(out.find(Box("left", "AnswerYesNo", "TelephoneStd", 10, "")), std::string::npos);
  EXPECT_NE(out.find("[TelephoneType]&nbsp;&nbsp;   </td>"), std::string::npos);
  EXPECT_NE(out.find("<td class=\"Text\">[Fax]&nbsp;&nbsp;   </td>\r\n"), std::string::npos);
  EXPECT_NE(out.find(Box("left", "AnswerYesNo", "FaxStd", 10, "")), std::string::npos);
  EXPECT_NE(out.find(">Home</option>"), std::string::npos);
}

// =====================================================================================
// Through the host, as pages call them.

TEST_F(PersonFormsTest, PagesCallTheFormsByNameAndSeeTheWriteBacks) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef object = r.Create("quillon.address");

  // BuildUser: the four required, then the salutation row on by its alternate mask.
  host::Arguments user{Variant(static_cast<int16_t>(0)), Variant(static_cast<int16_t>(0)), Variant(kFalse),
                       Variant(u" READONLY")};
  // These three take the positions 4 to 6, right after the required arguments.
  for (const char16_t* v : {u"Mr", u"Al", u"Smith"}) user.emplace_back(v);
  // Fills the positions up to 26 with empty Variants. The salutation then lands at 27, the honours
  // at 28, the alternate mandatory mask at 29 and the alternate view mask with its 1024 at 30.
  user.resize(27);         // the rest up to connectionString omitted as empty
  user.emplace_back(u"");  // sSalutation
  user.emplace_back(u"");  // sHonours
  user.emplace_back(static_cast<int16_t>(0));
  user.emplace_back(static_cast<int16_t>(1024));
  // The name is in lower case here and in mixed case below, and both reach the same method, so the
  // host does not distinguish case.
  const Text form = r.Invoke(object, "builduser", host::kMethod, user).ToText();
  EXPECT_NE(form.find(u"value=\"Mr Smith\">"), Text::npos);
  // Values written back arrive in the argument list itself, at the position of their parameter.
  // Position 27 went in empty and comes out with the computed salutation.
  EXPECT_EQ(user[3].ToText(), u" ReadOnly");
  EXPECT_EQ(user[27].ToText(), u"Mr Smith");
  EXPECT_EQ(
      ExpectError([&] {
        // read_only is the fourth and last required argument, so a call with three is refused and
        // not completed with an empty text.
        host::Arguments three{Variant(static_cast<int16_t>(0)), Variant(static_cast<int16_t>(0)), Variant(kFalse)};
        r.Invoke(object, "BuildUser", host::kMethod, three);
      }).number(),
      errors::kArgumentNotOptional);

  host::Arguments company{Variant(static_cast<int16_t>(0)), Variant(static_cast<int16_t>(0)), Variant(kFalse),
                          Variant(u"readonly")};
  // Here the text readonly locks an e-mail address that is empty, and the marker stays the filler.
  // Bit 256 would have put the padlock there.
  EXPECT_EQ(U8(r.Invoke(object, "BuildCompany", host::kMethod, company).ToText()),
            NameRow("*", "") + EmailRow("&nbsp;", "", " ReadOnly") + Hidden("EmailType", "0") + ParentRef("0"));
  EXPECT_EQ(company[3].ToText(), u" ReadOnly");

  // The two masks are enough for this method; with both at 0 there is nothing to ask for.
  host::Arguments grab{Variant(static_cast<int16_t>(0)), Variant(static_cast<int16_t>(0))};
  EXPECT_TRUE(r.Invoke(object, "BuildGrabDetails", host::kMethod, grab).IsEmpty());

  // The reference alone is enough: with is_new omitted the number is not taken as new, and the
  // stored row 7 is read.
  host::Arguments telephone{Variant(static_cast<int32_t>(7))};
  EXPECT_NE(
      r.Invoke(object, "BuildTelephone", host::kMethod, telephone).ToText().find(u"value=\"01632 960 &amp; 123\""),
      Text::npos);
}

}  // namespace
}  // namespace quillon
