/*
 * Tests adding individuals, organisations and contacts through one address object and checks the
 * rows that result. Person and Contact hold one variable per parameter and the Add overloads pass
 * them on, so what the call writes back can be read from the struct afterwards. An individual or
 * an organisation is stored together with a member row, while a new contact can take the main
 * markers away from other contacts. Refuse makes a chosen insert fail, and comparing all tables
 * then shows that nothing was left half done.
 */
#include <gtest/gtest.h>

#include "address/address.h"
#include "address/record_tables.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;
using Rows = std::vector<std::vector<std::string>>;

// The parameters of AddIndividual in their order. Defaults mean nothing given: an empty text or a
// type of 0 ends up as NULL in the row.
struct Person {
  Text title, forenames, surname, gender, date_of_birth, honours;
  int32_t status = 0;
  Text comments, previous_surname, overseas, exclude;
  int32_t type = 0;
  Text ni_number, connection, salutation;
};

// The parameters of AddContact in their order. Add takes it by reference because display and the
// two main markers are written back: after the call they hold what was decided, not what was
// asked.
struct Contact {
  int32_t organisation = 1, individual = 1;
  Text display, job_title;
  int32_t status = 0, type = 0;
  Text valid_from, valid_to, main_contact, main_organisation, exclude;
  int16_t rank = 0;
  Text connection;
};

class People : public ::testing::Test {
 protected:
  void SetUp() override { db_.Use(); }
  int32_t Add(Person& p) {
    return a_.AddIndividual(p.title, p.forenames, p.surname, p.gender, p.date_of_birth, p.honours, p.status, p.comments,
                            p.previous_surname, p.overseas, p.exclude, p.type, p.ni_number, p.connection, p.salutation);
  }
  int32_t Add(Contact& c) {
    return a_.AddContact(c.organisation, c.individual, c.display, c.job_title, c.status, c.type, c.valid_from,
                         c.valid_to, c.main_contact, c.main_organisation, c.exclude, c.rank, c.connection);
  }
  // The texts are copies, so literals can be passed, and a change made to them by the call would
  // end in this helper.
  int32_t AddOrganisation(Text company, Text trading = u"", Text label = u"", Text overseas = u"") {
    int32_t type = 0, status = 0;
    Text comments, head_office, exclude, cs;
    return a_.AddOrganisation(company, trading, label, type, status, comments, overseas, head_office, exclude, cs);
  }
  Rows Individual(int32_t ref) {
    // Each column comes back as text and a null one as the word NULL, so a test can write the
    // expected row as plain strings.
    return db_.Rows(
        "SELECT title, forenames, initials, surname, known_as, salutation, label_name, gender, "
        "date_of_birth, type, ni_number FROM individual WHERE individual_ref = " +
        std::to_string(ref));
  }
  TestDatabase db_;
  address a_;
};

// A title found in neither list, such as Dr, leaves the gender null. Titles match in any case, and
// the full stop in "mr." does no harm.
TEST_F(People, GenderComesFromTheTitleLists) {
  struct Case {
    Text title, gender, expected;
  } cases[] = {
      {u"Mrs", u"", u"F"},  {u"mr.", u"", u"M"}, {u"Dr", u"", u"NULL"},
      {u"Lady", u"", u"F"}, {u"R", u"", u"M"},  // "R|" is found inside "MR|"
      {u"S", u"", u"F"},                        // "S|" is in both lists: the female test runs second
      {u"Mrs", u"M", u"M"},                     // a given gender wins
      {u"", u"", u"NULL"},
  };
  for (auto& c : cases) {
    Person p;
    p.title = c.title;
    p.gender = c.gender;
    p.surname = u"Smith";
    // The people of all cases pile up in one table, so each check goes by the reference just
    // returned.
    const int32_t ref = Add(p);
    EXPECT_EQ(
        db_.Scalar("SELECT coalesce(gender, 'NULL') FROM individual WHERE individual_ref = " + std::to_string(ref)),
        ToUtf8(c.expected))
        << ToUtf8(c.title);
  }
}

