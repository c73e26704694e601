/*
 * Searches a member table for rows that match registered column values, and checks both the SQL
 * text and the result. addColumns stores a table.column key with its text value, SearchSQL builds
 * the joins and conditions from these, and search runs them. The result is the member_ref of a
 * single matching row, "0" for none and "-1" for more than one. Building looks the columns up in
 * the database, so DNSConnectionString must be set before SearchSQL once a column is registered.
 * Apart from a repeated key, errors appear when the statement is built or run, not when a column
 * is added.
 */
#include "dedupe/dedupe.h"

#include <gtest/gtest.h>

#include "host/registry.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;

const std::string kSelect = "SELECT member.member_ref, member.individual_ref FROM member";

// Builds one link from member to a table, such as " INNER JOIN individual AS a0 ON
// a0.individual_ref = member.individual_ref". The leading space lets the pieces be appended to
// kSelect and to one another.
std::string Join(const std::string& table, const std::string& alias, const std::string& owner_key) {
  return " INNER JOIN " + table + " AS " + alias + " ON " + alias + "." + owner_key + " = member." + owner_key;
}
std::string IndividualJoin(const std::string& alias) { return Join("individual", alias, "individual_ref"); }
std::string IndividualLocJoin(const std::string& alias) { return Join("individual_loc", alias, "individual_ref"); }
std::string OrganisationJoin(const std::string& alias) { return Join("organisation", alias, "organisation_ref"); }
std::string OrganisationLocJoin(const std::string& alias) {
  return Join("organisation_loc", alias, "organisation_ref");
}
// E-mail rows take a second join to drop the web types. Being an inner join, it also removes
// addresses whose type has no lookup row. Its alias e is fixed, so the pair can appear once in a
// statement.
std::string EmailJoins(const std::string& alias) {
  return Join("email", alias, "individual_ref") + " INNER JOIN lookup AS e ON e.lookup_ref = " + alias +
         ".type AND e.lookup_code NOT LIKE 'WWW%'";
}

class Dedupe : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Use();
    // Only search_ is connected here; a test that makes its own dedupe has to set the string
    // itself.
    search_.DNSConnectionString = db_.connection_string();
  }

  // Values go in as text even for integer and date columns; the conversion to the column's type
  // comes later, when the statement is built.
  void Add(dedupe& d, const std::string& key, const std::string& value) {
    Text k = FromUtf8(key), v = FromUtf8(value);
    d.addColumns(k, v);
  }
  void Add(const std::string& key, const std::string& value) { Add(search_, key, value); }

  // The members of the cases below: two people, an organisation, their addresses and
  // e-mail addresses (one of them under a web type).
  void Seed() {
    // Person 1 (member 1042) is at M1 1AA, and person 2 (1043) shares LS1 4AP with organisation 7
    // (1050). Person 3 has no address or e-mail. Location 102 repeats M1 1AA but is linked to
    // nobody until a test adds the link. Honours are NULL for person 1 and an empty text for
    // person 2, which tells the two apart.
    db_.Exec(
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (4, 'EMLT');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code) VALUES (41, 4, 'EML'), (42, 4, 'WEML'), "
        "(43, 4, 'WWW'), (44, 4, 'wwwb');"
        "INSERT INTO individual (individual_ref, title, forenames, surname, honours, type, date_of_birth) VALUES "
        "(1, 'Mr', 'David', 'Hughes', NULL, 82, '1972-03-08 00:00:00'), (2, 'Dr', 'Priya', 'Sharma', '', NULL, NULL),"
        " (3, 'M', 'Paul', '\u00e9luard', NULL, NULL, NULL);"
        "INSERT INTO organisation (organisation_ref, company_name) VALUES (7, 'Hartley & Webb');"
        "INSERT INTO member (member_ref, individual_ref, organisation_ref, account_name) VALUES "
        "(1042, 1, NULL, 'Mr Hughes'), (1043, 2, NULL, 'Dr Sharma'), (1044, 3, NULL, 'M \u00e9luard'),"
        " (1050, NULL, 7, 'Hartley & Webb');"
        "INSERT INTO location (location_ref, postcode) VALUES (100, 'M1 1AA'), (101, 'LS1 4AP'), (102, 'M1 1AA');"
        "INSERT INTO individual_loc (individual_ref, type, location_ref) VALUES (1, 21, 100), (2, 21, 101);"
        "INSERT INTO organisation_loc (organisation_ref, type, location_ref) VALUES (7, 22, 101);"
        "INSERT INTO email (individual_ref, type, email_address, main_email) VALUES "
        "(1, 41, 'david@example.net', 'Y'), (2, 43, 'priya.web@example.net', 'Y'), "
        "(2, 44, 'priya.blog@example.net', 'N');");
  }

  TestDatabase db_;
  dedupe search_;
};

