/*
 * Runs the telephone insert and update of address against a test database and compares stored
 * rows, returned text, last SQL text and last error. A test fills a Number, hands it to Insert or
 * Update, and reads the table back through db_. SetUp makes the database current and stores the
 * four type codes before a test uses a_. An insert that fails returns "False", whereas a refused
 * update throws.
 */
#include <gtest/gtest.h>

#include "address/address.h"
#include "address/record_tables.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::TestDatabase;
using Rows = std::vector<std::vector<std::string>>;

// One call's arguments, defaulting to a telephone of individual 1. A reference of 0 is stored as
// NULL. Only Update reads ref and only Insert reads contact.
struct Number {
  int32_t ref = 0, type = 31, individual = 1, organisation = 0;
  Text std_code, number = u"0113 496 0000", extension, main, valid_from, valid_to, comments, connection;
  int32_t contact = 0;
};

class Telephones : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Use();
    // Telephone types 31 (TEL) and 32 (MOB), fax types 35 (FAX) and 36 (FAXW).
    db_.Exec(
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (3, 'TELT');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code) VALUES (31, 3, 'TEL'), (32, 3, 'MOB'), "
        "(35, 3, 'FAX'), (36, 3, 'FAXW');");
  }
  Text Insert(Number& n) {
    return a_.InsertTelephoneNumber(n.type, n.individual, n.organisation, n.std_code, n.number, n.extension, n.main,
                                    n.valid_from, n.valid_to, n.comments, n.connection, n.contact);
  }
  void Update(Number& n) {
    a_.UpdateTelephoneNumber(n.ref, n.type, n.individual, n.organisation, n.std_code, n.number, n.extension, n.main,
                             n.valid_from, n.valid_to, n.comments, n.connection);
  }
  // A missing marker reads as 'null', which keeps it distinct from 'N'. Ordering by telephone_ref
  // makes the rows comparable in insertion order.
  Rows Mains() {
    return db_.Rows("SELECT telephone_ref, type, coalesce(main_number, 'null') FROM telephone ORDER BY 1");
  }
  TestDatabase db_;
  address a_;
};

TEST_F(Telephones, MainMarkerStaysPerFamily) {
  Number tel, fax, mobile, fax2;
  tel.main = u"Y";
  fax.type = 35;
  fax.main = u"y";
  EXPECT_EQ(Insert(tel), u"1");
  EXPECT_EQ(Insert(fax), u"2");
  mobile.type = 32;
  mobile.main = u"Y";
  Insert(mobile);  // takes the telephones' marker, not the fax's
  EXPECT_EQ(Mains(), (Rows{{"1", "31", "N"}, {"2", "35", "Y"}, {"3", "32", "Y"}}));
  fax2.type = 36;
  fax2.main = u"Y";
  Insert(fax2);
  // Type 36 takes the marker from row 2 of type 35, while row 3 keeps its own: 31 and 32 form one
  // family, 35 and 36 the other.
  EXPECT_EQ(Mains(), (Rows{{"1", "31", "N"}, {"2", "35", "N"}, {"3", "32", "Y"}, {"4", "36", "Y"}}));
  // Another owner's numbers are untouched.
  Number other;
  other.individual = 2;
  other.main = u"Y";
  Insert(other);
  EXPECT_EQ(db_.Scalar("SELECT main_number FROM telephone WHERE telephone_ref = 3"), "Y");
}

TEST_F(Telephones, InsertValues) {
  Number none, lower, contact;
  none.main.clear();
  Insert(none);
  lower.main = u"n";
  lower.valid_to = u"GetDate()";
  // The same day in day/month and month/day order, so the regional setting can't change the stored
  // value.
  lower.valid_from = u"01/01/2025";
  lower.extension = u" 12 ";
  Insert(lower);
  contact.individual = 0;
  contact.contact = 7;
  contact.type = 0;
  Insert(contact);
  // An empty marker, extension or date becomes NULL, as do references and types of 0. Spaces in
  // the extension are kept, and GetDate() given as a text yields a stored time.
  EXPECT_EQ(db_.Rows("SELECT individual_ref, organisation_ref, type, extension, main_number, valid_from, "
                     "valid_to IS NOT NULL, Contact_Ref FROM telephone ORDER BY telephone_ref"),
            (Rows{{"1", "NULL", "31", "NULL", "NULL", "NULL", "0", "NULL"},
                  {"1", "NULL", "31", " 12 ", "N", "2025-01-01 00:00:00", "1", "NULL"},
                  {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "0", "7"}}));
  Number bad;
  bad.valid_from = u"not a date";
  EXPECT_EQ(Insert(bad), u"False");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM telephone"), "3");
}

