/*
 * Tests an address object against a test database: session-wide setters, closing location links,
 * handing a location's editing link to one owner, and the trap that decides whether an error is
 * thrown or recorded. SetUp makes the database current before a test body runs, SharedLocation
 * fills it, and EditLinks reads the link tables back as one sorted list, so a test can compare the
 * whole state. Settings such as DebugMode live in the thread's Session, while LastSql and
 * LastError belong to the object. The last test changes an owner through the host registry, by
 * name.
 */
#include "address/address.h"

#include <gtest/gtest.h>

#include "general/diagnostics.h"
#include "host/registry.h"
#include "platform/dictionary.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;
using testing::TestDatabase;
using Rows = std::vector<std::vector<std::string>>;

class AddressObject : public ::testing::Test {
 protected:
  void SetUp() override { db_.Use(); }
  // Location 10 shared by individual link 42, organisation link 7 and contact link 3;
  // link 99 of individual_loc belongs to location 11.
  void SharedLocation() {
    // Individual link 42 starts with edit_link 0 and the other two links of location 10 with 1, so
    // a transfer to 42 has to change a row in each of the three tables.
    db_.Exec(
        "INSERT INTO location (location_ref, address1) VALUES (10, 'Shared House'), (11, 'Elsewhere');"
        "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, edit_link) VALUES (42, 1, 10, 0), (99, "
        "2, 11, 1);"
        "INSERT INTO organisation_loc (org_loc_ref, organisation_ref, location_ref, edit_link) VALUES (7, 1, 10, 1);"
        "INSERT INTO contact_loc (cont_loc_ref, contact_ref, location_ref, edit_link) VALUES (3, 1, 10, 1);");
  }
  Rows EditLinks() {
    // The letter tags the source table and the ORDER BY fixes the order, so equal states give
    // equal Rows. Right after SharedLocation the list is C 3 1, I 42 0, I 99 1, O 7 1.
    return db_.Rows(
        "SELECT 'I', ind_loc_ref, edit_link FROM individual_loc UNION ALL SELECT 'O', org_loc_ref, edit_link FROM "
        "organisation_loc UNION ALL SELECT 'C', cont_loc_ref, edit_link FROM contact_loc ORDER BY 1, 2");
  }
  TestDatabase db_;
};

TEST_F(AddressObject, SettersWriteTheThreadsSessionForEveryObject) {
  address a, b;
  // kTrue holds -1, so a Boolean of 1 is non-zero and still not equal to kTrue.
  Boolean on = kTrue, one{1};
  Text ip = u"192.0.2.1", cs = u"Provider=SQLite;Data Source=x.db";
  int32_t text_id = 3;
  ObjectRef dict = std::make_shared<Dictionary>();
  a.SysDebug(on);
  a.OnErrorOnly(one);
  a.RemoteHostIP(ip);
  a.Connection(cs);
  a.TextID(text_id);
  a.appDictShowText(dict);
  a.appDictWebConfig(dict);
  EXPECT_TRUE(Session().DebugMode.IsTrue());
  EXPECT_EQ(Session().ErrorOnlyMode.value, 1);  // kept as given: 1 is not "on"
  EXPECT_TRUE(SuccessTraceOn());                // debug on; error-only holds 1, which is not -1
  EXPECT_EQ(Session().ConnectionString, cs);
  EXPECT_EQ(Session().TextID, 3);
  EXPECT_EQ(Session().ShowTextDictionary, dict);  // the caller's object, shared
  Text empty;
  b.Connection(empty);
  EXPECT_TRUE(Session().ConnectionString.empty());

  // LastSql and LastError belong to each object.
  a.LastSql = u"one";
  a.LastError = u"first";
  EXPECT_TRUE(b.LastSql.empty());
  EXPECT_TRUE(b.LastError.empty());
}

TEST_F(AddressObject, InvalidateLocationClosesTheGivenLinksOnly) {
  SharedLocation();
  address a;
  int32_t none = 0, ind = 42, org = 0, cont = 3;
  // The counter runs on for the whole thread, so it is read before the call and compared, not
  // expected to be 0.
  const int64_t opens = db::ThreadStatementCount();
  EXPECT_TRUE(a.InvalidateLocation(none, none, none).IsEmpty());
  EXPECT_EQ(db::ThreadStatementCount(), opens);  // no statement at all
  int32_t negative = -5;
  // With -5 in the middle position the links on both sides of it are still closed.
  EXPECT_TRUE(a.InvalidateLocation(ind, negative, cont).IsEmpty());
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM individual_loc WHERE valid_to IS NOT NULL"), "1");
  EXPECT_EQ(db_.Scalar("SELECT ind_loc_ref FROM individual_loc WHERE valid_to IS NOT NULL"), "42");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM organisation_loc WHERE valid_to IS NOT NULL"), "0");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM contact_loc WHERE valid_to IS NOT NULL"), "1");
  EXPECT_TRUE(a.LastSql.empty());
  (void)org;
}

