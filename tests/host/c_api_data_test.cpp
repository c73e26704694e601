// The page's own statements, transactions and databases through the public interface,
// on the run's database.
#include <gtest/gtest.h>
#include <unistd.h>

#include "quillon/quillon.hpp"
#include "support/test_database.h"

namespace {

using quillon::api::Object;
using quillon::api::Value;
using quillon::testing::TestDatabase;

// Each test starts from two rows, one plain and one with a quote in the surname and a NULL
// forename. The tests work through cs_ or the thread's current connection string and check the
// outcome through db_.
class PageData : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Use();
    cs_ = quillon::ToUtf8(db_.connection_string());
    db_.Exec(
        "INSERT INTO individual (individual_ref, surname, forenames) VALUES (1, 'Hughes', 'David'), "
        "(2, 'O''Neill', NULL)");
  }
  TestDatabase db_;
  std::string cs_;
};

TEST_F(PageData, QueriesBindTheirValuesAndReadRowsForward) {
  // LIKE '%' matches both surnames, and ORDER BY puts Hughes before O'Neill, so the row checks
  // below can rely on that order.
  quillon::api::Rows rows = quillon::api::Query(
      cs_, "SELECT individual_ref AS Ref, surname, forenames FROM individual WHERE surname LIKE ? ORDER BY surname",
      {Value("%")});
  ASSERT_EQ(rows.Columns(), 3);
  EXPECT_EQ(rows.Name(0), "Ref");
  // Rows stand before the first row until Next is called, so it comes ahead of the first read.
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows[0].Long(), 1);
  EXPECT_EQ(rows[1].Text(), "Hughes");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows[1].Text(), "O'Neill");  // a quote is a value, never part of the statement
  EXPECT_TRUE(rows[2].IsNull());
  EXPECT_FALSE(rows.Next());
  EXPECT_THROW(rows[0], quillon::api::Error);  // past the last row

  // A statement without rows, on the thread's current connection string.
  quillon::api::Query("", "UPDATE individual SET forenames = ? WHERE individual_ref = ?", {Value("Siobhan"), 2});
  EXPECT_EQ(db_.Scalar("SELECT forenames FROM individual WHERE individual_ref = 2"), "Siobhan");
  try {
    quillon::api::Query(cs_, "SELECT no_such_column FROM individual");
    FAIL() << "no error";
  } catch (const quillon::api::Error& e) {
    EXPECT_FALSE(e.source().empty());
  }
}

TEST_F(PageData, ATransactionGroupsThePagesCallsAllOrNothing) {
  const Object addr = Object::Create("quillon.address");
  addr.Call("Connection", cs_);
  // The arguments are built afresh for each call because CallWith takes them by reference and a
  // member may write to them. The town is the seventh of nine.
  auto store = [&](const char* town) {
    std::vector<Value> args{1, "", "", "1 High Street", "", "", town, "", "yo1 7hh"};
    return addr.CallWith("InsertIndividualAddress", args).Long();
  };
  {
    // The inner block sets the transaction's lifetime. Its end must undo both the address object's
    // insert, made on cs_, and the plain statement, made on the thread's current string.
    quillon::api::Transaction transaction;
    EXPECT_GT(store("York"), 0);
    quillon::api::Query("", "UPDATE individual SET forenames = 'Dai' WHERE individual_ref = 1");
    // left without Commit: both undone
  }
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM location"), "0");
  EXPECT_EQ(db_.Scalar("SELECT forenames FROM individual WHERE individual_ref = 1"), "David");

  // This one can start only because the first ended with its block.
  quillon::api::Transaction transaction;
  // The refused second transaction must leave the open one usable: the insert and Commit below
  // still succeed.
  EXPECT_THROW(quillon::api::Transaction(), quillon::api::Error);  // one at a time
  EXPECT_GT(store("Leeds"), 0);
  transaction.Commit();
  // York was rolled back, so Leeds is the only row this can find.
  EXPECT_EQ(db_.Scalar("SELECT town FROM location"), "Leeds");
}

