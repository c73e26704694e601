/*
 * Drives a small object class by name through the registry, the way a caller holding only Variants
 * does. The class is registered during static initialisation, so its name is known before a test
 * body runs. Invoke converts the Arguments to the declared parameter types, calls the member and
 * puts changed parameters back into the same array. The tests check that round trip, the error
 * numbers of bad calls, and the write-back when a method throws.
 */
#include "host/registry.h"

#include <gtest/gtest.h>

#include "support/test_database.h"

namespace quillon::host {
namespace {

using testing::ExpectError;

// A class of the tests' own, to show how arguments cross the member tables.
class Probe : public Object {
 public:
  Text Label;
  int32_t Double(int32_t& value, Text& note) {
    value *= 2;
    if (note.empty()) note = u"doubled";
    return value;
  }
  Text Describe(Boolean& flag, int16_t& small, Variant& any) {
    return u"flag=" + DecimalText(flag.value) + u" small=" + DecimalText(small) + u" any=" +
           (any.IsEmpty() ? Text(u"empty") : any.ToText());
  }
  void Untouched(Text& text) { (void)text; }
  void DoubleThenFail(int32_t& value, Text& note) {
    value *= 2;
    (void)note;
    // Thrown whatever the value, and after the doubling, so a test can see a change made before
    // the failure.
    throw Error::Overflow();
  }
};

const bool kProbeRegistered = [] {
  // The 1 after Double is how many arguments a caller must give: with none the call fails as
  // kArgumentNotOptional. Describe has no count and runs with no arguments at all.
  Define<Probe>(Registry::Instance(), "quillon.test.Probe")
      .Property("Label", &Probe::Label)
      .Method("Double", &Probe::Double, 1)
      .Method("Describe", &Probe::Describe)
      .Method("Untouched", &Probe::Untouched)
      .Method("DoubleThenFail", &Probe::DoubleThenFail);
  return true;
}();

TEST(Registry, ConvertsArgumentsAndWritesBackWhatChanged) {
  Registry& r = Registry::Instance();
  ObjectRef probe = r.Create("QUILLON.TEST.PROBE");
  // The text 21 becomes the int32_t 21 and doubles to 42. The empty Variant arrives as an empty
  // Text, which is what lets Double fill in the note.
  Arguments args{Variant(u"21"), Variant()};
  Variant result = r.Invoke(probe, "double", kMethod, args);
  EXPECT_TRUE(result.SameAs(Variant(static_cast<int32_t>(42))));
  EXPECT_TRUE(args[0].SameAs(Variant(static_cast<int32_t>(42))));  // changed: written back as the declared type
  EXPECT_TRUE(args[1].SameAs(Variant(u"doubled")));

  Arguments untouched{Variant(static_cast<int32_t>(5))};
  r.Invoke(probe, "Untouched", kMethod, untouched);
  EXPECT_TRUE(untouched[0].SameAs(Variant(static_cast<int32_t>(5))));  // unchanged keeps the caller's type

  // Omitted optional parameters arrive as zero values; a page's 1 stays 1 as a Boolean.
  Arguments none;
  EXPECT_EQ(r.Invoke(probe, "Describe", kMethod, none).ToText(), u"flag=0 small=0 any=empty");
  Arguments one{Variant(static_cast<int16_t>(1)), Variant(u"7"), Variant(2.5)};
  EXPECT_EQ(r.Invoke(probe, "Describe", kMethod, one).ToText(), u"flag=1 small=7 any=2.5");

  Arguments put{Variant(u"hello")};
  r.Invoke(probe, "label", kPropertyPut, put);
  Arguments get;
  EXPECT_EQ(r.Invoke(probe, "LABEL", kPropertyGet, get).ToText(), u"hello");
}

TEST(Registry, ReportsCallerMistakesAsErrors) {
  Registry& r = Registry::Instance();
  ObjectRef probe = r.Create("quillon.test.Probe");
  Arguments none;
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Double", kMethod, none); }).number(), errors::kArgumentNotOptional);
  Arguments many(3);
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Double", kMethod, many); }).number(), errors::kWrongNumberOfArguments);
  Arguments text{Variant(u"twenty")};
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Double", kMethod, text); }).number(), errors::kTypeMismatch);
  // 70000 lands in flag, the first parameter, not in the int16_t small, so it is the conversion to
  // Boolean that overflows rather than yielding True.
  Arguments big{Variant(static_cast<int32_t>(70000))};
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Describe", kMethod, big); }).number(), errors::kOverflow);
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Nothing", kMethod, none); }).number(), errors::kMemberNotFound);
  // The kind of access is part of the lookup: Double exists as a method, yet a property put on
  // that name finds no member.
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Double", kPropertyPut, none); }).number(), errors::kMemberNotFound);
  EXPECT_EQ(ExpectError([&] { r.Create("quillon.nothing"); }).number(), errors::kCannotCreateObject);
  EXPECT_EQ(ExpectError([&] { r.Invoke(nullptr, "Double", kMethod, none); }).number(), errors::kObjectVariableNotSet);
}

TEST(Registry, WritesBackWhatAMethodChangedBeforeItFailed) {
  Registry& r = Registry::Instance();
  ObjectRef probe = r.Create("quillon.test.Probe");
  Arguments args{Variant(u"7"), Variant(u"keep")};
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "DoubleThenFail", kMethod, args); }).number(), errors::kOverflow);
  EXPECT_TRUE(args[0].SameAs(Variant(static_cast<int32_t>(14))));  // written before the failure: handed back
  EXPECT_TRUE(args[1].SameAs(Variant(u"keep")));                   // untouched: the caller's own value
}

}  // namespace
}  // namespace quillon::host
