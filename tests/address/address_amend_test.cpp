/*
 * Posts address amendments through AmmendLocation against a test database and checks what comes
 * back and what is stored. The fixture stores one individual linked to one location; most tests
 * change some fields of that stored address and pass it to Amend, which hands values back through
 * its arguments. A positive result is a link reference, -1 is a refusal explained in LastError,
 * and 0 means that nothing was stored, which with DebugMode on includes a trapped failure. Table
 * snapshots taken around a call show whether a refused, failed or unchanged post left a trace.
 */
#include <gtest/gtest.h>

#include <thread>

#include "address/address.h"
#include "address/record_tables.h"
#include "platform/db/testing.h"
#include "support/test_database.h"
#include "web/form_fragments.h"

namespace quillon {
namespace {

using testing::TestDatabase;
using Rows = std::vector<std::vector<std::string>>;

// The arguments of one submission, as a page would post them.
struct Submission {
  // The defaults describe a new address for individual 1: with ent_loc_ref at 0 the post names no
  // stored link, so a test that leaves it alone adds an address instead of amending one.
  Text entity = u"INDIVIDUAL";
  int32_t sys_ref = 1, ent_loc_ref = 0;
  Text display, differentiator, add1, add2, add3, town, county, postcode, country;
  int32_t cref = 0;
  Text main;
  // Matches the type of the stored link, and is the number that ends the per-type setting name
  // globalLocationUpdate_21.
  int32_t type = 21;
  // Holds the mandatory fields as "FIELD,caption" items separated by bars; empty means that no
  // field is mandatory.
  Text validator;
  Boolean check_only, invoice;
  // A link reference of 0 links no further owner. An override_action of 0 leaves the choice to the
  // settings, 1 updates the location in place and 2 replaces it with a new one.
  int32_t link_ind = 0, link_org = 0, link_cont = 0, override_action = 0;
  Text comments, connection;
};

// GoogleTest builds a new fixture for each test, so rows, settings and LastError do not carry over
// from one test to the next.
class Amendment : public ::testing::Test {
 protected:
  void SetUp() override {
    // The choice of database belongs to the calling thread, which is why AmendElsewhere repeats
    // this call on its own thread.
    db_.Use();
    db_.Exec(
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (1, 'CTRY');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (1, 1, 'UK', 'United "
        "Kingdom');");
    StoreLinkEight();
  }
  // Individual 1 lives at location 5 (link 8, its main one, which it may edit).
  void StoreLinkEight() {
    // The references are given explicitly because the tests build on them: the next location
    // stored is expected to be 6 and the next link 9.
    db_.Exec(
        "INSERT INTO location (location_ref, display_name, address1, town, county, postcode, country, country_ref) "
        "VALUES "
        "(5, '1 High Street, York, N YORKS', '1 High Street', 'York', 'N Yorks', 'YO1 7HH', 'United Kingdom', 1);"
        "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, type, differentiator, main_location, "
        "edit_link, valid_from) VALUES (8, 1, 5, 21, '', 'Y', 1, '2020-01-01');");
  }
  // The stored address of link 8, resubmitted unchanged.
  Submission Stored() {
    // The display name stays empty although the row has one; that does not count as a change, or
    // the unchanged resubmission would not give 0.
    Submission s;
    s.ent_loc_ref = 8;
    s.add1 = u"1 High Street";
    s.town = u"York";
    s.county = u"N Yorks";
    s.postcode = u"YO1 7HH";
    s.country = u"United Kingdom";
    s.cref = 1;
    s.main = u"Y";
    return s;
  }
  // Takes the address object as a parameter so that a second writer can post through its own. The
  // submission is passed by reference because the call writes the link, main marker, country and
  // display name back into it.
  static int32_t AmendWith(address& a, Submission& s) {
    return a.AmmendLocation(s.entity, s.sys_ref, s.ent_loc_ref, s.display, s.differentiator, s.add1, s.add2, s.add3,
                            s.town, s.county, s.postcode, s.country, s.cref, s.main, s.type, s.validator, s.check_only,
                            s.invoice, s.link_ind, s.link_org, s.link_cont, s.override_action, s.comments,
                            s.connection);
  }
  int32_t Amend(Submission& s) { return AmendWith(a_, s); }
  // The submission posted by another writer, on a thread (and connections) of its own.
  void AmendElsewhere(Submission s) {
    // The join makes the other post complete before this returns, so its changes are committed
    // when the caller goes on. The submission is a copy, which keeps the caller's case unchanged
    // by what the call writes back.
    std::thread([&] {
      db_.Use();
      address other;
      // The other writer must really store something; a refused or empty post would leave the race
      // untested.
      EXPECT_GT(AmendWith(other, s), 0);
    }).join();
  }
  void Setting(const std::string& name, const std::string& value) {
    db_.Exec("INSERT INTO web_config (global_config, setting) VALUES ('" + name + "', '" + value + "')");
  }
  // Covers the whole database, so an equality between two snapshots also rules out stray rows
  // outside the address tables.
  Rows Everything() { return testing::AllTables(db_); }
  TestDatabase db_;
  address a_;
};

// Field names match in any letter case, the caption runs from the first comma, and a field without
// a caption is named as it was posted. In the second case "add1,Line, first" gives the caption
// "Line, first", the unknown field is passed over and the closing bar adds no message.
TEST_F(Amendment, MissingMandatoryFieldsAreListedAndNothingIsWritten) {
  const Rows before = Everything();
  struct Case {
    Text validator;
    Text expected;
  } cases[] = {
      {u"ADD1,Address line 1|TOWN", u"|Address line 1 is a mandatory field.|TOWN is a mandatory field."},
      {u"add1,Line, first|town|Unknown,Whatever|", u"|Line, first is a mandatory field.|town is a mandatory field."},
      {u"CREF,Country|COMM,Notes|POSTCODE",
       u"|Country is a mandatory field.|Notes is a mandatory field.|POSTCODE is a mandatory field."},
  };
  for (auto& c : cases) {
    Submission s;
    s.validator = c.validator;
    a_.LastError.clear();
    EXPECT_EQ(Amend(s), -1) << ToUtf8(c.validator);
    EXPECT_EQ(a_.LastError, c.expected);
  }
  Submission spaces;
  spaces.validator = u"ADD1|TOWN";
  spaces.add1 = u" ";
  spaces.town = u" ";
  spaces.check_only = kTrue;
  EXPECT_EQ(Amend(spaces), 0);  // a text of spaces is present; check-only stops here
  EXPECT_EQ(Everything(), before);
}

// With the setting absent the typed display name is thrown away, and its mandatory item is then
// passed over, so the post gets 0 although the field ends up empty.
TEST_F(Amendment, DisplayNameIsMandatoryOnlyWhenTheFormMayEditIt) {
  Submission s;
  s.validator = u"DISPLAYNAME,Display Name:|ADD1,Address:";
  s.add1 = u"2 Low Lane";
  s.display = u"typed";
  s.check_only = kTrue;
  EXPECT_EQ(Amend(s), 0);
  EXPECT_EQ(s.display, u"");  // discarded: the form shows it read-only
  // Despite its name, the value 1 makes the display name editable, so an empty one is now reported
  // as missing.
  Setting("globalDisplayAsReadOnly", "1");
  s.display.clear();
  EXPECT_EQ(Amend(s), -1);
  EXPECT_EQ(a_.LastError, u"|Display Name: is a mandatory field.");
}

TEST_F(Amendment, NewAddressForAnOwnerWithoutOne) {
  Submission s;
  // Individual 2 has no link, so this address becomes the main one although main was posted empty.
  s.sys_ref = 2;
  s.add1 = u"2 Low Lane";
  s.town = u"Leeds";
  s.postcode = u"ls1 4dy";
  s.cref = 1;
  // The country reference wins over the typed text: reference 1 turns this into "United Kingdom".
  // The display name below is likewise replaced, by one computed from the first address line and
  // the town.
  s.country = u"typed country";
  s.display = u"ignored";
  const int32_t result = Amend(s);
  EXPECT_EQ(result, 9);
  EXPECT_EQ(s.ent_loc_ref, 9);
  EXPECT_EQ(s.main, u"Y");
  EXPECT_EQ(s.country, u"United Kingdom");
  EXPECT_EQ(s.display, u"2 Low Lane, Leeds");
  // The owner's own link gets edit_link 1, which lets a later amendment change the location in
  // place.
  EXPECT_EQ(db_.Rows("SELECT individual_ref, location_ref, type, main_location, edit_link FROM individual_loc WHERE "
                     "ind_loc_ref = 9"),
            (Rows{{"2", "6", "21", "Y", "1"}}));
  EXPECT_EQ(db_.Rows("SELECT postcode, region1, region2 FROM location WHERE location_ref = 6"),
            (Rows{{"LS1 4DY", "NULL", "NULL"}}));
}

TEST_F(Amendment, ResubmittingTheStoredAddressWritesNothing) {
  Setting("globalNewUpdate", "2");
  const Rows before = Everything();
  Submission s = Stored();
  s.country = u"Great Britain";  // differs from the stored text, but the code names the stored country
  EXPECT_EQ(Amend(s), 0);
  EXPECT_EQ(Everything(), before);
  EXPECT_NE(a_.LastSql.find(u"k.ind_loc_ref = 8"), Text::npos);  // the read of the stored address
}

TEST_F(Amendment, WhatWritesNothingTakesNoWriteTransaction) {
  Setting("globalNewUpdate", "2");
  struct Case {
    const char* name;
    int32_t owner;
    int32_t result;
  } cases[] = {
      {"the stored address", 1, 0},
      {"another owner's link", 2, -1},
  };
  const Rows before = Everything();
  for (const Case& c : cases) {
    Submission s = Stored();
    s.sys_ref = c.owner;
    // Even an explicit request to replace stores nothing when no field differs, or when the link
    // belongs to someone else.
    s.override_action = 2;
    bool began = false;
    // The callback runs just before the next transaction begins, so the flag tells whether the
    // amendment asked for one at all.
    db::RunBeforeNextTransaction([&] { began = true; });
    EXPECT_EQ(Amend(s), c.result) << c.name;
    // The callback has not run and is still armed; it refers to a local of this loop pass, so it
    // must be removed before that local goes away.
    db::RunBeforeNextTransaction(nullptr);
    EXPECT_FALSE(began) << c.name;
    EXPECT_EQ(Everything(), before) << c.name;
  }
}

// A post that changes the address is decided again under the write lock: what another
// writer committed after the post's first read is what it acts on.
TEST_F(Amendment, AChangeCommittedBeforeTheLockIsSeen) {
  Submission selby = Stored();
  selby.town = u"Selby";
  selby.override_action = 1;  // another writer stores the same change, in place
  Submission moved = Stored();
  moved.add1 = u"9 Moor Lane";
  moved.override_action = 2;  // another writer replaces the address
  struct Case {
    const char* name;
    Submission meanwhile;
    int32_t result;
    Text error;
  } cases[] = {
      {"the same change stored meanwhile", selby, 0, Text()},
      {"the address replaced meanwhile", moved, -1,
       u"|This address was replaced after the form was shown: nothing was changed. Open the address again to change "
       u"it."},
  };
  for (const Case& c : cases) {
    // The previous case has changed or closed link 8, so each case puts the starting rows back
    // first.
    db_.Exec("DELETE FROM individual_loc; DELETE FROM location");
    StoreLinkEight();
    Submission s = Stored();
    s.town = u"Selby";
    s.override_action = 2;  // this post would replace the address
    Rows after_other;
    bool began = false;
    // Runs after this post has made its first read and before it holds the write lock, the gap in
    // which another writer can commit.
    db::RunBeforeNextTransaction([&] {
      began = true;
      AmendElsewhere(c.meanwhile);
      // Taken once the other writer has committed, so the last comparison shows that this post
      // added nothing to that writer's result.
      after_other = Everything();
    });
    a_.LastError.clear();
    EXPECT_EQ(Amend(s), c.result) << c.name;
    // Shows that the first read did find a difference; otherwise the result could come from a post
    // that stopped before the lock.
    EXPECT_TRUE(began) << c.name;
    EXPECT_EQ(a_.LastError, c.error) << c.name;
    EXPECT_EQ(Everything(), after_other) << c.name;
  }
}

TEST_F(Amendment, FewChangesUpdateInPlaceManyReplace) {
  Setting("globalNewUpdate", "2");
  Submission one = Stored();
  one.postcode = u"yo1 7hh";  // the letter case counts
  EXPECT_EQ(Amend(one), 8);
  // The postcode is stored in capitals, so this change leaves the same text behind. Location 5 is
  // still the one row, which shows an update in place, and Stored() still describes it for the
  // next step.
  EXPECT_EQ(db_.Rows("SELECT location_ref, postcode FROM location"), (Rows{{"5", "YO1 7HH"}}));
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM individual_loc"), "1");

  Submission three = Stored();
  // Two address lines and the comment differ, which is above the setting of 2, so the location is
  // replaced.
  three.add1 = u"3 High Street";
  three.add2 = u"Clifton";
  three.comments = u"moved";
  EXPECT_EQ(Amend(three), 8);  // the old link's reference stays the result
  // The old link is closed with an end date and loses its main marker, and link 9 takes the marker
  // over. Without that step the owner would have two main locations.
  EXPECT_EQ(db_.Rows("SELECT ind_loc_ref, location_ref, valid_to IS NOT NULL, coalesce(main_location, 'null'), "
                     "edit_link FROM individual_loc ORDER BY 1"),
            (Rows{{"8", "5", "1", "null", "1"}, {"9", "6", "0", "Y", "1"}}));
  EXPECT_EQ(db_.Rows("SELECT address1, address2, town FROM location WHERE location_ref = 6"),
            (Rows{{"3 High Street", "Clifton", "York"}}));
  EXPECT_EQ(db_.Scalar("SELECT address1 FROM location WHERE location_ref = 5"), "1 High Street");  // history kept
}

TEST_F(Amendment, PerTypeSettingAndOverrideDecide) {
  Setting("globalNewUpdate", "1");
  // The setting for type 21 goes before the general one: two fields change against a general
  // setting of 1, yet the location is updated in place.
  Setting("globalLocationUpdate_21", "1");
  Submission many = Stored();
  many.add1 = u"4 High Street";
  many.add2 = u"Clifton";
  EXPECT_EQ(Amend(many), 8);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location"), "1");  // the type's action: in place

  Submission forced = Stored();
  forced.add1 = u"5 High Street";
  // An action given with the post goes before both settings, so this one replaces the address.
  forced.override_action = 2;
  EXPECT_EQ(Amend(forced), 8);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location"), "2");
}

TEST_F(Amendment, AnOwnerThatMayNotEditTheLocationGetsANewOne) {
  Setting("globalNewUpdate", "10");
  // One change is far below the setting of 10 and would be stored in place, but without edit_link
  // the owner must not alter location 5, so a new location is made.
  db_.Exec("UPDATE individual_loc SET edit_link = 0");
  Submission s = Stored();
  s.town = u"Harrogate";
  EXPECT_EQ(Amend(s), 8);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location"), "2");
  EXPECT_EQ(db_.Scalar("SELECT town FROM location WHERE location_ref = 5"), "York");

  Submission in_place = Stored();
  // Link 9 came from the replacement above; link 8 is closed by now and would be refused.
  in_place.ent_loc_ref = 9;
  in_place.town = u"Ripon";
  in_place.main = u"Y";
  // An explicit 1 updates location 6 in place even though edit_link is cleared again.
  in_place.override_action = 1;
  db_.Exec("UPDATE individual_loc SET edit_link = 0 WHERE ind_loc_ref = 9");
  EXPECT_EQ(Amend(in_place), 9);
  EXPECT_EQ(db_.Scalar("SELECT town FROM location WHERE location_ref = 6"), "Ripon");
}

TEST_F(Amendment, ReplacementLinksFurtherOwners) {
  // Contact 4 already has a main location, so the new link has to take the marker from this row.
  db_.Exec("INSERT INTO contact_loc (cont_loc_ref, contact_ref, location_ref, main_location) VALUES (1, 4, 2, 'Y')");
  Submission s = Stored();
  s.add1 = u"6 High Street";
  s.override_action = 2;
  s.link_cont = 4;
  s.link_ind = 7;
  s.link_org = 3;
  s.differentiator = u"shared";
  EXPECT_EQ(Amend(s), 8);
  // The earlier link's marker is cleared to NULL and the new one gets "Y". Further owners are
  // linked with edit_link 0, so sharing a location does not let them change it.
  EXPECT_EQ(db_.Rows("SELECT contact_ref, location_ref, main_location, edit_link, differentiator FROM contact_loc "
                     "ORDER BY cont_loc_ref"),
            (Rows{{"4", "2", "NULL", "NULL", "NULL"}, {"4", "6", "Y", "0", "shared"}}));
  // "N" for the others: but an owner without a main location always gets one.
  EXPECT_EQ(db_.Rows("SELECT individual_ref, location_ref, main_location, edit_link FROM individual_loc WHERE "
                     "individual_ref = 7"),
            (Rows{{"7", "6", "Y", "0"}}));
  EXPECT_EQ(db_.Rows("SELECT organisation_ref, location_ref, main_location, edit_link FROM organisation_loc"),
            (Rows{{"3", "6", "Y", "0"}}));
}

TEST_F(Amendment, EntityTypesInAnyCase) {
  db_.Exec(
      "INSERT INTO organisation_loc (org_loc_ref, organisation_ref, location_ref, type, main_location, edit_link) "
      "VALUES (3, 2, 5, 21, 'Y', 1)");
  Submission s = Stored();
  s.entity = u"Organisation";
  s.sys_ref = 2;
  s.ent_loc_ref = 3;
  s.town = u"Selby";
  s.override_action = 1;
  EXPECT_EQ(Amend(s), 3);
  EXPECT_EQ(db_.Scalar("SELECT town FROM location WHERE location_ref = 5"), "Selby");

  const Rows before = Everything();
  Submission company = Stored();
  // This kind of owner is not one the amendment stores: the link reference comes back as given and
  // no table is touched, even though no link 12 exists.
  company.entity = u"company";
  company.ent_loc_ref = 12;
  EXPECT_EQ(Amend(company), 12);
  EXPECT_EQ(Everything(), before);
}

TEST_F(Amendment, AFailedReplacementLeavesEverythingAsItWasAndKeepsTheCause) {
  // The old link is closed and the new location stored before the refused statement.
  struct Case {
    const char* table;
    const char* description;
  } cases[] = {
      {"individual_loc", "link refused"},
      // A location insert fails quietly; the amendment raises the database's own failure all the same.
      {"location", "location refused"},
  };
  // The error source depends on the database backend in use, so it is asked for and not written
  // out.
  const std::string source = ToUtf8(db_.RefusedSource());
  for (const Case& c : cases) {
    db_.Refuse("INSERT", c.table, c.description);
    const Rows before = Everything();
    Submission s = Stored();
    s.add1 = u"7 High Street";
    s.override_action = 2;
    // With DebugMode off the failure is raised and LastError keeps its text; with it on, the same
    // failure gives 0 and is described in LastError. The loop's first pass leaves the switch on,
    // so it is reset here.
    Session().DebugMode = kFalse;
    a_.LastError = u"kept";
    Error e = testing::ExpectError([&] { Amend(s); });
    EXPECT_EQ(ToUtf8(e.description()), c.description);
    EXPECT_EQ(e.source(), db_.RefusedSource());
    EXPECT_EQ(a_.LastError, u"kept");
    EXPECT_EQ(Everything(), before);

    Session().DebugMode = kTrue;
    EXPECT_EQ(Amend(s), 0);
    EXPECT_EQ(ToUtf8(a_.LastError),
              std::string("Description: ") + c.description + "<br>Source: " + source + "<br>Step: 8");
    EXPECT_EQ(Everything(), before);
    // Lifts the refusal so that the next case fails at its own table.
    db_.StopRefusing(c.table);
  }
}

TEST_F(Amendment, ARolledBackStoreHandsBackNothingOfIt) {
  // A new address whose further link to a contact is refused: the location and the
  // owner's link are rolled back, so neither their reference nor the display name
  // computed for them may reach the page (the reference is issued again to the next
  // link stored on the embedded database; a server's sequence never takes a number back).
  db_.Refuse("INSERT", "contact_loc", "contact refused");
  const Rows before = Everything();
  for (Boolean debug : {kFalse, kTrue}) {
    Session().DebugMode = debug;
    // Built anew in each pass, so the checks on written-back fields start from the values as
    // posted.
    Submission s;
    s.sys_ref = 2;
    s.add1 = u"2 Low Lane";
    s.town = u"Leeds";
    s.cref = 1;
    s.country = u"as posted";
    s.link_cont = 4;
    if (debug.IsTrue()) {
      EXPECT_EQ(Amend(s), 0);
      EXPECT_EQ(ToUtf8(a_.LastError),
                "Description: contact refused<br>Source: " + ToUtf8(db_.RefusedSource()) + "<br>Step: 9");
    } else {
      EXPECT_THROW(Amend(s), Error);
    }
    EXPECT_EQ(s.ent_loc_ref, 0);
    EXPECT_EQ(s.display, u"");
    EXPECT_EQ(s.country, u"as posted");
    EXPECT_EQ(Everything(), before);
  }
  Submission next;
  next.sys_ref = 3;
  next.add1 = u"3 Low Lane";
  if (db_.backend() == testing::Backend::kSqlite) {
    EXPECT_EQ(Amend(next), 9);  // the reference the rolled-back link had
  } else {
    EXPECT_GT(Amend(next), 9);
  }
}

TEST_F(Amendment, AStaleFormDoesNotReplaceTwice) {
  Submission s = Stored();
  s.add1 = u"8 High Street";
  s.override_action = 2;
  EXPECT_EQ(Amend(s), 8);  // the result is the old link, which the page still holds
  const Rows after_first = Everything();

  // Link 8 is closed after the first post, and each action is refused: a second replacement would
  // give the owner two open addresses, and an update in place would rewrite the history.
  for (int32_t action : {2, 1, 0}) {  // the same post again, replacing or updating in place
    Submission again = Stored();
    again.add1 = u"8 High Street";
    again.override_action = action;
    a_.LastError.clear();
    EXPECT_EQ(Amend(again), -1);
    EXPECT_EQ(a_.LastError,
              u"|This address was replaced after the form was shown: nothing was changed. Open the address again to "
              u"change it.");
    EXPECT_EQ(Everything(), after_first);
  }
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM individual_loc WHERE individual_ref = 1 AND valid_to IS NULL"), "1");
}

// Link references are numbered per kind of owner, so link 8 exists in all three link tables. The
// kind picks the table and the owner must match the row found there.
TEST_F(Amendment, ALinkOfAnotherOwnerOrKindIsRefused) {
  db_.Exec(
      "INSERT INTO organisation_loc (org_loc_ref, organisation_ref, location_ref, main_location, edit_link) VALUES "
      "(8, 5, 5, 'Y', 1);"
      "INSERT INTO contact_loc (cont_loc_ref, contact_ref, location_ref, main_location, edit_link) VALUES (8, 6, 5, "
      "'Y', 1);");
  const Rows before = Everything();
  struct Case {
    Text entity;
    int32_t owner;
  } cases[] = {
      {u"INDIVIDUAL", 2},    // individual 1's link posted for individual 2
      {u"ORGANISATION", 1},  // link 8 of organisation_loc is organisation 5's
      {u"CONTACT", 1},       // and contact 6's in contact_loc
  };
  for (const Case& c : cases) {
    Submission s = Stored();
    s.entity = c.entity;
    s.sys_ref = c.owner;
    s.town = u"Selby";
    s.override_action = 2;
    EXPECT_EQ(Amend(s), -1) << ToUtf8(c.entity);
    EXPECT_EQ(a_.LastError, u"|This address does not belong to this record: nothing was changed.");
    EXPECT_EQ(Everything(), before);
  }
}

TEST_F(Amendment, CaptionsWithSeparatorsReadBackWhole) {
  // The form writes the list; the captions come back in the messages as they were.
  forms::ValidationList list;
  // A bar inside a caption is written doubled, so this item becomes "Add1,Street || number:|" and
  // reads back as one caption with one bar.
  list.Add(u"Add1", u"Street | number:");
  list.Add(u"Town", u"Town, or city:");
  list.Add(u"Postcode", u"|Post|code||");
  Submission s;
  s.validator = list.text();
  EXPECT_EQ(Amend(s), -1);
  EXPECT_EQ(a_.LastError,
            u"|Street | number: is a mandatory field.|Town, or city: is a mandatory field.||Post|code|| is a "
            u"mandatory field.");
}

TEST_F(Amendment, TrapReportsTheStage) {
  Session().DebugMode = kTrue;
  Submission missing = Stored();
  // A link that does not exist is an error, not a refusal: it gives 0 with a trap text when
  // DebugMode is on, and is raised when it is off. The step shows how far the call had come.
  missing.ent_loc_ref = 77;
  EXPECT_EQ(Amend(missing), 0);
  EXPECT_TRUE(ToUtf8(a_.LastError).ends_with("<br>Source: quillon<br>Step: 6")) << ToUtf8(a_.LastError);
  EXPECT_TRUE(StartsWith(a_.LastError, u"Description: There is no stored address for link 77"));

  Submission organisation = missing;
  organisation.entity = u"ORGANISATION";
  EXPECT_EQ(Amend(organisation), 0);
  EXPECT_TRUE(ToUtf8(a_.LastError).ends_with("<br>Step: 3")) << ToUtf8(a_.LastError);

  Session().DebugMode = kFalse;
  a_.LastError = u"kept";
  EXPECT_THROW(Amend(missing), Error);
  EXPECT_EQ(a_.LastError, u"kept");
}

}  // namespace
}  // namespace quillon
