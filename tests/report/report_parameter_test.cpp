// The three report records and the three enumerations, as pages reach them: by
// identifier and member name through the host.
#include "report/report_parameter.h"

#include <gtest/gtest.h>

#include "host/registry.h"
#include "host/testing.h"
#include "report/report_original_parameter.h"
#include "report/report_page_instance_tp_param.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::ExpectError;

host::Registry& R() { return host::Registry::Instance(); }

// Members are found by name at run time, so a misspelt one still compiles and shows up only when
// the call is made.
Variant Get(const ObjectRef& o, const std::string& member) {
  host::Arguments none;
  return R().Invoke(o, member, host::kPropertyGet, none);
}

void Put(const ObjectRef& o, const std::string& member, const Variant& value) {
  host::Arguments args{value};
  R().Invoke(o, member, host::kPropertyPut, args);
}

TEST(ReportRecords, NewRecordsReadTheirInitialState) {
  ObjectRef p = R().Create("quillon.ReportParameter");
  // A ParameterRef of 0 is also what an item holds until a save has given it a row, so the initial
  // value carries meaning.
  for (const char* name : {"ParameterRef", "ParameterDefinitionRef", "ParameterDefOrder"}) {
    EXPECT_TRUE(Get(p, name).SameAs(Variant(int16_t{0}))) << name;
  }
  for (const char* name : {"ParameterUserDefined", "ParameterPublic"}) {
    EXPECT_TRUE(Get(p, name).SameAs(Variant(kFalse))) << name;
  }
  for (const char* name :
       {"ParameterName", "ParameterValue", "ParameterPrompt", "ParameterDefPassName", "ParameterDefName",
        "ParameterDefDefaultValue", "ParameterDefPrompt", "ParameterUserContext"}) {
    EXPECT_TRUE(Get(p, name).SameAs(Variant(u""))) << name;
  }
  // 7 is rpdtUnknown, so both type members of a new parameter start as unknown. The original
  // parameter's ParameterValueType below starts at 0 instead.
  EXPECT_TRUE(Get(p, "ParameterDataType").SameAs(Variant(int32_t{7})));
  EXPECT_TRUE(Get(p, "ParameterDefValueType").SameAs(Variant(int32_t{7})));

  ObjectRef o = R().Create("quillon.ReportOriginalParameter");
  for (const char* name : {"ReportParameterDefinitionRef", "ReportRef", "ParameterOrder"}) {
    EXPECT_TRUE(Get(o, name).SameAs(Variant(int16_t{0}))) << name;
  }
  EXPECT_TRUE(Get(o, "ParameterValueType").SameAs(Variant(int32_t{0})));
  for (const char* name : {"ParameterName", "ParameterPassName", "ParameterDefaultValue", "ParameterPrompt"}) {
    EXPECT_TRUE(Get(o, name).SameAs(Variant(u""))) << name;
  }

  ObjectRef t = R().Create("quillon.ReportPageInstanceTpParam");
  EXPECT_TRUE(Get(t, "ParameterKey").SameAs(Variant(u"")));
  EXPECT_TRUE(Get(t, "ParameterValue").SameAs(Variant(u"")));
}

// The getters that give the display form read each pair of quotes as one, left to
// right; the others, and every property of the other two records, return the text
// as it was set.
TEST(ReportRecords, DisplayFormGettersCollapseQuotePairs) {
  // One pass, with no second look at the result: in a'''b the first two quotes become one and the
  // third stays, giving two. Four quotes also give two, where collapsing until no pair was left
  // would give one.
  const std::pair<const char16_t*, const char16_t*> texts[] = {
      {u"O''Brien", u"O'Brien"}, {u"a''''b", u"a''b"}, {u"a'''b", u"a''b"}, {u"a'b", u"a'b"}};
  const char* display[] = {"ParameterName",      "ParameterPrompt",      "ParameterDefName",
                           "ParameterDefPrompt", "ParameterUserContext", "ParameterValue"};
  const char* as_stored[] = {"ParameterDefPassName", "ParameterDefDefaultValue"};
  for (const auto& [set, shown] : texts) {
    ObjectRef p = R().Create("quillon.ReportParameter");
    for (const char* name : display) Put(p, name, Variant(set));
    for (const char* name : as_stored) Put(p, name, Variant(set));
    // The getter must leave the stored text alone. If it collapsed the text in place, a''''b would
    // read as a''b the first time and a'b the second.
    for (const char* name : display) EXPECT_EQ(Get(p, name).ToText(), shown) << name;
    for (const char* name : as_stored) EXPECT_EQ(Get(p, name).ToText(), set) << name;
    // Reading changes nothing: a second read gives the same.
    EXPECT_EQ(Get(p, "ParameterUserContext").ToText(), shown);

    ObjectRef o = R().Create("quillon.ReportOriginalParameter");
    Put(o, "ParameterName", Variant(set));
    EXPECT_EQ(Get(o, "ParameterName").ToText(), set);
    ObjectRef t = R().Create("quillon.ReportPageInstanceTpParam");
    Put(t, "ParameterValue", Variant(set));
    EXPECT_EQ(Get(t, "ParameterValue").ToText(), set);
  }
}

