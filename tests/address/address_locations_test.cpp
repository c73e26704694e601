/*
 * Calls the address methods for individuals, organisations and contacts against a test database
 * and reads the tables back to pin what they store. The Insert calls write a location and a link
 * to it, the Create calls link a location by its reference, and the Update calls rewrite both. A
 * test fills an Args, passes it through one of the fixture's forwarding methods, then checks the
 * rows, the values handed back in the Args, or LastSql and LastError on the address object. The
 * session settings matter too: DebugMode decides whether a trapped failure is thrown or reported
 * through LastError with a result of 0.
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

// Every parameter of the location methods, defaulted as an omitted argument would be.
struct Args {
  int32_t owner = 1, location = 0, link = 0;
  Text display, differentiator, address1, address2, address3, town, county, postcode, country;
  int32_t country_ref = 0, type = 0, region1 = 0;
  int16_t region2 = 0;
  Text main;
  uint8_t edit_link = 0;
  Boolean invoice;
  Text comments, valid_from, valid_to, connection;
};

class Locations : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Use();
    // Lookup 2 has a description made of blanks, so the country test can tell a code with a blank
    // description from a code with no row at all.
    db_.Exec(
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (1, 'CTRY');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES "
        "(1, 1, 'UK', 'United Kingdom'), (2, 1, 'IE', '   ');");
  }
  // The Args is taken by non-const reference because the call writes into it: display, country,
  // main, edit_link and invoice can come back changed. Reusing one for a second call therefore
  // passes on the results of the first.
  int32_t InsertIndividual(Args& x) {
    return a_.InsertIndividualAddress(x.owner, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town,
                                      x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2,
                                      x.main, x.edit_link, x.invoice, x.comments, x.connection);
  }
  int32_t InsertOrganisation(Args& x) {
    return a_.InsertOrganisationAddress(x.owner, x.display, x.differentiator, x.address1, x.address2, x.address3,
                                        x.town, x.county, x.postcode, x.country, x.country_ref, x.type, x.region1,
                                        x.region2, x.main, x.edit_link, x.invoice, x.comments, x.connection);
  }
  // The contact method has no invoice parameter, so a value set in x.invoice goes nowhere here.
  int32_t InsertContact(Args& x) {
    return a_.InsertContactAddress(x.owner, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town,
                                   x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2, x.main,
                                   x.edit_link, x.comments, x.connection);
  }
  // Takes a location reference instead of address fields, and returns the reference of the new
  // link, where the Insert methods return that of the location.
  int32_t CreateIndividual(Args& x) {
    return a_.CreateIndividualLinkAddress(x.owner, x.location, x.type, x.main, x.edit_link, x.invoice, x.differentiator,
                                          x.connection);
  }
  int32_t CreateContact(Args& x) {
    return a_.CreateContactLinkAddress(x.owner, x.location, x.type, x.main, x.edit_link, x.differentiator,
                                       x.connection);
  }
  // No owner is passed: the method finds it through x.link, and x.owner is ignored. The result is
  // the location reference.
  int32_t UpdateIndividual(Args& x) {
    return a_.UpdateIndividualAddress(x.location, x.link, x.display, x.differentiator, x.address1, x.address2,
                                      x.address3, x.town, x.county, x.postcode, x.country, x.country_ref, x.type,
                                      x.region1, x.region2, x.main, x.valid_from, x.valid_to, x.invoice, x.comments,
                                      x.connection);
  }
  int32_t UpdateOrganisation(Args& x) {
    return a_.UpdateOrganisationAddress(x.location, x.link, x.display, x.differentiator, x.address1, x.address2,
                                        x.address3, x.town, x.county, x.postcode, x.country, x.country_ref, x.type,
                                        x.region1, x.region2, x.main, x.valid_from, x.valid_to, x.invoice, x.comments,
                                        x.connection);
  }
  // Passes neither owner nor location; the contact method looks both up from the link, so setting
  // x.location has no effect on it.
  int32_t UpdateContact(Args& x) {
    return a_.UpdateContactAddress(x.link, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town,
                                   x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2, x.main,
                                   x.valid_from, x.valid_to, x.comments, x.connection);
  }
  // Values come back as text in the order of the select list. A database null reads as NULL while
  // an empty string stays empty, which lets a test tell the two apart.
  Rows Location(int32_t ref) {
    return db_.Rows(
        "SELECT display_name, address1, address2, address3, town, county, postcode, country, country_ref, region1, "
        "region2 FROM location WHERE location_ref = " +
        std::to_string(ref));
  }
  TestDatabase db_;
  // LastSql and LastError stay set from one call to the next, so a test that must prove a call
  // left them alone, or wrote them afresh, first overwrites or clears them.
  address a_;
};

TEST_F(Locations, InsertStoresColumnByColumn) {
  Args x;
  // The untidy input shows which fields are cleaned: the differentiator and address parts lose
  // their outer blanks, the postcode is also upper-cased, and the comments are stored exactly as
  // given.
  x.differentiator = u"  back door  ";
  x.address1 = u" 1 High Street ";
  // Blanks alone are stored as an empty string, whereas address3, which is left empty, is stored
  // as null.
  x.address2 = u"   ";
  x.town = u"York";
  x.county = u"north yorkshire";
  x.postcode = u" yo1 7hh ";
  x.country = u" England ";
  x.type = 21;
  // A region of 0 is stored as null; the 4 in region2 is kept.
  x.region1 = 0;
  x.region2 = 4;
  x.edit_link = 5;
  x.comments = u" ring twice ";
  const int32_t ref = InsertIndividual(x);
  EXPECT_EQ(ref, 1);
  // The display name was left empty, so it is built from address1, town and county. The county is
  // upper-cased there but keeps its own case in its column, and the postcode and country are not
  // part of the name.
  EXPECT_EQ(Location(ref), (Rows{{"1 High Street, York, NORTH YORKSHIRE", "1 High Street", "", "NULL", "York",
                                  "north yorkshire", "YO1 7HH", "England", "NULL", "NULL", "4"}}));
  EXPECT_EQ(x.display, u"1 High Street, York, NORTH YORKSHIRE");  // handed back
  // The insert turns the 5 into 1 before storing it, and hands that back.
  EXPECT_EQ(x.edit_link, 1);
  EXPECT_EQ(db_.Rows("SELECT individual_ref, differentiator, type, location_ref, main_location, edit_link, comments, "
                     "valid_from IS NOT NULL, valid_to FROM individual_loc"),
            (Rows{{"1", "back door", "21", "1", "Y", "1", " ring twice ", "1", "NULL"}}));
  // After a successful insert, LastSql holds the link statement, not the location statement that
  // ran before it.
  EXPECT_EQ(a_.LastSql,
            u"INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, "
            u"main_location, edit_link, comments) VALUES (1, 'back door', 21, 1, getdate(), 'Y', 1, ' ring twice ')");
}

// The description found for the code replaces whatever country text the caller gave; the code
// itself is stored even when nothing is found for it.
TEST_F(Locations, CountryComesFromTheCountryCode) {
  Args uk;
  uk.country = u"Blighty";
  uk.country_ref = 1;
  InsertIndividual(uk);
  EXPECT_EQ(uk.country, u"United Kingdom");
  Args missing;
  missing.country = u"Somewhere";
  // No lookup row has 77, so the caller's text is emptied and the column becomes null, while
  // country_ref keeps 77.
  missing.country_ref = 77;
  InsertIndividual(missing);
  EXPECT_EQ(missing.country, u"");
  Args blank;
  blank.country_ref = 2;
  InsertIndividual(blank);
  EXPECT_EQ(db_.Rows("SELECT country, country_ref FROM location ORDER BY location_ref"),
            (Rows{{"United Kingdom", "1"}, {"NULL", "77"}, {"NULL", "2"}}));
}

// Traced for owner 1: link 1 becomes main because there is none yet, links 2 and 3 leave it there,
// and link 4 asks with an exact Y, which clears link 1.
TEST_F(Locations, MainMarkerMovesOnlyWhenAskedOrMissing) {
  Args first, second, lower, third;
  InsertIndividual(first);  // the owner's first link is its main one
  EXPECT_EQ(first.main, u"Y");
  InsertIndividual(second);
  lower.main = u"y";
  InsertIndividual(lower);  // exact "Y" only
  third.main = u"Y";
  InsertIndividual(third);
  EXPECT_EQ(db_.Rows("SELECT ind_loc_ref, main_location FROM individual_loc ORDER BY 1"),
            (Rows{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "Y"}}));
  // Another owner's marker is untouched.
  Args other;
  other.owner = 2;
  InsertIndividual(other);
  // One marker for each owner: link 4 for owner 1, and link 5, which is the first link of owner 2.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM individual_loc WHERE main_location = 'Y'"), "2");
}

TEST_F(Locations, MemberInvoiceAndReceiptLocations) {
  // Members 100 and 101 start with both locations null, and 200 starts with both filled, so the
  // two sides of the rule can be compared.
  db_.Exec(
      "INSERT INTO member (member_ref, individual_ref) VALUES (100, 1), (101, 1);"
      "INSERT INTO member (member_ref, organisation_ref, invoice_location, receipt_location) VALUES (200, 5, 9, 9)");
  Args x;
  const int32_t first = InsertIndividual(x);
  // Invoice was not asked for; it comes back true to tell the caller that the new location was
  // taken as the invoice location. The receipt location is filled by the same insert.
  EXPECT_TRUE(x.invoice.IsTrue());  // a member without an invoice location takes it
  EXPECT_EQ(
      db_.Rows("SELECT invoice_location, receipt_location FROM member WHERE individual_ref = 1 ORDER BY member_ref"),
      (Rows{{std::to_string(first), std::to_string(first)}, {std::to_string(first), std::to_string(first)}}));

  Args link;
  // No location row 42 exists: the reference is used as given, and it replaces the invoice
  // location that the insert above had set.
  link.location = 42;
  link.invoice = kTrue;
  CreateIndividual(link);  // the Create methods set the invoice location only
  EXPECT_EQ(
      db_.Rows("SELECT invoice_location, receipt_location FROM member WHERE individual_ref = 1 ORDER BY member_ref"),
      (Rows{{"42", std::to_string(first)}, {"42", std::to_string(first)}}));

  Args org;
  org.owner = 5;
  InsertOrganisation(org);  // invoice location present and not asked for: nothing changes
  EXPECT_FALSE(org.invoice.IsTrue());
  EXPECT_EQ(db_.Scalar("SELECT invoice_location || ',' || receipt_location FROM member WHERE member_ref = 200"), "9,9");

  Args contact;
  contact.owner = 1;
  contact.invoice = kTrue;
  InsertContact(contact);  // contacts have no members
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM member WHERE invoice_location = 4"), "0");
}

// Unlike the Insert methods, Create does no tidying: the differentiator keeps its blanks and
// edit_link stays 5. The link is still made main when the contact has none.
TEST_F(Locations, CreateLinksAnExistingLocationAsGiven) {
  Args x;
  x.location = 7;
  x.type = 22;
  x.edit_link = 5;
  x.differentiator = u"  side  ";
  // The result is the new link's reference, 1, and not the location's 7.
  const int32_t link = CreateContact(x);
  EXPECT_EQ(link, 1);
  EXPECT_EQ(db_.Rows("SELECT contact_ref, type, location_ref, main_location, differentiator, edit_link, comments "
                     "FROM contact_loc"),
            (Rows{{"1", "22", "7", "Y", "  side  ", "5", "NULL"}}));
  Args y;
  y.location = 8;
  EXPECT_EQ(CreateContact(y), 2);
  EXPECT_EQ(db_.Scalar("SELECT differentiator FROM contact_loc WHERE cont_loc_ref = 2"), "");  // never NULL
}

TEST_F(Locations, FailedLocationInsertStopsBeforeAnyOtherWriteAndTellsWhy) {
  db_.Refuse("INSERT", "location", "no");
  // The snapshot is taken after Refuse, so only effects of the calls under test can make the later
  // comparison fail.
  const Rows before = testing::AllTables(db_);
  Args x;
  x.address1 = u"1 High Street";
  EXPECT_EQ(InsertIndividual(x), 0);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM individual_loc"), "0");
  // The statement and the database's message, in the method's own failure format.
  EXPECT_TRUE(StartsWith(a_.LastSql, u"INSERT INTO location (display_name, address1"));
  // The street appears twice because the display name is built from it, and the empty address2 is
  // written as NULL.
  EXPECT_NE(a_.LastSql.find(u"VALUES ('1 High Street', '1 High Street', NULL"), Text::npos);
  // The failure formats differ by method: the individual insert gives description, source and
  // stage, while the contact insert below gives the error number and message.
  EXPECT_EQ(ToUtf8(a_.LastError), "Description: no<br>Source: " + ToUtf8(db_.RefusedSource()) + "<br>Step: 2 of 6");
  Args contact;
  EXPECT_EQ(InsertContact(contact), 0);
  EXPECT_EQ(ToUtf8(a_.LastError), std::to_string(db_.RefusedNumber()) + ": no");
  EXPECT_EQ(testing::AllTables(db_), before);
}

TEST_F(Locations, TrapOfTheIndividualInsertReportsItsStageAndStoresNothing) {
  // This member has no invoice location, so the insert goes on to update it; without the row the
  // second case would have no member update to refuse.
  db_.Exec("INSERT INTO member (individual_ref) VALUES (1)");
  struct Case {
    const char* event;
    const char* table;
    const char* description;
    const char* step;
  } cases[] = {
      {"INSERT", "individual_loc", "link refused", "4 of 6"},
      // A failure after the link is stored undoes the location and the link as well.
      {"UPDATE", "member", "member", "5 of 6"},
  };
  for (const Case& c : cases) {
    db_.Refuse(c.event, c.table, c.description);
    const Rows before = testing::AllTables(db_);
    Args x;
    x.address1 = u"1 High Street";
    Session().DebugMode = kFalse;
    // Neither failing call may replace this text, which is checked after both have run: LastSql is
    // left alone when this insert is undone.
    a_.LastSql = u"before";
    EXPECT_THROW(InsertIndividual(x), Error);
    EXPECT_EQ(testing::AllTables(db_), before);
    Session().DebugMode = kTrue;
    // Reset because the throwing call above received the same Args; the later check then speaks
    // for the second call alone.
    x.invoice = kFalse;
    EXPECT_EQ(InsertIndividual(x), 0);
    EXPECT_EQ(ToUtf8(a_.LastError), std::string("Description: ") + c.description +
                                        "<br>Source: " + ToUtf8(db_.RefusedSource()) + "<br>Step: " + c.step);
    EXPECT_EQ(a_.LastSql, u"before");
    EXPECT_FALSE(x.invoice.IsTrue());  // the member was not made to use it
    EXPECT_EQ(testing::AllTables(db_), before);
    // The refusal on the link table has to go before the next case, or that case would stop at
    // stage 4 and never reach the member update at stage 5.
    db_.StopRefusing(c.table);
  }
}

TEST_F(Locations, AFailedLinkInsertLeavesTheMainMarkerWhereItWas) {
  // Individual 1's main link is 7; a new link asked to be main is refused.
  db_.Exec(
      "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, main_location) VALUES (7, 1, 3, 'Y');"
      "INSERT INTO member (individual_ref) VALUES (1);");
  db_.Refuse("INSERT", "individual_loc", "link refused");
  const Rows before = testing::AllTables(db_);
  // Create returns 0 for a refused link in both modes, whereas the individual insert throws when
  // DebugMode is off.
  for (Boolean debug : {kFalse, kTrue}) {
    Session().DebugMode = debug;
    Args x;
    x.location = 9;
    x.main = u"Y";
    // Cleared so that the second round cannot pass on the message left by the first.
    a_.LastError.clear();
    EXPECT_EQ(CreateIndividual(x), 0);
    EXPECT_EQ(testing::AllTables(db_), before);
    EXPECT_FALSE(x.invoice.IsTrue());
    // The cause is told: the statement and the database's message.
    EXPECT_EQ(a_.LastSql,
              u"INSERT INTO individual_loc (individual_ref, type, location_ref, valid_from, main_location, "
              u"differentiator, edit_link) VALUES (1, 0, 9, getdate(), 'Y', '', 0)");
    EXPECT_EQ(ToUtf8(a_.LastError), std::to_string(db_.RefusedNumber()) + ": link refused");
  }
}

// Arguments left empty overwrite the old values with null, as address2, town and country_ref show.
// The type is the exception: 0 keeps the stored 21.
TEST_F(Locations, UpdateRewritesEveryColumnInOneBatch) {
  db_.Exec(
      "INSERT INTO location (location_ref, display_name, address1, address2, town, postcode, country_ref) VALUES "
      "(5, 'Old', 'Old street', 'Old line 2', 'Old town', 'OLD 1', 1);"
      "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, type, differentiator, main_location, "
      "comments) VALUES (8, 3, 5, 21, 'old', NULL, 'old note'), (9, 3, 6, 21, NULL, 'Y', NULL);"
      "INSERT INTO member (member_ref, individual_ref, invoice_location, receipt_location) VALUES (1, 3, 6, 6)");
  Args x;
  x.location = 5;
  x.link = 8;
  x.address1 = u"New street";
  x.main = u"Y";
  // Recognised as the database function and not stored as text; the check asks only for a non-null
  // value because the time varies.
  x.valid_to = u"GETDATE()";
  // Read day first, so this is stored as 1 February 2020.
  x.valid_from = u"01/02/2020";
  x.invoice = kTrue;
  EXPECT_EQ(UpdateIndividual(x), 5);
  EXPECT_EQ(
      Location(5),
      (Rows{{"New street", "New street", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(db_.Rows("SELECT ind_loc_ref, type, differentiator, main_location, valid_from, valid_to IS NOT NULL, "
                     "comments FROM individual_loc ORDER BY 1"),
            (Rows{{"8", "21", "NULL", "Y", "2020-02-01 00:00:00", "1", "NULL"},
                  {"9", "21", "NULL", "NULL", "NULL", "0", "NULL"}}));
  // The invoice location moves from 6 to 5 and the receipt location stays at 6.
  EXPECT_EQ(db_.Scalar("SELECT invoice_location || ',' || receipt_location FROM member"), "5,6");
  // LastSql holds the location, marker and link statements, not the member's.
  EXPECT_NE(a_.LastSql.find(u"UPDATE location SET display_name = 'New street'"), Text::npos);
  // Owner 3 was not passed in; it comes from link 8. The clearing runs before the link update sets
  // its own marker, otherwise that marker would be wiped as well.
  EXPECT_NE(a_.LastSql.find(u"\r\nUPDATE individual_loc SET main_location = NULL WHERE individual_ref = 3\r\n"),
            Text::npos);
  EXPECT_EQ(a_.LastSql.find(u"member"), Text::npos);
}

TEST_F(Locations, UpdateMainMarkerAndTypeRules) {
  db_.Exec(
      "INSERT INTO location (location_ref) VALUES (5);"
      "INSERT INTO organisation_loc (org_loc_ref, organisation_ref, location_ref, type, main_location) VALUES (1, 2, "
      "5, 30, 'Y');"
      "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, type, main_location) VALUES (1, 2, 5, "
      "30, 'Y');");
  Args org;
  org.location = 5;
  org.link = 1;
  // The same N ends differently: the organisation's link stores it as N, while the individual's
  // link below gets null.
  org.main = u"N";
  UpdateOrganisation(org);
  Args ind = org;
  ind.main = u"N";
  ind.type = 0;
  UpdateIndividual(ind);
  EXPECT_EQ(db_.Scalar("SELECT type || ',' || main_location FROM organisation_loc"), "30,N");
  EXPECT_EQ(db_.Scalar("SELECT type || ',' || coalesce(main_location, 'null') FROM individual_loc"), "30,null");
  ind.main.clear();
  ind.type = 31;
  // The marker is put back by hand because the update above cleared it, and an empty main can only
  // be shown to leave a Y alone if there is one.
  db_.Exec("UPDATE individual_loc SET main_location = 'Y'");
  UpdateIndividual(ind);
  EXPECT_EQ(db_.Scalar("SELECT type || ',' || main_location FROM individual_loc"), "31,Y");  // empty Main: untouched
  // The organisation's LastSql is written after the batch, with the member statement.
  org.invoice = kTrue;
  // There is no member row for organisation 2, yet the statement is still issued and recorded; the
  // owner again comes from the link.
  UpdateOrganisation(org);
  EXPECT_NE(a_.LastSql.find(u"UPDATE member SET invoice_location = 5 WHERE organisation_ref = 2"), Text::npos);
}

TEST_F(Locations, UpdateWithoutALinkChangesOnlyTheLocation) {
  // A member with individual_ref 0 is stored as bait: if the missing link were treated as owner 0,
  // its invoice location would be set to 5.
  db_.Exec(
      "INSERT INTO location (location_ref, address1) VALUES (5, 'Old');"
      "INSERT INTO member (individual_ref) VALUES (0)");
  Args x;
  x.location = 5;
  x.address1 = u"New";
  x.invoice = kTrue;
  x.main = u"Y";
  // Taken just before the call, so the difference counts the statements of this update alone.
  const int64_t opens = db::ThreadStatementCount();
  UpdateIndividual(x);
  EXPECT_EQ(db::ThreadStatementCount(), opens + 1);  // no owner lookup, one batch
  EXPECT_EQ(db_.Scalar("SELECT address1 FROM location"), "New");
  EXPECT_EQ(db_.Scalar("SELECT coalesce(CAST(invoice_location AS text), 'null') FROM member"), "null");
}

TEST_F(Locations, UpdateContactFindsItsLocationAndTraces) {
  db_.Exec(
      "INSERT INTO location (location_ref, address1) VALUES (6, 'Old');"
      "INSERT INTO contact_loc (cont_loc_ref, contact_ref, location_ref, main_location) VALUES (4, 9, 6, NULL), (5, 9, "
      "7, 'Y')");
  Args x;
  // x.location stays 0; location 6 is found through link 4, and contact 9's marker moves from link
  // 5 to it.
  x.link = 4;
  x.address1 = u"New";
  x.main = u"Y";
  EXPECT_EQ(UpdateContact(x), 6);
  EXPECT_EQ(db_.Rows("SELECT cont_loc_ref, main_location FROM contact_loc ORDER BY 1"),
            (Rows{{"4", "Y"}, {"5", "NULL"}}));
  EXPECT_TRUE(StartsWith(a_.LastSql, u"UPDATE location SET display_name = 'New'"));

  Session().DebugMode = kTrue;
  a_.LastError = u"before";
  UpdateContact(x);
  // With DebugMode on, a successful call also writes LastError, as error number 0 with an empty
  // message.
  EXPECT_EQ(a_.LastError, u"0: ");
  // ErrorOnlyMode suppresses that trace for successful calls. It is still on for the missing link
  // below, whose failure is reported all the same.
  Session().ErrorOnlyMode = kTrue;
  a_.LastError = u"before";
  UpdateContact(x);
  EXPECT_EQ(a_.LastError, u"before");

  // A link that does not exist: nothing changes, the trap reports it, the result is 0.
  Args missing;
  missing.link = 99;
  missing.address1 = u"Nowhere";
  EXPECT_EQ(UpdateContact(missing), 0);
  EXPECT_TRUE(StartsWith(a_.LastError, u"3021: ")) << ToUtf8(a_.LastError);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location WHERE address1 = 'Nowhere'"), "0");
  // Without DebugMode the same failure reaches the caller as an exception instead of a 0.
  Session().DebugMode = kFalse;
  EXPECT_THROW(UpdateContact(missing), Error);
}

TEST_F(Locations, AFailingBatchChangesNothing) {
  // The date is read by the link update, the batch's third statement: the location
  // update and the main-marker clearing before it are undone.
  db_.Exec(
      "INSERT INTO location (location_ref, address1) VALUES (5, 'Old street');"
      "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, main_location) VALUES (1, 2, 5, NULL), "
      "(2, 2, 6, 'Y');"
      "INSERT INTO contact_loc (cont_loc_ref, contact_ref, location_ref, main_location) VALUES (1, 2, 5, NULL), (2, 2, "
      "6, 'Y');");
  const Rows before = testing::AllTables(db_);
  Args x;
  x.location = 5;
  x.link = 1;
  x.address1 = u"New street";
  x.main = u"Y";
  // The text is not checked before it is sent, so the failure comes from the database's own
  // conversion, after earlier statements of the batch have run.
  x.valid_from = u"the day after tomorrow";
  Error e = ExpectError([&] { UpdateIndividual(x); });
  EXPECT_NE(ToUtf8(e.description()).find("Conversion failed"), std::string::npos);
  EXPECT_EQ(testing::AllTables(db_), before);

  for (Boolean debug : {kFalse, kTrue}) {  // the contact's update has the trap
    Session().DebugMode = debug;
    if (debug.IsTrue()) {
      EXPECT_EQ(UpdateContact(x), 0);
      // The individual's error is the yardstick: the contact's batch fails on the same date, so
      // its trap must report the same number and description.
      EXPECT_EQ(ToUtf8(a_.LastError), std::to_string(e.number()) + ": " + ToUtf8(e.description()));
    } else {
      EXPECT_THROW(UpdateContact(x), Error);
    }
    EXPECT_EQ(testing::AllTables(db_), before);
  }
}

TEST_F(Locations, ConnectionStringArgumentBecomesTheThreadsOwn) {
  TestDatabase other;
  Args x;
  // SetUp put db_ in use, but the string passed here takes precedence, so the location is written
  // to the other database.
  x.connection = other.connection_string();
  x.address1 = u"Elsewhere";
  InsertContact(x);
  EXPECT_EQ(other.Scalar("SELECT address1 FROM location"), "Elsewhere");
  // The switch outlasts the call: the session keeps the new connection string and does not return
  // to that of db_.
  EXPECT_EQ(Session().ConnectionString, other.connection_string());
}

}  // namespace
}  // namespace quillon