TEST_F(Telephones, UpdateLeavesBlankAndMinusOneAlone) {
  db_.Exec(
      "INSERT INTO telephone (telephone_ref, individual_ref, organisation_ref, type, std_code, number, extension, "
      "main_number, comments, valid_from) VALUES (1, 5, 6, 31, '0113', '111', '9', 'Y', 'note', '2020-01-01')");
  Number n;
  n.ref = 1;
  // -1 for a reference or type, and "Blank" for a text, mean that the column keeps its value. Only
  // number is left to assign, as the SQL text below shows.
  n.individual = n.organisation = n.type = -1;
  n.std_code = n.extension = n.main = n.comments = n.valid_from = n.valid_to = u"Blank";
  n.number = u"222";
  Update(n);
  EXPECT_EQ(db_.Rows("SELECT individual_ref, organisation_ref, type, std_code, number, extension, main_number, "
                     "comments, valid_from FROM telephone"),
            (Rows{{"5", "6", "31", "0113", "222", "9", "Y", "note", "2020-01-01 00:00:00"}}));
  EXPECT_EQ(a_.LastSql, u"UPDATE telephone SET number = '222' WHERE telephone_ref = 1");

  Number cleared;  // omitted references clear their columns; an empty Main leaves the marker
  cleared.ref = 1;
  cleared.type = 32;
  cleared.individual = 0;
  cleared.number = u"333";
  cleared.valid_to = u"GETDATE()";
  Update(cleared);
  // Unlike "Blank", the empty comments text overwrites the stored note with NULL.
  EXPECT_EQ(db_.Rows("SELECT coalesce(CAST(individual_ref AS text), 'null'), coalesce(CAST(organisation_ref AS text), "
                     "'null'), type, main_number, valid_to IS NOT NULL, coalesce(comments, 'null') FROM telephone"),
            (Rows{{"null", "null", "32", "Y", "1", "null"}}));
}

TEST_F(Telephones, UpdateMovesTheMainMarkerWithinTheFamily) {
  db_.Exec(
      "INSERT INTO telephone (telephone_ref, individual_ref, type, main_number) VALUES "
      "(1, 5, 31, 'Y'), (2, 5, 35, 'Y'), (3, 5, 32, 'N')");
  Number n;
  n.ref = 3;
  n.type = 32;
  n.individual = 5;
  n.main = u"y";
  Update(n);
  // Row 1 gives up the marker because type 31 shares a family with type 32; the fax in row 2 keeps
  // its own.
  EXPECT_EQ(Mains(), (Rows{{"1", "31", "N"}, {"2", "35", "Y"}, {"3", "32", "Y"}}));
}

TEST_F(Telephones, AMainNumberThatIsNotStoredLeavesTheOldOneMain) {
  db_.Exec(
      "INSERT INTO telephone (telephone_ref, individual_ref, type, main_number) VALUES (1, 1, 31, 'Y'), (2, 1, 32, "
      "'N');");
  db_.Refuse("INSERT", "telephone", "number refused");
  // All tables are captured, so a half-finished write shows wherever it left a change. Row 1 must
  // still hold "Y" after the refused insert.
  const Rows before = testing::AllTables(db_);
  for (Boolean debug : {kFalse, kTrue}) {
    Session().DebugMode = debug;
    Number n;
    n.main = u"Y";
    EXPECT_EQ(Insert(n), u"False");
    EXPECT_EQ(testing::AllTables(db_), before);
    EXPECT_TRUE(StartsWith(a_.LastSql, u"INSERT INTO telephone (individual_ref"));
    EXPECT_EQ(ToUtf8(a_.LastError), std::to_string(db_.RefusedNumber()) + ": number refused");
  }
  // An update refused after the marker was taken from the others gives it back.
  db_.StopRefusing("telephone");
  // The refusal covers updates of number alone, so clearing row 1's marker succeeds and the
  // statement that writes the number then fails.
  db_.Refuse("UPDATE OF number", "telephone", "update refused");
  Number update;
  update.ref = 2;
  update.type = 32;
  update.main = u"Y";
  EXPECT_THROW(Update(update), Error);
  EXPECT_EQ(testing::AllTables(db_), before);
}

TEST_F(Telephones, UpdateWithNothingToAssignRunsNoStatement) {
  Number n;
  n.ref = 1;
  n.individual = n.organisation = n.type = -1;
  // main, valid_from and valid_to stay empty, which also assigns nothing, so no SET clause
  // remains.
  n.std_code = n.number = n.extension = n.comments = u"Blank";
  a_.LastSql = u"previous";
  const int64_t opens = db::ThreadStatementCount();
  Update(n);
  EXPECT_EQ(db::ThreadStatementCount(), opens);
  EXPECT_EQ(a_.LastSql, u"previous");
}

}  // namespace
}  // namespace quillon