// ParameterValue keeps what was set and reads it as trimmed text in the regional form.
TEST(ReportRecords, ParameterValueReadsAsRegionalTrimmedText) {
  // The expected texts hold for the en-GB settings, where 5 January 2009 reads day first as
  // 05/01/2009. One object serves all the cases, so each value set replaces the one before.
  ReportParameter p;
  const std::pair<Variant, const char16_t*> cases[] = {
      {Variant(12.5), u"12.5"},
      {Variant(u"  x  "), u"x"},
      {Variant(int32_t{42}), u"42"},
      {Variant(kTrue), u"True"},
      {Variant(*MakeDate({2009, 1, 5})), u"05/01/2009"},
      {Variant(), u""},
  };
  for (const auto& [value, text] : cases) {
    p.SetParameterValue(value);
    const Variant read = p.ParameterValue();
    // Compares with a text Variant: the number 42 comes back as the text "42", and a value never
    // filled in as empty text.
    EXPECT_TRUE(read.SameAs(Variant(text))) << ToUtf8(text);
  }
  SetRegionalSettings("de-DE");
  p.SetParameterValue(Variant(12.5));
  // An EXPECT rather than an ASSERT, so a mismatch still reaches the line that puts the regional
  // settings back. They are not part of p, and later tests in the same run would otherwise see a
  // decimal comma.
  EXPECT_EQ(p.ParameterValue().ToText(), u"12,5");
  SetRegionalSettings("en-GB");
}

// Setting Null is accepted and the error comes only on reading. The second read shows that the
// failed one did not swap the Null for an empty text.
TEST(ReportRecords, ANullValueFailsToReadAndStaysNull) {
  ObjectRef p = R().Create("quillon.ReportParameter");
  Put(p, "ParameterValue", Variant::Null());
  EXPECT_EQ(ExpectError([&] { Get(p, "ParameterValue"); }).number(), errors::kInvalidUseOfNull);
  EXPECT_EQ(ExpectError([&] { Get(p, "ParameterValue"); }).number(), errors::kInvalidUseOfNull);
}

TEST(ReportEnumerations, MembersAndValuesByName) {
  // Each enumeration's identifier gives an object whose members read the values.
  ObjectRef types = R().Create("quillon.ReportParameterDataType");
  EXPECT_TRUE(Get(types, "rpdtDate").SameAs(Variant(int32_t{6})));
  // Member names are matched without regard to letter case.
  EXPECT_TRUE(Get(types, "RPDTSQL").SameAs(Variant(int32_t{8})));
  EXPECT_EQ(ExpectError([&] { Get(types, "rpdtNothing"); }).number(), errors::kMemberNotFound);

  const host::EnumerationInfo* status = R().FindEnumeration("ReportStatusEnum");
  // The pointer is followed below, so a missing enumeration has to end the test here.
  ASSERT_NE(status, nullptr);
  const std::vector<std::pair<std::string, int32_t>> members = {
      {"rsRepStatusActive", 1}, {"rsRepStatusPaused", 2}, {"rsRepStatusDeleted", 3}, {"rsRepStatusUnknown", 99}};
  // Comparing the vectors checks the order of the members as well as their names and values.
  EXPECT_EQ(status->members, members);
  // The lookup takes a member name alone, without its enumeration. An unknown name gives an empty
  // result here, where reading it through the object above raises an error.
  EXPECT_EQ(host::EnumerationValue(R(), "rpisNotConfigured"), 4);
  EXPECT_EQ(host::EnumerationValue(R(), "rpdtUnknown"), 7);
  EXPECT_FALSE(host::EnumerationValue(R(), "rpisNothing").has_value());
  // Counts every enumeration the registry holds, so registering another one changes this number.
  EXPECT_EQ(host::Enumerations(R()).size(), 3u);
}

// A value outside the members is held as given: nothing validates it.
TEST(ReportEnumerations, AnyNumberIsHeld) {
  // Code that chooses by data type can therefore meet a number that no member has, such as the 42
  // held here.
  ObjectRef p = R().Create("quillon.ReportParameter");
  Put(p, "ParameterDataType", Variant(int32_t{42}));
  EXPECT_TRUE(Get(p, "ParameterDataType").SameAs(Variant(int32_t{42})));
}

}  // namespace
}  // namespace quillon