TEST_F(Dedupe, StatementsForEachJoinRuleAreAcceptedByTheDatabase) {
  struct Case {
    const char* name;
    // A list of pairs, not a map, because the order of registration sets the alias numbers. In the
    // person and postcode case the three columns use up 0 to 2, forenames reusing a0, so the added
    // link is a3 and location, moved behind it, is a4. A member column uses up a number as well,
    // which is why individual is a1 after it.
    std::vector<std::pair<std::string, std::string>> columns;
    // Conditions stand in registration order even where the joins are reordered, since the bound
    // values must meet their question marks in that order.
    std::string sql;
  } cases[] = {
      {"empty registry: every member, no join, no condition", {}, kSelect},
      {"person and postcode: the individual link is added, location moved behind it",
       {{"individual.surname", "Hughes"}, {"individual.forenames", "David"}, {"location.postcode", "M1 1AA"}},
       kSelect + IndividualJoin("a0") + IndividualLocJoin("a3") +
           " INNER JOIN location AS a4 ON a4.location_ref = a3.location_ref"
           " WHERE a0.[surname] = ? AND a0.[forenames] = ? AND a4.[postcode] = ?"},
      {"organisation and postcode: the organisation link is added",
       {{"organisation.company_name", "Hartley & Webb"}, {"location.postcode", "LS1 4AP"}},
       kSelect + OrganisationJoin("a0") + OrganisationLocJoin("a2") +
           " INNER JOIN location AS a3 ON a3.location_ref = a2.location_ref"
           " WHERE a0.[company_name] = ? AND a3.[postcode] = ?"},
      {"person and organisation: only the individual rule applies",
       {{"Individual.Surname", "Hughes"}, {"organisation.company_name", "x"}, {"location.postcode", "M1 1AA"}},
       kSelect + IndividualJoin("a0") + OrganisationJoin("a1") + IndividualLocJoin("a3") +
           " INNER JOIN location AS a4 ON a4.location_ref = a3.location_ref"
           " WHERE a0.[surname] = ? AND a1.[company_name] = ? AND a4.[postcode] = ?"},
      {"two e-mail columns share one alias and one pair of joins",
       {{"email.email_address", "david@example.net"}, {"individual.surname", "Hughes"}, {"email.main_email", "Y"}},
       kSelect + EmailJoins("a0") + IndividualJoin("a1") +
           " WHERE a0.[email_address] = ? AND a1.[surname] = ? AND a0.[main_email] = ?"},
      {"a member column is compared without an alias; parts past the column are ignored",
       {{"member.account_name", "Mr Hughes"}, {"individual.surname.extra", "Hughes"}},
       kSelect + IndividualJoin("a1") + " WHERE member.[account_name] = ? AND a1.[surname] = ?"},
      {"location registered before its link table: joined after it",
       {{"location.postcode", "M1 1AA"}, {"individual_loc.type", "21"}},
       kSelect + IndividualLocJoin("a1") + " INNER JOIN location AS a0 ON a0.location_ref = a1.location_ref" +
           " WHERE a0.[postcode] = ? AND a1.[type] = ?"},
      {"location between the owner and its link, with more tables after",
       {{"individual.surname", "Hughes"},
        {"location.postcode", "M1 1AA"},
        {"individual_loc.type", "21"},
        {"email.type", "41"}},
       kSelect + IndividualJoin("a0") + IndividualLocJoin("a2") +
           " INNER JOIN location AS a1 ON a1.location_ref = a2.location_ref" + EmailJoins("a3") +
           " WHERE a0.[surname] = ? AND a1.[postcode] = ? AND a2.[type] = ? AND a3.[type] = ?"},
      {"both link tables: location joined once, on both links",
       {{"individual.surname", "Hughes"}, {"organisation_loc.type", "22"}, {"location.postcode", "M1 1AA"}},
       kSelect + IndividualJoin("a0") + OrganisationLocJoin("a1") + IndividualLocJoin("a3") +
           " INNER JOIN location AS a4 ON a4.location_ref = a1.location_ref AND a4.location_ref = a3.location_ref"
           " WHERE a0.[surname] = ? AND a1.[type] = ? AND a4.[postcode] = ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per case, as registered columns stay and would add to the next case's
    // conditions.
    dedupe d;
    d.DNSConnectionString = db_.connection_string();
    for (const auto& [key, value] : c.columns) Add(d, key, value);
    EXPECT_EQ(ToUtf8(d.SearchSQL()), c.sql);
    EXPECT_EQ(ToUtf8(d.search()), "0");  // the database accepts it (no member yet)
  }
}

TEST_F(Dedupe, SearchesStoredMembers) {
  Seed();
  struct Case {
    const char* name;
    // LS1 4AP with an individual_loc column finds just member 1043, because organisation 7 at the
    // same postcode is linked through organisation_loc instead.
    std::vector<std::pair<std::string, std::string>> columns;
    // An empty integer value is bound as NULL, and a comparison with NULL is not true, so it finds
    // nothing, not even the people whose type is NULL.
    const char* expected;
  } cases[] = {
      {"one match gives its reference",
       {{"individual.surname", "Hughes"}, {"individual.forenames", "David"}, {"location.postcode", "M1 1AA"}},
       "1042"},
      {"comparisons follow the column's collation", {{"individual.surname", "HUGHES"}}, "1042"},
      {"no match", {{"individual.surname", "Hughes"}, {"location.postcode", "LS1 4AP"}}, "0"},
      {"organisation rule",
       {{"organisation.company_name", "Hartley & Webb"}, {"location.postcode", "LS1 4AP"}},
       "1050"},
      {"two people at one postcode", {{"location.postcode", "LS1 4AP"}, {"individual_loc.type", "21"}}, "1043"},
      {"a member column", {{"member.account_name", "Dr Sharma"}}, "1043"},
      {"e-mail address and type share one alias",
       {{"email.email_address", "david@example.net"}, {"email.type", "41"}},
       "1042"},
      {"e-mail with another type", {{"email.email_address", "david@example.net"}, {"email.type", "42"}}, "0"},
      {"an address under a WWW type never matches", {{"email.email_address", "priya.web@example.net"}}, "0"},
      {"the WWW test ignores letter case", {{"email.email_address", "priya.blog@example.net"}}, "0"},
      {"a number for an integer column", {{"individual.type", "82"}}, "1042"},
      {"an empty integer value is NULL and matches nothing", {{"individual.type", ""}}, "0"},
      {"an empty text value matches the empty text, not NULL", {{"individual.honours", ""}}, "1043"},
      // As the server compares: a date column by the date its text names, texts
      // without their trailing spaces and letter case beyond ASCII.
      {"a date column as its stored text", {{"individual.date_of_birth", "1972-03-08 00:00:00"}}, "1042"},
      {"a date column as an ISO date", {{"individual.date_of_birth", "1972-03-08"}}, "1042"},
      {"a date column in the regional format", {{"individual.date_of_birth", "08/03/1972"}}, "1042"},
      {"another date", {{"individual.date_of_birth", "09/03/1972"}}, "0"},

      {"leading spaces count", {{"individual.surname", " Hughes"}}, "0"},
      {"letter case beyond ASCII", {{"individual.surname", "\u00c9LUARD"}}, "1044"},
      {"accents count", {{"individual.surname", "eluard"}}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dedupe d;
    d.DNSConnectionString = db_.connection_string();
    for (const auto& [key, value] : c.columns) Add(d, key, value);
    EXPECT_EQ(ToUtf8(d.search()), c.expected);
  }
}

// SQL Server's comparison ignores trailing spaces, and so does the embedded database's
// collation; PostgreSQL's citext does not.
TEST_F(Dedupe, TrailingSpacesAreIgnoredAsOnTheServer) {
  QUILLON_SQLITE_ONLY("the embedded database's collation");
  Seed();
  // First the search value carries the extra spaces, further down the stored surname does; both
  // sides have to ignore them.
  Add("individual.surname", "Hughes  ");
  EXPECT_EQ(search_.search(), u"1042");
  db_.Exec("UPDATE individual SET surname = 'Sharma ' WHERE individual_ref = 2");
  dedupe stored_with_space;
  stored_with_space.DNSConnectionString = db_.connection_string();
  Add(stored_with_space, "individual.surname", "Sharma");
  EXPECT_EQ(stored_with_space.search(), u"1043");
}

TEST_F(Dedupe, TwoLinksOfOneMemberCountAsTwoRows) {
  Seed();
  Add("individual.surname", "Hughes");
  Add("location.postcode", "M1 1AA");
  EXPECT_EQ(search_.search(), u"1042");
  // Location 102 has the same postcode as 100, so person 1 now joins twice and member 1042 comes
  // back in two rows. Rows are counted, not distinct members, which gives "-1".
  db_.Exec("INSERT INTO individual_loc (individual_ref, type, location_ref) VALUES (1, 22, 102)");
  EXPECT_EQ(search_.search(), u"-1");
}

TEST_F(Dedupe, EmptyRegistryCountsEveryMember) {
  EXPECT_EQ(search_.search(), u"0");
  // No individual row exists for this reference; the member is found because an empty registry
  // adds no join that would need one.
  db_.Exec("INSERT INTO member (member_ref, individual_ref) VALUES (1042, 1)");
  EXPECT_EQ(search_.search(), u"1042");
  db_.Exec("INSERT INTO member (member_ref, organisation_ref) VALUES (1043, 7)");
  EXPECT_EQ(search_.search(), u"-1");
}

TEST_F(Dedupe, ValuesAreBoundByTheColumnsDataType) {
  Add("individual.type", "82");
  Add("individual.individual_status", "");
  Add("location.region2", "-3");
  // The apostrophe needs no doubling: the value is bound to a question mark and is not part of the
  // SQL text.
  Add("individual.surname", "O'Neill");
  Add("individual.honours", "");
  Add("individual.date_of_birth", "08/03/1972");
  // contact has no join rule, yet building works: the type lookup needs the column to exist, not
  // the table to be joined. Its 2.5 becomes a double.
  Add("contact.rank", "2.5");
  const dedupe::Statement statement = search_.buildSearchSQL();
  // Stops the test here on a wrong count, before the indexes below could run past the end.
  ASSERT_EQ(statement.values.size(), 7u);
  EXPECT_TRUE(statement.values[0].SameAs(Variant(static_cast<int32_t>(82))));
  EXPECT_TRUE(statement.values[1].IsNull());
  EXPECT_TRUE(statement.values[2].SameAs(Variant(static_cast<int32_t>(-3))));
  EXPECT_TRUE(statement.values[3].SameAs(Variant(u"O'Neill")));
  EXPECT_TRUE(statement.values[4].SameAs(Variant(u"")));
  // A server reads the date's text itself; the embedded database is handed the date.
  EXPECT_TRUE(statement.values[5].SameAs(db_.backend() == testing::Backend::kSqlite
                                             ? Variant(*ParseIsoDate("1972-03-08 00:00:00"))
                                             : Variant(u"08/03/1972")));
  EXPECT_TRUE(statement.values[6].SameAs(Variant(2.5)));
}

TEST_F(Dedupe, ADateColumnGivenNoDateFailsAsOnTheServer) {
  Seed();
  // Registering the text succeeds; the error comes with the search, and its number is the same on
  // both databases.
  Add("individual.date_of_birth", "soon");
  EXPECT_EQ(ExpectError([&] { search_.search(); }).number(), 241);
}

TEST_F(Dedupe, AKeyIsRegisteredOnceWhateverItsLetterCase) {
  Seed();
  Add("Individual.Surname", "Hughes");
  // The second spelling is refused by addColumns itself, before any statement is built, and leaves
  // the stored pair as it was.
  Error e = ExpectError([&] { Add("individual.surname", "Sharma"); });
  EXPECT_EQ(e.number(), errors::kKeyAlreadyExists);
  EXPECT_EQ(ToUtf8(search_.SearchSQL()), kSelect + IndividualJoin("a0") + " WHERE a0.[surname] = ?");
  EXPECT_EQ(search_.search(), u"1042");  // the first value stays
}

TEST_F(Dedupe, BadColumnsFailBeforeAnythingRuns) {
  // Column types that are neither numbers nor texts, in each database's own names.
  db_.Exec(db_.backend() == testing::Backend::kSqlite
               ? "CREATE TABLE extra (extra_ref int, token uniqueidentifier, blob varbinary(16))"
               : "CREATE TABLE extra (extra_ref int, token uuid, blob bytea)");
  // A key without a full stop has no second part to read, hence the subscript error. A key with
  // both parts is looked up in the database, and a name not found there is an invalid call. A
  // value that doesn't fit a numeric column is a type mismatch.
  struct Case {
    const char* key;
    const char* value;
    int32_t number;
  } cases[] = {
      {"surname", "Hughes", errors::kSubscriptOutOfRange},                  // no full stop
      {"individual.nosuch", "x", errors::kInvalidProcedureCall},            // unknown column
      {"nosuch.surname", "x", errors::kInvalidProcedureCall},               // unknown table
      {"individual.", "x", errors::kInvalidProcedureCall},                  // empty column part
      {"individual.surname]--", "x", errors::kInvalidProcedureCall},        // never reaches the statement
      {"extra.token", "x", errors::kInvalidProcedureCall},                  // a type in neither list
      {"extra.blob", "x", errors::kInvalidProcedureCall},                   // likewise
      {"individual.type", "eighty-two", errors::kTypeMismatch},             // not a number
      {"location.region1", "99999999999999999999x", errors::kTypeMismatch}  // likewise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    dedupe d;
    d.DNSConnectionString = db_.connection_string();
    Add(d, "individual.surname", "Hughes");
    Add(d, c.key, c.value);
    EXPECT_EQ(ExpectError([&] { d.SearchSQL(); }).number(), c.number);
    // search builds the statement first, so it fails with the same number as SearchSQL.
    EXPECT_EQ(ExpectError([&] { d.search(); }).number(), c.number);
  }
}

TEST_F(Dedupe, TheDatabaseRejectsColumnsOfTablesWithoutAJoin) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> columns;
    // The condition uses a0 although no join introduces it. SearchSQL still succeeds because the
    // column itself exists, and the error is left to the database when search runs.
    std::string sql;
  } cases[] = {
      {"a table without a join rule", {{"contact.job_title", "Director"}}, kSelect + " WHERE a0.[job_title] = ?"},
      {"location without an owner or a link", {{"location.postcode", "M1 1AA"}}, kSelect + " WHERE a0.[postcode] = ?"},
  };
  // The database's own message names the alias it does not know, each in its words.
  const std::string alias = db_.backend() == testing::Backend::kSqlite ? "a0." : "\"a0\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dedupe d;
    d.DNSConnectionString = db_.connection_string();
    for (const auto& [key, value] : c.columns) Add(d, key, value);
    EXPECT_EQ(ToUtf8(d.SearchSQL()), c.sql);
    Error e = ExpectError([&] { d.search(); });
    EXPECT_NE(ToUtf8(e.description()).find(alias), std::string::npos) << ToUtf8(e.description());
  }
}

