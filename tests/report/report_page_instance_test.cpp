#include "report/report_page_instance.h"

#include <gtest/gtest.h>

#include "report/report_fixture.h"

namespace quillon {
namespace {

using testing::ExpectError;
using Rows = std::vector<std::vector<std::string>>;

class PageInstances : public testing::ReportRows {
 protected:
  ReportPageInstance page_;
};

TEST_F(PageInstances, LoadReadsTheRowAndTheMergedSet) {
  AddMembersReport();
  page_.AddTempParameter(u"kept", u"through the load");
  page_.LoadPageInstance(5, u"u1");
  EXPECT_EQ(page_.ReportPageInstanceRef(), 5);
  EXPECT_EQ(page_.ReportRef, 1);
  EXPECT_EQ(page_.PageName(), u"Yorkshire");
  EXPECT_EQ(page_.PageReportRef, 1);
  EXPECT_EQ(page_.PageReportStatus, rpisActive);
  EXPECT_EQ(page_.ReportPageUserContext(), u"u1");
  auto set = page_.ParameterSet();
  EXPECT_EQ(set, page_.ParameterSet());  // the same object every time
  ASSERT_EQ(set->ParameterCount(), 3);
  EXPECT_EQ(set->Item(Variant(int16_t{3}))->ParameterValue().ToText(), u"05/01/2009");
  EXPECT_EQ(set->Item(Variant(int16_t{3}))->ParameterUserContext(), u"u1");
  EXPECT_TRUE(page_.CheckInstanceTempParameterExists(Variant(u"kept")).IsTrue());
}

TEST_F(PageInstances, LoadFailures) {
  AddMembersReport();
  page_.LoadPageInstance(5, u"");
  // No such row: the reference is taken, the other fields keep what they held.
  EXPECT_EQ(ExpectError([&] { page_.LoadPageInstance(6, u"other"); }).number(), errors::kNoCurrentRecord);
  EXPECT_EQ(page_.ReportPageInstanceRef(), 6);
  EXPECT_EQ(page_.PageName(), u"Yorkshire");
  EXPECT_EQ(page_.ReportPageUserContext(), u"");

  db_.Exec("UPDATE ReportPageInstance SET PageReportStatus = NULL");
  EXPECT_EQ(ExpectError([&] { page_.LoadPageInstance(5, u""); }).number(), errors::kInvalidUseOfNull);
}

// The first save inserts without a state (the row is active) and takes the new
// reference; the next updates that row, state included.
TEST_F(PageInstances, SaveInsertsThenUpdates) {
  AddMembersReport();
  page_.ReportRef = 1;
  page_.SetPageName(u"Anne's page");
  page_.PageReportRef = 2;
  page_.PageReportStatus = rpisPaused;
  page_.SetReportPageUserContext(u"anne");
  page_.SavePageInstance();
  const int16_t ref = page_.ReportPageInstanceRef();
  EXPECT_GT(ref, 5);
  const std::string where = " FROM ReportPageInstance WHERE ReportPageInstance_Ref = " + std::to_string(ref);
  EXPECT_EQ(db_.Rows("SELECT Report_REF, PageName, PageReport_REF, PageReportStatus, ContextUser" + where),
            (Rows{{"1", "Anne's page", "2", "1", "anne"}}));

  page_.SavePageInstance();
  EXPECT_EQ(db_.Rows("SELECT PageName, PageReportStatus" + where), (Rows{{"Anne's page", "2"}}));
  EXPECT_EQ(Count("ReportPageInstance"), 2);

  // The name reads back with one quote however often it goes round.
  for (int round = 0; round < 3; ++round) {
    ReportPageInstance again;
    again.LoadPageInstance(ref, u"anne");
    again.SavePageInstance();
    EXPECT_EQ(again.PageName(), u"Anne's page");
  }
  EXPECT_EQ(db_.Scalar("SELECT PageName" + where), "Anne's page");

  // A name stored with a doubled quote reads back with one.
  db_.Exec("UPDATE ReportPageInstance SET PageName = 'O''''Brien'");
  page_.LoadPageInstance(ref, u"");
  EXPECT_EQ(page_.PageName(), u"O'Brien");
}

// A page instance and its values are saved all or none: a value that cannot be written
// leaves no new row, no value, and the object as it was, so the next save starts afresh.
TEST_F(PageInstances, AFailedSaveLeavesNothingHalfWritten) {
  AddMembersReport();
  page_.ReportRef = 1;
  page_.SetPageName(u"Half");
  page_.ParameterSet()->AddParameter(1, kFalse, u"Region", Variant(u"Wales"), u"Where", rpdtText);
  page_.ParameterSet()->AddParameter(3, kFalse, u"Minimum years", Variant::Null(), u"At least", rpdtNumber);
  const int pages = Count("ReportPageInstance"), values = Count("ReportParameter");
  EXPECT_EQ(ExpectError([&] { page_.SavePageInstance(); }).number(), errors::kInvalidUseOfNull);
  EXPECT_EQ(Count("ReportPageInstance"), pages);
  EXPECT_EQ(Count("ReportParameter"), values);
  EXPECT_EQ(page_.ReportPageInstanceRef(), 0);
  EXPECT_EQ(page_.ParameterSet()->Item(Variant(u"1"))->ParameterRef, 0);

  page_.ParameterSet()->Item(Variant(u"3"))->SetParameterValue(Variant(u"2"));
  page_.SavePageInstance();
  EXPECT_EQ(Count("ReportPageInstance"), pages + 1);
  EXPECT_EQ(Count("ReportParameter"), values + 2);
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM XrefReportParam WHERE ReportPageInstance_Ref = " +
                       std::to_string(page_.ReportPageInstanceRef())),
            "2");
}