// Follows one person through the name forms: Margaret Anne gives the initials M A and the first
// forename as known_as, and title plus surname give Mrs Thornton. The same text becomes the
// account_name of the member row.
TEST_F(People, NameFormsAndTheMemberRow) {
  Person p;
  p.title = u"Mrs";
  p.forenames = u"Margaret Anne";
  p.surname = u"Thornton";
  // Day first: 14/03/1968 is stored as 1968-03-14.
  p.date_of_birth = u"14/03/1968";
  p.ni_number = u"QQ123456C";
  const int32_t ref = Add(p);
  EXPECT_EQ(Individual(ref), (Rows{{"Mrs", "Margaret Anne", "M A", "Thornton", "Margaret", "Mrs Thornton",
                                    "Mrs Thornton", "F", "1968-03-14 00:00:00", "NULL", "QQ123456C"}}));
  EXPECT_EQ(db_.Rows("SELECT individual_ref, account_name FROM member"), (Rows{{std::to_string(ref), "Mrs Thornton"}}));
  // LastSql holds the member insert, so that statement runs after the individual's own and already
  // uses the new reference 1.
  EXPECT_EQ(a_.LastSql, u"INSERT INTO member (individual_ref, account_name) VALUES (1, 'Mrs Thornton')");

  Person given;
  given.surname = u"Hughes";
  given.salutation = u"Dear David";
  EXPECT_EQ(db_.Scalar("SELECT salutation FROM individual WHERE individual_ref = " + std::to_string(Add(given))),
            "Dear David");
}

