/*
 * Pins down the conversions between statement text, ODBC's C values and the library's own Variant
 * and Date, using plain function calls with no fixture, connection or state shared between tests.
 * The first three tests cover text going out: counting markers, screening procedure names and
 * building the call escape. The rest cover values, where column type, scale and range decide which
 * Variant comes back. Most tests walk a table of cases and put the input in the failure message,
 * so a new rule usually means one more row.
 */
#include "platform/db/odbc_values.h"

#include <gtest/gtest.h>

namespace quillon::db::odbc {
namespace {

TEST(OdbcValues, CountsOnlyMarkersOutsideLiteralsIdentifiersAndComments) {
  struct Case {
    const char16_t* sql;
    int markers;
  } cases[] = {
      {u"SELECT 1", 0},
      {u"SELECT a FROM t WHERE b = ? AND c = ?", 2},
      {u"SET NOCOUNT ON\r\nINSERT INTO t (a, b) VALUES (?, ?)\r\nSELECT SCOPE_IDENTITY() as IDENT", 2},
      {u"SELECT '?' + ?", 1},
      {u"SELECT 'it''s ?' + ?", 1},  // a doubled quote stays inside the literal
      {u"SELECT N'?', ?", 1},
      {u"SELECT \"odd ? name\" FROM t WHERE a = ?", 1},
      {u"SELECT [a ? b], [c]]?] FROM t WHERE d = ?", 1},  // ]] inside brackets
      {u"SELECT ? -- why ?\nFROM t WHERE a = ?", 2},
      {u"SELECT ? /* a ? /* nested ? */ still ? */ , ?", 2},
      {u"SELECT 'unterminated ?", 0},
      {u"{? = call usp_x(?, ?)}", 3},
      {u"SELECT a-?", 1},  // one '-' is no comment
  };
  for (const auto& c : cases) EXPECT_EQ(CountParameterMarkers(c.sql), c.markers) << ToUtf8(c.sql);
}

// The call escape carries the name as it stands, so a "}" or "(" in it would change the call's
// structure. One to four dotted parts pass, none of them empty; a space needs brackets, and a
// doubled "]]" is refused even inside them.
TEST(OdbcValues, ProcedureNamesAreIdentifiersOnly) {
  struct Case {
    const char16_t* name;
    bool plain;
  } cases[] = {
      {u"usp_GetReport", true},
      {u"dbo.usp_GetReport", true},
      {u"[dbo].[usp Get Report]", true},
      {u"server.db.dbo.usp_x", true},
      {u"#temp_proc", true},
      {u"", false},
      {u"a.b.c.d.e", false},
      {u"dbo.", false},
      {u".usp_x", false},
      {u"a..b", false},
      {u"usp_x; DROP TABLE member", false},
      {u"usp_x(1)", false},
      {u"usp_x'", false},
      {u"usp x", false},
      {u"[usp_x", false},
      {u"[]", false},
      {u"[a]]b]", false},
      {u"usp_x}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainProcedureName(c.name), c.plain) << ToUtf8(c.name);
}

// The count covers arguments alone: 3 with a return value gives four markers. With no arguments
// the parentheses are left out.
TEST(OdbcValues, CallEscapePutsTheReturnValueFirst) {
  EXPECT_EQ(ProcedureCallText(u"usp_a", 0, false), u"{call usp_a}");
  EXPECT_EQ(ProcedureCallText(u"usp_a", 0, true), u"{? = call usp_a}");
  EXPECT_EQ(ProcedureCallText(u"dbo.usp_a", 3, true), u"{? = call dbo.usp_a(?, ?, ?)}");
  EXPECT_EQ(ProcedureCallText(u"usp_a", 1, false), u"{call usp_a(?)}");
}

// A value too large for its column's type widens instead of wrapping: 300 exceeds a byte's 255 and
// becomes a Long, while 9000000000 exceeds 2147483647 and becomes a Double.
TEST(OdbcValues, WholeNumbersTakeTheirColumnsWidthWhenTheyFit) {
  struct Case {
    int64_t value;
    SQLSMALLINT type;
    Variant expected;
  } cases[] = {
      {1, SQL_BIT, Variant(kTrue)},
      {0, SQL_BIT, Variant(kFalse)},
      {200, SQL_TINYINT, Variant(static_cast<uint8_t>(200))},
      {300, SQL_TINYINT, Variant(int32_t{300})},  // a driver may hold more than the declaration
      {-300, SQL_SMALLINT, Variant(int16_t{-300})},
      {70000, SQL_SMALLINT, Variant(int32_t{70000})},
      {INT32_MIN, SQL_INTEGER, Variant(INT32_MIN)},
      {42, SQL_BIGINT, Variant(int32_t{42})},
      {9000000000LL, SQL_BIGINT, Variant(9000000000.0)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(WholeNumberValue(c.value, c.type).SameAs(c.expected)) << c.value << " as " << c.type;
  }
}

// With scale 0 the range decides: 2147483648 is one past the largest Long, so it becomes a Double.
// Empty or non-numeric text gives Null, not zero.
TEST(OdbcValues, DecimalTextsBecomeLongOrDouble) {
  struct Case {
    const char* text;
    int scale;
    Variant expected;
  } cases[] = {
      {"12345", 0, Variant(int32_t{12345})},  // SCOPE_IDENTITY() is numeric(38,0)
      {"-2147483648", 0, Variant(INT32_MIN)},
      {"2147483648", 0, Variant(2147483648.0)},
      {"99999999999999999999999999999999999999", 0, Variant(1e38)},
      {"3.2500", 4, Variant(3.25)},
      {"12.00", 2, Variant(12.0)},  // a scale keeps the value a Double
      {".5000", 4, Variant(0.5)},   // drivers may leave out the leading zero
      {"-.50", 2, Variant(-0.5)},
      {" 7 ", 0, Variant(int32_t{7})},
      {"", 0, Variant::Null()},
      {"abc", 0, Variant::Null()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(NumericTextValue(c.text, c.scale).SameAs(c.expected)) << c.text;
  }
}

TEST(OdbcValues, TimestampsConvertBothWaysToTheMillisecond) {
  Date d = *MakeDate(DateParts{2026, 3, 5, 10, 11, 12, 345});
  SQL_TIMESTAMP_STRUCT ts = TimestampFromDate(d);
  EXPECT_EQ(ts.year, 2026);
  EXPECT_EQ(ts.month, 3);
  EXPECT_EQ(ts.day, 5);
  EXPECT_EQ(ts.hour, 10);
  EXPECT_EQ(ts.minute, 11);
  EXPECT_EQ(ts.second, 12);
  // ODBC counts the fraction in nanoseconds, so 345 ms is 345 * 1000000.
  EXPECT_EQ(ts.fraction, 345000000u);
  EXPECT_EQ(DateFromTimestamp(ts), d);

  // Finer fractions are cut, never rounded up into the next second.
  SQL_TIMESTAMP_STRUCT fine{9999, 12, 31, 23, 59, 59, 999999999};
  EXPECT_EQ(DateFromTimestamp(fine), MakeDate(DateParts{9999, 12, 31, 23, 59, 59, 999}));
  // Dates before the serial epoch are negative serials and still convert.
  SQL_TIMESTAMP_STRUCT old{1753, 1, 1, 0, 0, 0, 0};
  // Must be an ASSERT: it ends the test before the next line dereferences an empty optional.
  ASSERT_TRUE(DateFromTimestamp(old).has_value());
  EXPECT_EQ(SplitDate(*DateFromTimestamp(old)).year, 1753);
  // Years the library's dates cannot hold.
  SQL_TIMESTAMP_STRUCT ancient{1, 1, 1, 0, 0, 0, 0};
  EXPECT_FALSE(DateFromTimestamp(ancient).has_value());

  SQL_TIME_STRUCT t{10, 11, 12};
  // A time without a date lands on 30 December 1899, day zero of the date serials.
  EXPECT_EQ(DateFromTime(t), MakeDate(DateParts{1899, 12, 30, 10, 11, 12, 0}));
}

}  // namespace
}  // namespace quillon::db::odbc