TEST_F(Dedupe, BuildingMakesTheSearchedDatabaseTheThreadsCurrentOne) {
  Session().ConnectionString = u"Provider=SQLite;Data Source=/elsewhere.db";
  search_.SearchSQL();  // an empty registry looks nothing up
  EXPECT_EQ(Session().ConnectionString, u"Provider=SQLite;Data Source=/elsewhere.db");
  Add("individual.surname", "Hughes");
  // The column lookup needs a connection, and it leaves this object's string in the session for
  // whatever the thread does next.
  search_.SearchSQL();
  EXPECT_EQ(Session().ConnectionString, db_.connection_string());

  // Even an empty string replaces it; the lookups then fail on it.
  dedupe unset;
  Add(unset, "individual.surname", "Hughes");
  EXPECT_EQ(ExpectError([&] { unset.SearchSQL(); }).number(), errors::kConnectionClosed);
  EXPECT_EQ(Session().ConnectionString, u"");
}

TEST_F(Dedupe, ConnectionFailuresReachTheCaller) {
  Add("individual.surname", "Hughes");
  dedupe unset;
  // With no columns there is nothing to look up, so this failure comes from opening the connection
  // for the search itself.
  EXPECT_EQ(ExpectError([&] { unset.search(); }).number(), errors::kConnectionClosed);
  dedupe wrong;
  wrong.DNSConnectionString = u"Provider=SQLite;Data Source=/no/such/folder/members.db";
  Add(wrong, "individual.surname", "Hughes");
  Error e = ExpectError([&] { wrong.search(); });
  EXPECT_NE(ToUtf8(e.description()).find("/no/such/folder/members.db"), std::string::npos);
  dedupe garbled;
  // A provider without a data source is a malformed string, reported as an invalid call and not as
  // a closed connection.
  garbled.DNSConnectionString = u"Provider=SQLite";
  EXPECT_EQ(ExpectError([&] { garbled.search(); }).number(), errors::kInvalidProcedureCall);
}

