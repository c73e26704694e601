// Main markers under concurrency: many threads storing first addresses and main
// numbers for the same owners at once. Counting the owner's markers, clearing them and
// inserting the new row run as one immediate transaction, so no two threads can both
// find an owner without a main location (or both clear before either inserts).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "address/address.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::TestDatabase;

constexpr int kThreads = 16;
constexpr int kOwners = 12;

TEST(MainMarkers, SixteenThreadsLeaveOneMainLocationAndOneMainNumberPerFamily) {
  TestDatabase db;
  db.Exec(
      "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (3, 'TELT');"
      "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code) VALUES (31, 3, 'TEL'), (35, 3, 'FAX');");
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      db.Use();
      address a;
      for (int owner = 1; owner <= kOwners; ++owner) {
        // Every thread stores an address for every owner, in the same order, so that
        // many threads meet at each owner's first address.
        int32_t ref = owner, country_ref = 0, type = 21, region1 = 0, tele_type = t % 2 == 0 ? 31 : 35, none = 0;
        int16_t region2 = 0;
        uint8_t edit_link = 1;
        Boolean invoice;
        Text display, differentiator, address1 = u"Thread " + DecimalText(t), empty, main, cs;
        if (a.InsertIndividualAddress(ref, display, differentiator, address1, empty, empty, empty, empty, empty, empty,
                                      country_ref, type, region1, region2, main, edit_link, invoice, empty, cs) == 0) {
          ++failures[t];
        }
        Text organisation_main;
        if (a.InsertOrganisationAddress(ref, display, differentiator, address1, empty, empty, empty, empty, empty,
                                        empty, country_ref, type, region1, region2, organisation_main, edit_link,
                                        invoice, empty, cs) == 0) {
          ++failures[t];
        }
        Text number = u"0113 " + DecimalText(t), main_number = u"Y";
        if (a.InsertTelephoneNumber(tele_type, ref, none, empty, number, empty, main_number, empty, empty, empty, cs,
                                    none) == u"False") {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  for (const char* table : {"individual_loc", "organisation_loc"}) {
    const std::string owner = std::string(table) == "individual_loc" ? "individual_ref" : "organisation_ref";
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM " + std::string(table)), std::to_string(kThreads * kOwners));
    EXPECT_EQ(db.Rows("SELECT " + owner + ", count(*) FROM " + table + " WHERE main_location = 'Y' GROUP BY " + owner +
                      " HAVING count(*) <> 1"),
              std::vector<std::vector<std::string>>{})
        << table;
    EXPECT_EQ(db.Scalar("SELECT count(DISTINCT " + owner + ") FROM " + table + " WHERE main_location = 'Y'"),
              std::to_string(kOwners));
  }
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM telephone"), std::to_string(kThreads * kOwners));
  EXPECT_EQ(db.Rows("SELECT individual_ref, type, count(*) FROM telephone WHERE main_number = 'Y' GROUP BY "
                    "individual_ref, type HAVING count(*) <> 1"),
            std::vector<std::vector<std::string>>{});
}

}  // namespace
}  // namespace quillon