// Values added to a new page instance's set before its first save belong to the row
// that save creates.
TEST_F(PageInstances, ValuesAddedBeforeTheFirstSaveBelongToTheNewRow) {
  AddMembersReport();
  page_.ReportRef = 1;
  page_.SetPageName(u"New");
  page_.ParameterSet()->AddParameter(1, kFalse, u"Region", Variant(u"Wales"), u"Where", rpdtText);
  page_.SavePageInstance();
  const int16_t ref = page_.ReportPageInstanceRef();
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM XrefReportParam WHERE ReportPageInstance_Ref = 0"), "0");

  ReportPageInstance loaded;
  loaded.LoadPageInstance(ref, u"");
  EXPECT_EQ(loaded.ParameterSet()->Item(Variant(u"1"))->ParameterValue().ToText(), u"Wales");
}

// The temporary and the user-defined parameters behave alike: keys ignore letter case,
// a replaced key moves to the end, a position outside 1..count is absent.
TEST_F(PageInstances, TemporaryAndUserDefinedParameters) {
  struct List {
    const char* name;
    void (ReportPageInstance::*add)(const Text&, const Text&);
    std::shared_ptr<ReportPageInstanceTpParam> (ReportPageInstance::*item)(const Variant&) const;
    void (ReportPageInstance::*remove)(const Variant&);
    Boolean (ReportPageInstance::*exists)(const Variant&) const;
  };
  const List lists[] = {
      {"temporary", &ReportPageInstance::AddTempParameter, &ReportPageInstance::PageInstanceTempParameterItem,
       &ReportPageInstance::RemoveTempParameter, &ReportPageInstance::CheckInstanceTempParameterExists},
      {"user-defined", &ReportPageInstance::AddUserDefinedParameter,
       &ReportPageInstance::PageInstanceUserDefinedParameterItem, &ReportPageInstance::RemoveUserDefinedParameter,
       &ReportPageInstance::CheckInstanceUserDefinedParameterExists},
  };
  for (const List& l : lists) {
    SCOPED_TRACE(l.name);
    ReportPageInstance p;
    auto exists = [&](const Variant& index) { return (p.*l.exists)(index).IsTrue(); };
    EXPECT_FALSE(exists(Variant(u"Region")));
    (p.*l.add)(u"Region", u"one");
    (p.*l.add)(u"Grade", u"two");
    (p.*l.add)(u"REGION", u"three");  // the same key: replaced, and now last
    EXPECT_TRUE(exists(Variant(u"region")));
    EXPECT_EQ((p.*l.item)(Variant(u"Region"))->ParameterValue, u"three");
    EXPECT_EQ((p.*l.item)(Variant(u"Region"))->ParameterKey, u"REGION");
    EXPECT_EQ((p.*l.item)(Variant(int16_t{1}))->ParameterKey, u"Grade");
    EXPECT_EQ((p.*l.item)(Variant(int16_t{2}))->ParameterKey, u"REGION");
    EXPECT_TRUE(exists(Variant(int16_t{1})));
    EXPECT_TRUE(exists(Variant(int32_t{2})));
    for (int32_t outside : {0, 3, -1}) EXPECT_FALSE(exists(Variant(outside))) << outside;
    EXPECT_FALSE(exists(Variant()));
    EXPECT_EQ(ExpectError([&] { (p.*l.item)(Variant(u"Missing")); }).number(), errors::kInvalidProcedureCall);
    EXPECT_EQ(ExpectError([&] { (p.*l.item)(Variant(int16_t{3})); }).number(), errors::kSubscriptOutOfRange);

    (p.*l.remove)(Variant(int16_t{1}));
    EXPECT_FALSE(exists(Variant(u"Grade")));
    (p.*l.remove)(Variant(u"region"));
    EXPECT_FALSE(exists(Variant(int16_t{1})));
    EXPECT_EQ(ExpectError([&] { (p.*l.remove)(Variant(u"region")); }).number(), errors::kInvalidProcedureCall);
  }
}

}  // namespace
}  // namespace quillon
