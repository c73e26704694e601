/*
 * Exercises a Report against rows that the fixture puts in a test database: loading, making a page
 * instance current, creating a page, saving, and the same calls made by name through the host
 * registry. Most tests add the shared report 3, act on a Report, and then compare its objects or
 * query the tables through db_. Expected failures are mostly compared by error number. Several
 * tests change rows or session state between two loads, so the order of steps within a test
 * matters.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include "general/session_state.h"
#include "host/registry.h"
#include "platform/db/testing.h"
#include "report/report_fixture.h"

namespace quillon {
namespace {

using testing::ExpectError;
using Rows = std::vector<std::vector<std::string>>;

// The test framework builds a new fixture object for each test, so report_ starts unloaded and
// nothing carries over from one test to the next.
class Reports : public testing::ReportRows {
 protected:
  // Report 3 with two definitions and page instances 17 and 12 (pages 1 and 4).
  void AddReportThree() {
    AddReport(3, "Subscriptions", "/render/subs", 2);
    AddDefinition(8, 3, "Grade", "Grade", "Member", 3, 1);
    AddDefinition(9, 3, "Due", "DueBy", "31/03/2024", 6, 2);
    AddPage(17, 3, "First", 1);
    // Page number and reference run in opposite directions here (17 is page 1, 12 is page 4), so a
    // list sorted by reference would be noticed. Page 12 is read back as deleted and is still
    // counted among the report's pages.
    AddPage(12, 3, "Fourth", 4, 3);
    // Only page 12 has a saved value, and only for definition 8: Fellow in place of the default
    // Member.
    AddSaved(12, 8, 70, "Grade", "Fellow", 3);
  }
  Report report_;
};

TEST_F(Reports, ANewReportHasNothingLoaded) {
  EXPECT_EQ(report_.ReportStatus, 0);
  EXPECT_EQ(report_.Report_REF(), 0);
  EXPECT_EQ(report_.PageInstanceCount(), 0);
  // The two missing things fail differently: definitions that were never loaded raise
  // object-not-set, while a missing current page raises an invalid procedure call, also from
  // ReportRenderURL when no page is given.
  EXPECT_EQ(ExpectError([&] { report_.OriginalParameterCount(); }).number(), errors::kObjectVariableNotSet);
  EXPECT_EQ(ExpectError([&] { report_.OriginalParameterItem(Variant(int16_t{1})); }).number(),
            errors::kObjectVariableNotSet);
  EXPECT_EQ(ExpectError([&] { report_.CurrentPageInstance(); }).number(), errors::kInvalidProcedureCall);
  EXPECT_EQ(ExpectError([&] { report_.ReportRenderURL(u"key"); }).number(), errors::kInvalidProcedureCall);
}

// A load reads on one connection (and, on the embedded database, in one snapshot), the
// report's and every page instance's alike, whether or not a call is open around it.
TEST_F(Reports, ALoadReadsOnOneConnection) {
  AddReportThree();
  // Only the difference is compared, so connections opened earlier, while the rows were set up, do
  // not count.
  int64_t before = db::ThreadOpenCount();
  report_.LoadReport(3, u"", u"");
  EXPECT_EQ(db::ThreadOpenCount() - before, 1);
  ASSERT_EQ(report_.PageInstanceCount(), 2);
  ReportPageInstance page;
  before = db::ThreadOpenCount();
  page.LoadPageInstance(12, u"");
  EXPECT_EQ(db::ThreadOpenCount() - before, 1);
  // Page 12 has one saved value but two parameters: a definition without a saved value still gets
  // its item.
  EXPECT_EQ(page.ParameterSet()->ParameterCount(), 2);
}

TEST_F(Reports, LoadBringsPropertiesPagesAndDefinitions) {
  AddReportThree();
  report_.LoadReport(3, u"", u"");
  EXPECT_EQ(report_.Report_REF(), 3);
  EXPECT_EQ(report_.ReportName, u"Subscriptions");
  EXPECT_EQ(report_.ReportFileNameOld(), u"old.rpt");
  EXPECT_EQ(report_.ReportFileNameNew(), u"new.rdl");
  EXPECT_EQ(report_.ReportStatus, rsRepStatusPaused);
  // No user context given: "Unknown", down to every parameter.
  EXPECT_EQ(report_.ReportUserContext, u"Unknown");
  ASSERT_EQ(report_.PageInstanceCount(), 2);
  auto all = report_.NewEnum();
  for (int16_t expected : {17, 12}) {  // in page order
    // The static cast below checks nothing, so the value must be known to hold an object first.
    Variant next = all->Next();
    ASSERT_TRUE(next.IsObject());
    auto page = std::static_pointer_cast<ReportPageInstance>(next.object());
    EXPECT_EQ(page->ReportPageInstanceRef(), expected);
    EXPECT_EQ(page->ReportPageUserContext(), u"Unknown");
    auto set = page->ParameterSet();
    ASSERT_EQ(set->ParameterCount(), 2);
    // A numeric key is a position counted from 1; a text key, as used further down, is a
    // reference.
    for (int16_t i = 1; i <= 2; ++i) EXPECT_EQ(set->Item(Variant(i))->ParameterUserContext(), u"Unknown");
  }
  // Past the last page Next gives an Empty value, which is also what ends the loop in
  // ThroughTheHost.
  EXPECT_TRUE(all->Next().IsEmpty());
  EXPECT_EQ(report_.PageInstanceItem(Variant(int16_t{1}))->ReportPageInstanceRef(), 17);
  EXPECT_EQ(report_.PageInstanceItem(Variant(u"12"))->PageReportStatus, rpisDeleted);
  // A plain load makes no page instance current.
  EXPECT_EQ(ExpectError([&] { report_.CurrentPageInstance(); }).number(), errors::kInvalidProcedureCall);

  ASSERT_EQ(report_.OriginalParameterCount(), 2);
  auto due = report_.OriginalParameterItem(Variant(u"9"));
  // Compares pointers: reference 9 and position 2 must lead to the same object, not to two equal
  // copies.
  EXPECT_EQ(due, report_.OriginalParameterItem(Variant(int16_t{2})));
  EXPECT_EQ(due->ReportParameterDefinitionRef, 9);
  EXPECT_EQ(due->ReportRef, 3);
  EXPECT_EQ(due->ParameterName, u"Due");
  EXPECT_EQ(due->ParameterPassName, u"DueBy");
  EXPECT_EQ(due->ParameterDefaultValue, u"31/03/2024");
  EXPECT_EQ(due->ParameterValueType, rpdtDate);
  EXPECT_EQ(due->ParameterOrder, 2);
  EXPECT_EQ(due->ParameterPrompt, u"Prompt");

  // A given user context is kept, and a reused object starts again from nothing.
  report_.LoadReport(3, u"anne");
  EXPECT_EQ(report_.ReportUserContext, u"anne");
  EXPECT_EQ(report_.PageInstanceItem(Variant(u"17"))->ParameterSet()->Item(Variant(u"8"))->ParameterUserContext(),
            u"anne");
  // Still 2 and not 4: the second load replaces the pages of the first instead of adding to them.
  EXPECT_EQ(report_.PageInstanceCount(), 2);
}

TEST_F(Reports, TheConnectionStringArgument) {
  AddReportThree();
  const Text mine = db_.connection_string();
  // With an unusable string in the session, the load without an argument must fail, which shows
  // that the session's string is used when none is passed.
  Session().ConnectionString = u"Provider=SQLite;Data Source=/nonexistent/folder/x.db";
  EXPECT_THROW(report_.LoadReport(3), Error);
  report_.LoadReport(3, u"", mine);
  EXPECT_EQ(Session().ConnectionString, mine);  // later calls on the thread use it too
  Report other;
  other.LoadReport(3);
  EXPECT_EQ(other.PageInstanceCount(), 2);
}

TEST_F(Reports, SetupToRenderMakesThePageCurrent) {
  AddReportThree();
  report_.SetupReportToRender(3, 17);
  auto current = report_.CurrentPageInstance();
  EXPECT_EQ(current->ReportPageInstanceRef(), 17);
  EXPECT_EQ(current->ReportRef, 3);
  // The current page is the collection's own object, so a change made through one is seen through
  // the other.
  EXPECT_EQ(current, report_.PageInstanceItem(Variant(u"17")));
  EXPECT_EQ(report_.ReportUserContext, u"Unknown");
}

TEST_F(Reports, LoadFailures) {
  AddReportThree();
  // Loaded successfully first, so that the failing load below has two pages and two definitions to
  // clear.
  report_.LoadReport(3);
  // No such report: cleared, with the requested reference.
  EXPECT_EQ(ExpectError([&] { report_.LoadReport(4); }).number(), errors::kNoCurrentRecord);
  EXPECT_EQ(report_.Report_REF(), 4);
  EXPECT_EQ(report_.ReportStatus, rsRepStatusUnknown);
  EXPECT_EQ(report_.PageInstanceCount(), 0);
  // After a failed load the count is 0, whereas a report that was never loaded raises an error
  // here.
  EXPECT_EQ(report_.OriginalParameterCount(), 0);

  db_.Exec("UPDATE Report SET ReportFileNameOld = NULL");
  EXPECT_EQ(ExpectError([&] { report_.LoadReport(3); }).number(), errors::kInvalidUseOfNull);
  // The NULL is replaced first, or the load would stop at it again. Then 33000 is above 32767, the
  // largest 16-bit page reference, and the load overflows.
  db_.Exec(
      "UPDATE Report SET ReportFileNameOld = 'x'; UPDATE ReportPageInstance SET ReportPageInstance_Ref = "
      "33000 WHERE ReportPageInstance_Ref = 12");
  EXPECT_EQ(ExpectError([&] { report_.LoadReport(3); }).number(), errors::kOverflow);
}

// The new page is numbered after the highest, stored active, loaded with one default
// per definition, made current, and its defaults are stored by the report's save.
TEST_F(Reports, CreateNewPageInstance) {
  AddReportThree();
  report_.CreateNewPageInstance(3, u"Fifth's", u"anne");
  auto page = report_.CurrentPageInstance();
  const int16_t ref = page->ReportPageInstanceRef();
  // The highest number is 4, held by the deleted page 12, so the new page is 4 + 1 = 5. Counting
  // active pages only would give 2.
  EXPECT_EQ(page->PageReportRef, 5);
  EXPECT_EQ(page->PageName(), u"Fifth's");
  EXPECT_EQ(page->PageReportStatus, rpisActive);
  EXPECT_EQ(report_.PageInstanceCount(), 3);
  EXPECT_EQ(report_.PageInstanceItem(Variant(int16_t{3})), page);
  EXPECT_EQ(db_.Rows("SELECT PageName, PageReport_REF, PageReportStatus, ContextUser FROM ReportPageInstance "
                     "WHERE ReportPageInstance_Ref = " +
                     std::to_string(ref)),
            (Rows{{"Fifth's", "5", "1", "anne"}}));
  // XrefReportParam ties the page instance to its ReportParameter rows; sorting by definition
  // makes the expected order fixed.
  EXPECT_EQ(db_.Rows("SELECT x.ReportParameterDefinition_REF, p.ParameterValue FROM XrefReportParam x JOIN "
                     "ReportParameter p ON p.ReportParameter_REF = x.ReportParameter_REF WHERE "
                     "x.ReportPageInstance_Ref = " +
                     std::to_string(ref) + " ORDER BY 1"),
            (Rows{{"8", "Member"}, {"9", "31/03/2024"}}));
  // The items now stand for their stored rows.
  for (int16_t i = 1; i <= 2; ++i) EXPECT_NE(page->ParameterSet()->Item(Variant(i))->ParameterRef, 0);

  // A report without pages starts at 1.
  AddReport(6);
  Report empty;
  empty.CreateNewPageInstance(6, u"One");
  EXPECT_EQ(empty.CurrentPageInstance()->PageReportRef, 1);
  EXPECT_EQ(empty.CurrentPageInstance()->ParameterSet()->ParameterCount(), 0);
}

TEST_F(Reports, SaveUpdatesTheReportAndEveryPage) {
  AddReportThree();
  report_.LoadReport(3, u"O'Hara");
  report_.ReportName = u"Anne's subscriptions";
  report_.ReportStatus = rsRepStatusActive;
  // The page is changed only in memory; SaveReport has to reach it through the report.
  report_.PageInstanceItem(Variant(u"17"))->SetPageName(u"Renamed");
  report_.SaveReport();
  EXPECT_EQ(db_.Rows("SELECT ReportName, ReportStatus, ContextUser FROM Report WHERE Report_REF = 3"),
            (Rows{{"Anne's subscriptions", "1", "O'Hara"}}));
  EXPECT_EQ(db_.Scalar("SELECT PageName FROM ReportPageInstance WHERE ReportPageInstance_Ref = 17"), "Renamed");
  // Still one row: the save updated the report and did not insert another.
  EXPECT_EQ(Count("Report"), 1);

  // Saves what was just loaded and reads it again; an apostrophe doubled or lost on the way would
  // show in the name.
  Report again;
  again.LoadReport(3);
  again.SaveReport();
  again.LoadReport(3);
  EXPECT_EQ(again.ReportName, u"Anne's subscriptions");
}

// A page walks a report through the host: the enumerator and the items by name.
TEST_F(Reports, ThroughTheHost) {
  AddReportThree();
  host::Registry& r = host::Registry::Instance();
  ObjectRef report = r.Create("quillon.Report");
  host::Arguments setup{Variant(int32_t{3}), Variant(int32_t{12})};
  r.Invoke(report, "SetupReportToRender", host::kMethod, setup);
  host::Arguments none;
  ObjectRef pages = r.Invoke(report, "NewEnum", host::kPropertyGet, none).ToObject();
  std::vector<int32_t> refs;
  // The condition itself fetches the next page, so the body never sees the Empty value after the
  // last one.
  for (Variant next; !(next = r.Invoke(pages, "Next", host::kMethod, none)).IsEmpty();) {
    refs.push_back(r.Invoke(next.ToObject(), "ReportPageInstanceRef", host::kPropertyGet, none).ToLong());
  }
  EXPECT_EQ(refs, (std::vector<int32_t>{17, 12}));
  ObjectRef current = r.Invoke(report, "CurrentPageInstance", host::kMethod, none).ToObject();
  ObjectRef set = r.Invoke(current, "ParameterSet", host::kPropertyGet, none).ToObject();
  host::Arguments key{Variant(u"8")};
  ObjectRef grade = r.Invoke(set, "Item", host::kPropertyGet, key).ToObject();
  // Fellow is the value saved for page 12; the default Member would mean the wrong page or an
  // ignored saved value.
  EXPECT_EQ(r.Invoke(grade, "ParameterValue", host::kPropertyGet, none).ToText(), u"Fellow");
  // Enumerators come from NewEnum; the registry refuses to create one by name.
  EXPECT_EQ(ExpectError([&] { r.Create("quillon.ReportEnumerator"); }).number(), errors::kCannotCreateObject);
}

}  // namespace
}  // namespace quillon