TEST_F(Dedupe, EveryPathReleasesItsConnections) {
  Seed();
  Add("individual.surname", "Hughes");
  Add("location.postcode", "M1 1AA");
  ASSERT_EQ(search_.search(), u"1042");
  // Counted after a successful search, when the pool already holds the handles a search uses.
  const int handles = db::OpenHandleCount();
  // One object for each way out: the database rejects no_join's statement, mismatch and unknown
  // fail while building, and several stops early because persons 1 and 2 both have a link of type
  // 21.
  dedupe no_join, mismatch, unknown, several;
  for (dedupe* d : {&no_join, &mismatch, &unknown, &several}) d->DNSConnectionString = db_.connection_string();
  Add(no_join, "contact.job_title", "Director");
  Add(mismatch, "individual.type", "x");
  Add(unknown, "individual.nosuch", "x");
  Add(several, "individual_loc.type", "21");
  // Repeated so that a handle lost in one pass adds up and shows in the count.
  for (int i = 0; i < 5; ++i) {
    ExpectError([&] { no_join.search(); });
    ExpectError([&] { mismatch.search(); });
    ExpectError([&] { unknown.search(); });
    EXPECT_EQ(several.search(), u"-1");  // stops reading after the second row
    EXPECT_EQ(search_.search(), u"1042");
  }
  // A connection or cursor left open would hold its handle out of the pool, and the
  // next search would open another.
  EXPECT_EQ(db::OpenHandleCount(), handles);
}