TEST(DatabaseCreation, RefusesWhatItCannotMakeOrMayNotReplace) {
  // The process number keeps runs going on at the same time off each other's file.
  const std::string path = "/tmp/quillon-create-" + std::to_string(getpid()) + ".db";
  // A file left by an earlier process with the same number would make the first creation fail,
  // since flags of 0 keep an existing file.
  unlink(path.c_str());
  quillon::api::CreateDatabase(path, 0);
  // Gives 0 on success and the error's number otherwise, so each target below is one comparison.
  // Any failure's description is also checked for the password.
  auto number_of = [](const std::string& target, int flags) {
    try {
      quillon::api::CreateDatabase(target, flags);
      return 0;
    } catch (const quillon::api::Error& e) {
      EXPECT_EQ(e.description().find("s3cret"), std::string::npos) << e.description();
      return static_cast<int>(e.number());
    }
  };
  EXPECT_EQ(number_of(path, 0), 58);                                                  // kept without REPLACE
  EXPECT_EQ(number_of(path, QUILLON_DATABASE_REPLACE | QUILLON_DATABASE_SAMPLE), 0);  // made again, with data
  EXPECT_EQ(number_of("Driver=SQL Server;Server=x;PWD=s3cret", 0), 5);
  EXPECT_EQ(number_of("Provider=SQLite;Data Source=:memory:", 0), 5);
  // REPLACE must not extend to a directory: the call fails and /tmp stays.
  EXPECT_EQ(number_of("/tmp", QUILLON_DATABASE_REPLACE), 75);  // not a file
  // SQLite can keep its write-ahead log and shared-memory index beside the database under these
  // suffixes.
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());

  EXPECT_EQ(quillon::api::HidePasswords("Provider=PostgreSQL;Database=d;Password=s3cret",
                                        "Provider=PostgreSQL;Database=d;Password=s3cret"),
            "Provider=PostgreSQL;Database=d;Password=");
}

TEST(ClassListing, EveryClassWithItsMembers) {
  int flags = 0;
  bool found_address = false, found_enumeration = false;
  // The listing has no count: indexes run from 0 until the name comes back null.
  for (int32_t i = 0; const char* prog_id = quillon_class_at(i, &flags); ++i) {
    if (std::string(prog_id) == "quillon.address") {
      // Assigned from the flag, so a class that is listed but not creatable still fails the check
      // at the end.
      found_address = (flags & QUILLON_CLASS_CREATABLE) != 0;
      int kinds = 0;
      bool has_connection = false;
      for (int32_t m = 0; const char* name = quillon_class_member_at(prog_id, m, &kinds, nullptr); ++m) {
        has_connection = has_connection || std::string(name) == "Connection";
      }
      EXPECT_TRUE(has_connection);
    }
    if ((flags & QUILLON_CLASS_ENUMERATION) != 0) {
      int32_t value = 0;
      // An enumeration has to have at least one member, so index 0 must exist. Either output
      // pointer may be null when the caller doesn't want it.
      EXPECT_NE(quillon_class_member_at(prog_id, 0, nullptr, &value), nullptr) << prog_id;
      found_enumeration = true;
    }
  }
  EXPECT_TRUE(found_address);
  EXPECT_TRUE(found_enumeration);
  EXPECT_EQ(quillon_class_at(100000, nullptr), nullptr);
}

TEST(ClassListing, DefaultAndEnumerationMembers) {
  // A null in the table means that the class has no such special member.
  const struct {
    const char* prog_id;
    const char* default_member;
    const char* enumeration;
  } cases[] = {
      {"quillon.Report", "PageInstanceItem", "NewEnum"},
      {"QUILLON.REPORT", "PageInstanceItem", "NewEnum"},  // identifiers in any case
      {"quillon.ReportParameterSet", "Item", nullptr},    // its NewEnum is an ordinary property
      {"CaprockDCT.Dictionary", "Item", nullptr},
      {"quillon.Helper", nullptr, nullptr},
      {"quillon.NoSuchClass", nullptr, nullptr},
  };
  // Turns null into a printable text, so the comparisons are of contents and not of pointers, and
  // a missing member can be compared too.
  const auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string("(none)"); };
  for (const auto& c : cases) {
    EXPECT_EQ(text(quillon_class_special_member(c.prog_id, QUILLON_DEFAULT_MEMBER)), text(c.default_member))
        << c.prog_id;
    EXPECT_EQ(text(quillon_class_special_member(c.prog_id, QUILLON_ENUMERATION_MEMBER)), text(c.enumeration))
        << c.prog_id;
  }
  EXPECT_EQ(quillon_class_special_member(nullptr, QUILLON_DEFAULT_MEMBER), nullptr);
  EXPECT_EQ(quillon_class_special_member("quillon.Report", 99), nullptr);
}

}  // namespace
