#include "report/report_parameter_set.h"

#include <gtest/gtest.h>

#include "general/session_state.h"
#include "report/report_fixture.h"

namespace quillon {
namespace {

using testing::ExpectError;
using Rows = std::vector<std::vector<std::string>>;

class ParameterSets : public testing::ReportRows {
 protected:
  std::vector<Text> Keys(const ReportParameterSet& set) const {
    std::vector<Text> keys;
    for (int16_t i = 1; i <= set.ParameterCount(); ++i)
      keys.push_back(DecimalText(set.Item(Variant(i))->ParameterDefinitionRef));
    return keys;
  }
  ReportParameterSet set_;
};

// Defaults first, then the saved values replace theirs: an item replaced moves to the end.
TEST_F(ParameterSets, LoadMergesDefinitionsWithSavedValues) {
  AddMembersReport();
  set_.LoadReportParameters(5, 1, u"u1");
  EXPECT_EQ(Keys(set_), (std::vector<Text>{u"1", u"3", u"2"}));

  const auto saved = set_.Item(Variant(u"2"));
  EXPECT_EQ(saved->ParameterRef, 40);
  EXPECT_EQ(saved->ParameterName(), u"Joined");
  EXPECT_EQ(saved->ParameterValue().ToText(), u"05/01/2009");
  EXPECT_EQ(saved->ParameterPrompt(), u"Saved prompt");
  EXPECT_EQ(saved->ParameterDataType, rpdtDate);
  EXPECT_TRUE(saved->ParameterUserDefined.IsTrue());
  EXPECT_TRUE(saved->ParameterPublic.IsTrue());

  const auto region = set_.Item(Variant(u"1"));
  EXPECT_EQ(region->ParameterRef, 0);
  EXPECT_EQ(region->ParameterName(), u"Region");
  EXPECT_EQ(region->ParameterValue().ToText(), u"North East");
  EXPECT_EQ(region->ParameterDataType, rpdtText);
  EXPECT_FALSE(region->ParameterUserDefined.IsTrue());
  EXPECT_FALSE(region->ParameterPublic.IsTrue());

  // Every item carries its definition and the set's user context.
  const std::tuple<const char16_t*, const char16_t*, const char16_t*, const char16_t*, ReportParameterDataType, int16_t,
                   const char16_t*>
      definitions[] = {{u"1", u"Region", u"Region", u"North East", rpdtText, 1, u"Which region"},
                       {u"2", u"From", u"Joined from", u"01/01/2020", rpdtDate, 2, u"Joined on or after"},
                       {u"3", u"Years", u"Minimum years", u"0", rpdtNumber, 3, u"At least"}};
  for (const auto& [key, pass, name, default_value, type, order, prompt] : definitions) {
    const auto item = set_.Item(Variant(key));
    EXPECT_EQ(item->ParameterDefPassName, pass);
    EXPECT_EQ(item->ParameterDefName(), name);
    EXPECT_EQ(item->ParameterDefDefaultValue, default_value);
    EXPECT_EQ(item->ParameterDefValueType, type);
    EXPECT_EQ(item->ParameterDefOrder, order);
    EXPECT_EQ(item->ParameterDefPrompt(), prompt);
    EXPECT_EQ(item->ParameterUserContext(), u"u1");
  }
  // The load's shared connection is closed and cleared when it ends.
  EXPECT_EQ(Session().ReportConnection, nullptr);
}

TEST_F(ParameterSets, ItemsByPositionOrKey) {
  AddMembersReport();
  set_.LoadReportParameters(5, 1, u"");
  EXPECT_EQ(set_.Item(Variant(u"2"))->ParameterDefinitionRef, 2);        // the text selects the key
  EXPECT_EQ(set_.Item(Variant(int16_t{2}))->ParameterDefinitionRef, 3);  // the number the position
  EXPECT_EQ(set_.Item(Variant(2.0))->ParameterDefinitionRef, 3);
  EXPECT_EQ(ExpectError([&] { set_.Item(Variant(u"9")); }).number(), errors::kInvalidProcedureCall);
  for (int32_t outside : {0, 4, -1}) {
    EXPECT_EQ(ExpectError([&] { set_.Item(Variant(outside)); }).number(), errors::kSubscriptOutOfRange) << outside;
  }
  EXPECT_EQ(ExpectError([&] { set_.Item(Variant()); }).number(), errors::kInvalidProcedureCall);

  // The enumerator walks the items in order, then gives the empty value.
  auto all = set_.NewEnum();
  for (int16_t expected : {1, 3, 2}) {
    Variant next = all->Next();
    ASSERT_TRUE(next.IsObject());
    EXPECT_EQ(std::static_pointer_cast<ReportParameter>(next.object())->ParameterDefinitionRef, expected);
  }
  EXPECT_TRUE(all->Next().IsEmpty());
}

TEST_F(ParameterSets, AddReplacesAndMovesToTheEnd) {
  AddMembersReport();
  set_.LoadReportParameters(5, 1, u"ctx");
  set_.AddParameter(1, kFalse, u"Region", Variant(u"Wales"), u"Where", rpdtText, 0, kTrue);
  EXPECT_EQ(Keys(set_), (std::vector<Text>{u"3", u"2", u"1"}));
  const auto added = set_.Item(Variant(u"1"));
  EXPECT_EQ(added->ParameterValue().ToText(), u"Wales");
  EXPECT_TRUE(added->ParameterPublic.IsTrue());
  EXPECT_EQ(added->ParameterDefPassName, u"Region");
  EXPECT_EQ(added->ParameterUserContext(), u"ctx");
  EXPECT_EQ(Session().ReportConnection, nullptr);

  // Outside a load or an add there is no shared connection to work on.
  EXPECT_EQ(ExpectError([&] { set_.privAddParameter(3, kFalse, u"x", Variant(u"y"), u"", rpdtText); }).number(),
            errors::kObjectVariableNotSet);
  EXPECT_EQ(set_.ParameterCount(), 3);

  // A definition the database does not know: the old item is gone, no new one added.
  db_.Exec("DELETE FROM ReportParameterDefinition WHERE ReportParameterDefinition_REF = 3");
  EXPECT_EQ(ExpectError([&] { set_.AddParameter(3, kFalse, u"x", Variant(u"y"), u"", rpdtText); }).number(),
            errors::kNoCurrentRecord);
  EXPECT_EQ(Keys(set_), (std::vector<Text>{u"2", u"1"}));
  EXPECT_EQ(Session().ReportConnection, nullptr);

  set_.ClearReportParameters();
  EXPECT_EQ(set_.ParameterCount(), 0);
}

// What the load refuses: a Null text or flag, a reference beyond 16 bits; a Null value is a value.
TEST_F(ParameterSets, LoadFailures) {
  AddMembersReport();
  db_.Exec("UPDATE ReportParameter SET ParameterValue = NULL");
  set_.LoadReportParameters(5, 1, u"");
  EXPECT_EQ(ExpectError([&] { set_.Item(Variant(u"2"))->ParameterValue(); }).number(), errors::kInvalidUseOfNull);

  db_.Exec("UPDATE ReportParameterDefinition SET ParameterPrompt = NULL WHERE ReportParameterDefinition_REF = 3");
  EXPECT_EQ(ExpectError([&] { set_.LoadReportParameters(5, 1, u""); }).number(), errors::kInvalidUseOfNull);
  EXPECT_EQ(Keys(set_), (std::vector<Text>{u"1", u"2"}));  // the load ends with the items added so far
  EXPECT_EQ(Session().ReportConnection, nullptr);          // and leaves no connection open

  db_.Exec(
      "UPDATE ReportParameterDefinition SET ParameterPrompt = 'p'; UPDATE ReportParameterDefinition SET "
      "ReportParameterDefinition_REF = 40000 WHERE ReportParameterDefinition_REF = 3");
  EXPECT_EQ(ExpectError([&] { set_.LoadReportParameters(5, 1, u""); }).number(), errors::kOverflow);
}

// Saving inserts the items never saved, writes the new reference back into each, and
// records the value of every definition for the page instance; the texts are stored in
// display form and trimmed.
TEST_F(ParameterSets, SaveInsertsOnceThenUpdates) {
  AddMembersReport();
  set_.LoadReportParameters(5, 1, u"Anne's");
  set_.Item(Variant(u"1"))->SetParameterName(u"O''Brien's region");
  set_.Item(Variant(u"1"))->SetParameterValue(Variant(u"   Tyne & Wear  "));
  set_.SaveReportParameters();

  const int16_t region_ref = set_.Item(Variant(u"1"))->ParameterRef;
  const int16_t years_ref = set_.Item(Variant(u"3"))->ParameterRef;
  EXPECT_GT(region_ref, 40);
  EXPECT_GT(years_ref, 40);
  EXPECT_EQ(set_.Item(Variant(u"2"))->ParameterRef, 40);
  EXPECT_EQ(db_.Rows("SELECT ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined, "
                     "ParameterValueType, ParameterContextRef, ParameterPublic FROM ReportParameter WHERE "
                     "ReportParameter_REF = " +
                     std::to_string(region_ref)),
            (Rows{{"O'Brien's region", "Tyne & Wear", "Which region", "0", "3", "Anne's", "0"}}));
  EXPECT_EQ(db_.Rows("SELECT ReportParameterDefinition_REF, ReportParameter_REF, UserContext FROM XrefReportParam "
                     "WHERE ReportPageInstance_Ref = 5 ORDER BY 1"),
            (Rows{{"1", std::to_string(region_ref), "Anne's"},
                  {"2", "40", "Anne's"},
                  {"3", std::to_string(years_ref), "Anne's"}}));

  // A second save updates the same rows.
  set_.Item(Variant(u"1"))->SetParameterValue(Variant(u"Cumbria"));
  set_.SaveReportParameters();
  EXPECT_EQ(Count("ReportParameter"), 3);
  EXPECT_EQ(Count("XrefReportParam"), 3);
  EXPECT_EQ(db_.Scalar("SELECT ParameterValue FROM ReportParameter WHERE ReportParameter_REF = " +
                       std::to_string(region_ref)),
            "Cumbria");

  // The quote survives any number of load and save rounds.
  for (int round = 0; round < 3; ++round) {
    ReportParameterSet again;
    again.LoadReportParameters(5, 1, u"Anne's");
    again.SaveReportParameters();
    EXPECT_EQ(again.Item(Variant(u"1"))->ParameterName(), u"O'Brien's region");
  }
  EXPECT_EQ(
      db_.Scalar("SELECT ParameterName FROM ReportParameter WHERE ReportParameter_REF = " + std::to_string(region_ref)),
      "O'Brien's region");
  EXPECT_EQ(Count("ReportParameter"), 3);
}

TEST_F(ParameterSets, SaveFailures) {
  AddMembersReport();
  set_.LoadReportParameters(5, 1, u"");
  // A save is all the values or none: a Null value at the third item fails the save,
  // and the two before it are not written either (nor does the new one take a
  // reference); the value stored before (definition 2's) is left as it was.
  ASSERT_EQ(Count("ReportParameter"), 1);
  set_.Item(Variant(u"3"))->SetParameterValue(Variant::Null());
  EXPECT_EQ(ExpectError([&] { set_.SaveReportParameters(); }).number(), errors::kInvalidUseOfNull);
  EXPECT_EQ(Count("ReportParameter"), 1);
  EXPECT_EQ(Count("XrefReportParam"), 1);
  EXPECT_EQ(set_.Item(Variant(u"1"))->ParameterRef, 0);

  // A new reference beyond 16 bits overflows, and leaves nothing behind.
  set_.Item(Variant(u"3"))->SetParameterValue(Variant(u"1"));
  db_.SetLastIdentity("ReportParameter", 40000);
  EXPECT_EQ(ExpectError([&] { set_.SaveReportParameters(); }).number(), errors::kOverflow);
  EXPECT_EQ(Count("ReportParameter"), 1);
  EXPECT_EQ(Count("XrefReportParam"), 1);
  EXPECT_EQ(set_.Item(Variant(u"1"))->ParameterRef, 0);

  // Once the references fit, the same set saves whole.
  db_.SetLastIdentity("ReportParameter", 40);
  set_.SaveReportParameters();
  EXPECT_EQ(Count("ReportParameter"), 3);
  EXPECT_EQ(Count("XrefReportParam"), 3);
  EXPECT_NE(set_.Item(Variant(u"1"))->ParameterRef, 0);

  // An empty set writes nothing.
  ReportParameterSet empty;
  empty.SaveReportParameters();
  EXPECT_EQ(Count("XrefReportParam"), 3);
}

}  // namespace
}  // namespace quillon