TEST_F(Dedupe, PagesReachItByIdentifier) {
  Seed();
  host::Registry& r = host::Registry::Instance();
  ObjectRef d = r.Create("quillon.dedupe");
  host::Arguments put{Variant(db_.connection_string())};
  // Letter case in member names does not matter: the put uses lower case, the get below mixed
  // case.
  r.Invoke(d, "dnsconnectionstring", host::kPropertyPut, put);
  host::Arguments get;
  EXPECT_EQ(r.Invoke(d, "DNSConnectionString", host::kPropertyGet, get).ToText(), db_.connection_string());
  host::Arguments surname{Variant(u"INDIVIDUAL.SURNAME"), Variant(u"Sharma")};
  r.Invoke(d, "addColumns", host::kMethod, surname);
  EXPECT_EQ(surname[0].ToText(), u"INDIVIDUAL.SURNAME");  // the caller's key is not changed
  host::Arguments again{Variant(u"individual.surname"), Variant(u"Hughes")};
  // The error raised inside addColumns comes through Invoke with its number intact.
  EXPECT_EQ(ExpectError([&] { r.Invoke(d, "ADDCOLUMNS", host::kMethod, again); }).number(), errors::kKeyAlreadyExists);
  host::Arguments none;
  EXPECT_EQ(ToUtf8(r.Invoke(d, "SearchSQL", host::kPropertyGet, none).ToText()),
            kSelect + IndividualJoin("a0") + " WHERE a0.[surname] = ?");
  // Sharma is person 2, whose member is 1043; the refused Hughes has left no trace.
  EXPECT_EQ(r.Invoke(d, "search", host::kMethod, none).ToText(), u"1043");
}

}  // namespace
}  // namespace quillon
