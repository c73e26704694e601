/*
 * Checks how names are composed: the one-line address name, initials, first word, and the
 * salutation, label and known-as forms of a person's name. The first three run on a bare address
 * object without a database. The person names need one, because rows of app_profile in section
 * LabelName can replace the built-in templates.
 */
#include <gtest/gtest.h>

#include "address/address.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::TestDatabase;

// Parts are trimmed and joined with a comma, and blank parts are dropped together with their
// separator. Only the county is capitalised.
TEST(AddressNames, DisplayAddressName) {
  address a;
  struct Case {
    Text address1, town, county, expected;
  } cases[] = {
      {u" 1 High Street ", u" York", u" north yorkshire ", u"1 High Street, York, NORTH YORKSHIRE"},
      {u"   ", u"York", u"", u"York"},
      {u"", u"", u"", u""},
      {u"Flat 2", u"", u"kent", u"Flat 2, KENT"},
  };
  for (auto& c : cases) EXPECT_EQ(a.DisplayAddressName(c.address1, c.town, c.county), c.expected);
}

// The first character is taken as it is, then each separator is copied along with the character
// after it. For " j" the leading blank counts once as first character and once as separator, which
// gives two blanks before the J.
TEST(AddressNames, InitialsKeepTheirSeparators) {
  address a;
  struct Case {
    Text in, out;
  } cases[] = {
      {u"", u""},      {u"margaret anne", u"M A"}, {u"anne-marie", u"A-M"}, {u"david", u"D"},
      {u" j", u"  J"}, {u"J. R.", u"J.  R."},  // the dot brings the space after it, the space brings the R
      {u"a ", u"A "},
  };
  for (auto& c : cases) EXPECT_EQ(a.GetInitials(c.in), c.out) << ToUtf8(c.in);
  // 40000 characters exceed 32767, the largest signed 16-bit value, so a short counter would
  // overflow before the end.
  Text long_name(40000, u'a');
  long_name[20000] = u' ';
  EXPECT_EQ(a.GetInitials(long_name), u"A A");  // no 16-bit limit on the walk
}

// The word ends at the first blank, so a leading blank gives an empty result. Null and empty
// variants do too, and the argument must come back unchanged.
TEST(AddressNames, FirstWord) {
  address a;
  struct Case {
    Variant in;
    Text out;
  } cases[] = {{Variant(u"Margaret Anne"), u"Margaret"},
               {Variant(u"David"), u"David"},
               {Variant(u""), u""},
               {Variant::Null(), u""},
               {Variant(u" leading"), u""},
               {Variant(), u""}};
  for (auto& c : cases) {
    Variant before = c.in;
    EXPECT_EQ(a.GetFirstWord(c.in), c.out);
    EXPECT_TRUE(c.in.SameAs(before));
  }
}

class PersonNames : public ::testing::Test {
 protected:
  void SetUp() override { db_.Use(); }
  // The parameters are copies, so literals can be passed although the method itself is given named
  // variables.
  Text Salutation(Text title, Text surname, Text forenames = u"") {
    Text honour, initials, cs;
    return a_.GetSalutationName(title, surname, forenames, honour, initials, cs);
  }
  TestDatabase db_;
  address a_;
};

// With no profile rows, an empty title leaves no stray blank before the surname.
TEST_F(PersonNames, DefaultTemplates) {
  EXPECT_EQ(Salutation(u"Mrs", u"Thornton"), u"Mrs Thornton");
  EXPECT_EQ(Salutation(u"", u"Thornton"), u"Thornton");
  Text title, surname, forenames = u"Margaret Anne", honour, initials, cs;
  EXPECT_EQ(a_.GetKnownAsName(title, surname, forenames, honour, initials, cs), u"Margaret");
  forenames.clear();
  EXPECT_EQ(a_.GetLabelName(title, surname, forenames, honour, initials, cs), u"");
}

TEST_F(PersonNames, SiteTemplatesReplaceEveryPlaceholder) {
  db_.Exec(
      "INSERT INTO app_profile (section, entry, value) VALUES "
      "('LabelName', 'Salutation', 'Dear <Title> <Surname>'),"
      "('LabelName', 'Label', '<Title> <Initials> <Surname> <Honours> (<Forenames>, <Forenames>)'),"
      "('LabelName', 'KnownAs', 'False')");
  EXPECT_EQ(Salutation(u"Dr", u"Sharma"), u"Dear Dr Sharma");
  Text title = u"Prof", surname = u"Whitaker", forenames = u"Alan John", honour = u"OBE", initials = u"A J", cs;
  EXPECT_EQ(a_.GetLabelName(title, surname, forenames, honour, initials, cs),
            u"Prof A J Whitaker OBE (Alan John, Alan John)");
  EXPECT_EQ(a_.GetKnownAsName(title, surname, forenames, honour, initials, cs), u"Alan");  // "False" means none
  // Empty values remove only the placeholder. The blanks around it in the site's template stay,
  // hence the double blanks.
  honour.clear();
  initials.clear();
  EXPECT_EQ(a_.GetLabelName(title, surname, forenames, honour, initials, cs),
            u"Prof  Whitaker  (Alan John, Alan John)");
}

}  // namespace
}  // namespace quillon
