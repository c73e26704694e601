// The test database reads back alike on either database: every comparison of the
// suites rests on it.
#include "support/test_database.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quillon::testing {
namespace {

// The values cover places where two databases could print differently: a doubled quote inside a
// literal, both truth values and a NULL. LastUpdated is left out of the insert and read back
// through IS NULL, so its "1" means true.
TEST(TestDatabaseItself, ReadsBackAsTheEmbeddedDatabaseDoes) {
  TestDatabase db;
  db.Exec(
      "INSERT INTO ReportParameter (ReportParameter_REF, ParameterName, ParameterUserDefined, ParameterPublic) VALUES "
      "(7, 'O''Brien', TRUE, NULL), (8, 'Plain', FALSE, FALSE)");
  EXPECT_EQ(db.Rows("SELECT ReportParameter_REF, ParameterName, ParameterUserDefined, ParameterPublic, LastUpdated IS "
                    "NULL FROM ReportParameter ORDER BY 1"),
            (TableRows{{"7", "O'Brien", "1", "NULL", "1"}, {"8", "Plain", "0", "0", "1"}}));
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM ReportParameter WHERE ParameterName = 'nobody'"), "0");
  // No row has reference 9, so Scalar gives "" instead of failing; the count above still yields
  // one row, which reads "0".
  EXPECT_EQ(db.Scalar("SELECT ParameterName FROM ReportParameter WHERE ReportParameter_REF = 9"), "");

  // Rows inserted with their references do not meet the references handed out next.
  db.Exec("INSERT INTO web_config (web_config_ref, global_config) VALUES (3, 'first')");
  // Reference 3 was stored explicitly, so the next one handed out must be 4. On PostgreSQL this
  // rests on Exec having moved the sequence past 3 after the insert before.
  db.Exec("INSERT INTO web_config (global_config) VALUES ('second')");
  EXPECT_EQ(db.Scalar("SELECT web_config_ref FROM web_config WHERE global_config = 'second'"), "4");
  // The highest stored reference is 4, yet 40 now counts as the last one handed out, so the next
  // insert gets 41.
  db.SetLastIdentity("web_config", 40);
  db.Exec("INSERT INTO web_config (global_config) VALUES ('third')");
  EXPECT_EQ(db.Scalar("SELECT web_config_ref FROM web_config WHERE global_config = 'third'"), "41");

  // Insertion order, whatever an update did to where a row is kept.
  db.Exec("UPDATE web_config SET setting = 'changed' WHERE web_config_ref = 3");
  // PostgreSQL writes an updated row as a new version, so a plain SELECT may return it last.
  // Sorted by key the references are 3, 4 and 41, which keeps "first" at index 0 and "third" at
  // index 2.
  const TableRows in_order = db.RowsInOrder("web_config");
  ASSERT_EQ(in_order.size(), 3u);
  EXPECT_EQ(in_order[0][1], "first");
  EXPECT_EQ(in_order[2][1], "third");
  const std::vector<std::string> tables = db.Tables();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "web_config"), tables.end());
  EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
}

TEST(TestDatabaseItself, ARefusalFailsEveryRowWithItsMessageUntilItIsLifted) {
  TestDatabase db;
  db.Refuse("INSERT", "location", "no 'new' places");
  // Exec reports a failed statement as a non-fatal test failure, not as an exception, so
  // ExpectError could not catch it. The quotes in the message also check that Refuse escapes it
  // for the trigger.
  EXPECT_NONFATAL_FAILURE(db.Exec("INSERT INTO location (address1) VALUES ('x')"), "no 'new' places");
  db.StopRefusing("location");
  db.Exec("INSERT INTO location (address1) VALUES ('x')");
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM location"), "1");
}

TEST(TestDatabaseItself, EachOneIsADatabaseOfItsOwn) {
  TestDatabase a, b;
  EXPECT_NE(a.connection_string(), b.connection_string());
  a.Exec("INSERT INTO location (address1) VALUES ('only in a')");
  EXPECT_EQ(b.Scalar("SELECT count(*) FROM location"), "0");
  EXPECT_EQ(a.backend(), ConfiguredBackend());
}

}  // namespace
}  // namespace quillon::testing