TEST_F(People, NoNamePartsMeansNoNameForms) {
  // An empty person is still stored and still gets a member row.
  Person p;
  const int32_t ref = Add(p);
  EXPECT_EQ(Individual(ref),
            (Rows{{"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(db_.Scalar("SELECT coalesce(account_name, 'NULL') FROM member"), "NULL");
}

TEST_F(People, EmptyComputedNameFormsAreStoredAsComputed) {
  // Honours alone meet the name condition; the templates then give empty texts, which
  // are stored as such (NULL means no name forms were computed).
  Person p;
  p.honours = u"OBE";
  const int32_t ref = Add(p);
  EXPECT_EQ(db_.Rows("SELECT coalesce(initials, 'null'), coalesce(known_as, 'null'), coalesce(salutation, 'null'), "
                     "coalesce(label_name, 'null') FROM individual WHERE individual_ref = " +
                     std::to_string(ref)),
            (Rows{{"null", "", "", ""}}));
  EXPECT_EQ(db_.Scalar("SELECT coalesce(account_name, 'null') FROM member"), "");
}

TEST_F(People, BadDateOfBirthStoresNothingAndTellsWhy) {
  Person p;
  p.surname = u"Later";
  p.date_of_birth = u"sometime";
  EXPECT_EQ(Add(p), 0);  // the failed insert is swallowed: 0 and no member row
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM individual"), "0");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM member"), "0");
  // LastSql still holds the individual's insert with the raw text in it, so it was the database
  // that failed to convert the date.
  EXPECT_TRUE(StartsWith(a_.LastSql, u"INSERT INTO individual"));
  EXPECT_NE(a_.LastSql.find(u"'sometime'"), Text::npos);
  EXPECT_NE(ToUtf8(a_.LastError).find("Conversion failed"), std::string::npos) << ToUtf8(a_.LastError);
}

TEST_F(People, AMemberRowThatCannotBeStoredUndoesTheOwner) {
  db_.Refuse("INSERT", "member", "member refused");
  const Rows before = testing::AllTables(db_);
  Person p;
  p.surname = u"Hughes";
  // A refused member row is thrown to the caller, unlike a failed insert of the person, which
  // gives 0. By then the owner's row is written and has to be taken back.
  Error e = ExpectError([&] { Add(p); });
  EXPECT_EQ(ToUtf8(e.description()), "member refused");
  EXPECT_THROW(AddOrganisation(u"Acme"), Error);
  EXPECT_EQ(testing::AllTables(db_), before);
}

TEST_F(People, OrganisationNamesAndMarkers) {
  // An empty trading name and an empty label each fall back to the company name. Overseas is
  // stored for a capital Y, while the small y given here ends as NULL.
  const int32_t ref = AddOrganisation(u"Acme & Sons Ltd", u"", u"", u"y");
  EXPECT_EQ(db_.Rows("SELECT company_name, trading_as, label_name, overseas FROM organisation"),
            (Rows{{"Acme & Sons Ltd", "Acme & Sons Ltd", "Acme & Sons Ltd", "NULL"}}));
  EXPECT_EQ(db_.Rows("SELECT organisation_ref, account_name FROM member"),
            (Rows{{std::to_string(ref), "Acme & Sons Ltd"}}));
  AddOrganisation(u"Beta", u"Beta Trading", u"BETA", u"Y");
  EXPECT_EQ(db_.Rows("SELECT trading_as, label_name, overseas FROM organisation WHERE company_name = 'Beta'"),
            (Rows{{"Beta Trading", "BETA", "Y"}}));
  // The member's account name follows the label BETA, not the company name Beta.
  EXPECT_EQ(db_.Scalar("SELECT account_name FROM member WHERE organisation_ref = 2"), "BETA");
}

TEST_F(People, ContactBecomesMainWhenNoCurrentOneExists) {
  db_.Exec(
      "INSERT INTO individual (individual_ref, label_name) VALUES (1, 'Mrs Thornton');"
      // A former main contact of the organisation: not current, but its marker is cleared.
      "INSERT INTO contact (contact_ref, organisation_ref, individual_ref, main_contact, main_organisation, valid_to) "
      "VALUES (10, 1, 2, 'Y', 'Y', '2001-01-01')");
  Contact c;
  const int32_t ref = Add(c);
  EXPECT_EQ(c.main_contact, u"Y");
  EXPECT_EQ(c.main_organisation, u"Y");
  EXPECT_EQ(c.display, u"Mrs Thornton");
  // Contact 10 loses main_contact, which counts per organisation, and keeps main_organisation,
  // which counts per individual and belongs to individual 2. The new row also shows the defaults:
  // N for the exclusion and 0 for the rank.
  EXPECT_EQ(db_.Rows("SELECT contact_ref, display_name, main_contact, main_organisation, exclude_direct_m, rank, "
                     "valid_from, valid_to FROM contact ORDER BY 1"),
            (Rows{{"10", "NULL", "NULL", "Y", "NULL", "NULL", "NULL", "2001-01-01 00:00:00"},  // another individual's
                  {std::to_string(ref), "Mrs Thornton", "Y", "Y", "N", "0", "NULL", "NULL"}}));
}

TEST_F(People, ContactMarkersAndDates) {
  db_.Exec("INSERT INTO contact (contact_ref, organisation_ref, individual_ref, main_contact) VALUES (10, 1, 2, 'Y')");
  Contact keep;  // the organisation has a current main contact: the new one is not
  keep.individual = 3;
  keep.main_organisation = u"n";
  Add(keep);
  EXPECT_EQ(keep.main_contact, u"");
  Contact take;
  take.individual = 4;
  // A small y is enough here: it is stored as Y and takes the marker from contact 10, whose column
  // is null at the end.
  take.main_contact = u"y";
  // This text is accepted in place of a date. Its value differs from run to run, so the check
  // below asks no more than whether valid_to is set.
  take.valid_to = u"GETDATE()";
  // An ambiguous date on purpose: day first gives 1 June, month first would give 6 January.
  take.valid_from = u"01/06/2024";
  take.exclude = u"Y";
  take.rank = 2;
  Add(take);
  EXPECT_EQ(db_.Rows("SELECT contact_ref, coalesce(main_contact, 'null'), valid_from, valid_to IS NOT NULL, "
                     "exclude_direct_m, rank FROM contact ORDER BY 1"),
            (Rows{{"10", "null", "NULL", "0", "NULL", "NULL"},
                  {"11", "null", "NULL", "0", "N", "0"},
                  {"12", "Y", "2024-06-01 00:00:00", "1", "Y", "2"}}));
  EXPECT_EQ(db_.Scalar("SELECT main_organisation FROM contact WHERE contact_ref = 11"),
            "Y");  // individual 3 had no main organisation: "n" became "Y"
}

TEST_F(People, AContactThatIsNotStoredLeavesEveryMarkerAsItWas) {
  // Organisation 1's main contact and individual 1's main organisation are another
  // contact's; the new contact asks for both and is refused.
  db_.Exec(
      "INSERT INTO contact (contact_ref, organisation_ref, individual_ref, main_contact, main_organisation) VALUES "
      "(10, 1, 1, 'Y', 'Y');");
  db_.Refuse("INSERT", "contact", "contact refused");
  const Rows before = testing::AllTables(db_);
  // Both positions of the switch are tried because a refused contact gives 0 and fills LastError
  // in either, unlike ChangeLocationOwner, which throws with the switch off. The second round
  // would also show anything the first had left behind.
  for (Boolean debug : {kFalse, kTrue}) {
    Session().DebugMode = debug;
    Contact c;
    c.main_contact = u"Y";
    c.main_organisation = u"Y";
    EXPECT_EQ(Add(c), 0);
    EXPECT_EQ(testing::AllTables(db_), before);
    EXPECT_TRUE(StartsWith(a_.LastSql, u"INSERT INTO contact (organisation_ref"));
    EXPECT_EQ(ToUtf8(a_.LastError), std::to_string(db_.RefusedNumber()) + ": contact refused");
  }
}

}  // namespace
}  // namespace quillon