TEST_F(AddressObject, ChangeLocationOwnerMovesTheEditingLink) {
  SharedLocation();
  address a;
  int32_t location = 10, link = 42;
  Text kind = u"Individual";
  EXPECT_TRUE(a.ChangeLocationOwner(location, link, kind).IsTrue());
  // The clearing goes by location_ref, which is why link 99 of location 11 keeps its 1 while 3 and
  // 7 drop to 0.
  EXPECT_EQ(EditLinks(), (Rows{{"C", "3", "0"}, {"I", "42", "1"}, {"I", "99", "1"}, {"O", "7", "0"}}));
  EXPECT_EQ(a.LastSql, u"UPDATE individual_loc SET edit_link = 1 WHERE ind_loc_ref = 42");
}

TEST_F(AddressObject, ChangeLocationOwnerRefusesWithoutChangingAnything) {
  SharedLocation();
  address a;
  struct Case {
    int32_t link;
    const char16_t* kind;
  } cases[] = {
      {99, u"o"},          // no organisation link 99
      {42, u"x-unknown"},  // a kind that names no table
      {99, u"I"},          // individual link 99 exists, but of location 11
      {42, u""},
  };
  const Rows before = EditLinks();
  for (const auto& c : cases) {
    int32_t location = 10, link = c.link;
    Text kind = c.kind;
    // The marker text makes it visible that a refusal empties LastSql; on a fresh object the check
    // would pass even if the call left it alone.
    a.LastSql = u"previous";
    EXPECT_FALSE(a.ChangeLocationOwner(location, link, kind).IsTrue()) << ToUtf8(c.kind);
    EXPECT_TRUE(a.LastSql.empty());
    EXPECT_EQ(EditLinks(), before);
  }
}

TEST_F(AddressObject, ChangeLocationOwnerFailureLeavesEveryLinkAsItWas) {
  SharedLocation();
  // The last of the clearing updates fails: the two before it must not stay done.
  db_.Refuse("UPDATE OF edit_link", "individual_loc", "refused");
  const Rows before = EditLinks();
  address a;
  int32_t location = 10, link = 7;
  Text kind = u"O";
  a.LastError = u"untouched";
  // The error is kept so that its number can be compared with LastError once the debug switch is
  // on.
  Error e = ExpectError([&] { a.ChangeLocationOwner(location, link, kind); });
  EXPECT_NE(ToUtf8(e.description()).find("refused"), std::string::npos);
  EXPECT_EQ(a.LastError, u"untouched");  // no trap with the debug switch off
  EXPECT_EQ(EditLinks(), before);

  Session().DebugMode = kTrue;
  // The same failure now comes back as False instead of an exception, and the links are rolled
  // back in this mode too.
  EXPECT_FALSE(a.ChangeLocationOwner(location, link, kind).IsTrue());
  EXPECT_EQ(ToUtf8(a.LastError), std::to_string(e.number()) + ": refused");
  EXPECT_EQ(a.LastSql, u"UPDATE individual_loc SET edit_link = 0 WHERE location_ref = 10");
  EXPECT_EQ(EditLinks(), before);
}

TEST(DiagnosticsTrace, TrapOnlyWhenTheSwitchIsOn) {
  // This test has no fixture, so it resets the thread's session itself, here and at the end, to
  // keep its switches out of other tests.
  Session() = SessionState();
  Text caught;
  auto fail = [] { throw Error(1234, u"it broke", u"unit"); };
  auto trap = [&](const Error& e) { caught = StepForm(e, u"4", u" of 6"); };
  EXPECT_THROW(RunWithDebugTrap(fail, trap), Error);
  Session().DebugMode = Boolean(1);  // only -1 arms the trap
  EXPECT_THROW(RunWithDebugTrap(fail, trap), Error);
  Session().DebugMode = kTrue;
  RunWithDebugTrap(fail, trap);
  EXPECT_EQ(caught, u"Description: it broke<br>Source: unit<br>Step: 4 of 6");
  EXPECT_EQ(NamedCodeForm(u"DisplayAddressName", Error(13, u"Type mismatch")),
            u"DisplayAddressName:- 13: Type mismatch");
  EXPECT_TRUE(SuccessTraceOn());
  Session().ErrorOnlyMode = kTrue;
  EXPECT_FALSE(SuccessTraceOn());
  Session() = SessionState();
}

TEST_F(AddressObject, ReachableThroughTheHost) {
  SharedLocation();
  auto& registry = host::Registry::Instance();
  ObjectRef a = registry.Create("quillon.address");
  host::Arguments cs{Variant(db_.connection_string())};
  registry.Invoke(a, "connection", host::kMethod, cs);
  // A 16-bit number, a text and a lower-case kind go in, so the host has to convert them to the
  // int32 parameters. Link 3 already has edit_link 1 and is still set again after the clearing, as
  // LastSql shows.
  host::Arguments args{Variant(static_cast<int16_t>(10)), Variant(u"3"), Variant(u"contact")};
  EXPECT_TRUE(registry.Invoke(a, "ChangeLocationOwner", host::kMethod, args).SameAs(Variant(kTrue)));
  host::Arguments none;
  EXPECT_EQ(registry.Invoke(a, "LastSql", host::kPropertyGet, none).ToText(),
            u"UPDATE contact_loc SET edit_link = 1 WHERE cont_loc_ref = 3");
}

}  // namespace
}  // namespace quillon
