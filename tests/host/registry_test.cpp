#include "host/registry.h"

#include <gtest/gtest.h>

#include "quillon/quillon.h"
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
};

const bool kProbeRegistered = [] {
  Define<Probe>(Registry::Instance(), "quillon.test.Probe")
      .Property("Label", &Probe::Label)
      .Method("Double", &Probe::Double, 1)
      .Method("Describe", &Probe::Describe)
      .Method("Untouched", &Probe::Untouched);
  return true;
}();

TEST(Registry, ConvertsArgumentsAndWritesBackWhatChanged) {
  Registry& r = Registry::Instance();
  ObjectRef probe = r.Create("QUILLON.TEST.PROBE");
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
  Arguments big{Variant(static_cast<int32_t>(70000))};
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Describe", kMethod, big); }).number(), errors::kOverflow);
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Nothing", kMethod, none); }).number(), errors::kMemberNotFound);
  EXPECT_EQ(ExpectError([&] { r.Invoke(probe, "Double", kPropertyPut, none); }).number(), errors::kMemberNotFound);
  EXPECT_EQ(ExpectError([&] { r.Create("quillon.nothing"); }).number(), errors::kCannotCreateObject);
  EXPECT_EQ(ExpectError([&] { r.Invoke(nullptr, "Double", kMethod, none); }).number(), errors::kObjectVariableNotSet);
}

TEST(CInterface, CreatesInvokesAndReportsErrors) {
  quillon_object* helper = nullptr;
  quillon_error err{};
  ASSERT_EQ(quillon_create("quillon.Helper", &helper, &err), 0);
  quillon_variant arg, result;
  quillon_variant_init(&arg);
  quillon_variant_init(&result);
  quillon_variant_set_text(&arg, "O'Brien \xE2\x82\xAC", -1);
  ASSERT_EQ(quillon_invoke(helper, "returnSQLFriendlyString", QUILLON_METHOD, &arg, 1, &result, &err), 0);
  ASSERT_EQ(result.type, QUILLON_STRING);
  EXPECT_STREQ(result.value.text, "O''Brien \xE2\x82\xAC");
  EXPECT_STREQ(quillon_prog_id(helper), "quillon.Helper");
  EXPECT_EQ(quillon_member_kinds(helper, "RETURNSQLFRIENDLYSTRING"), QUILLON_METHOD);

  EXPECT_NE(quillon_invoke(helper, "missing", QUILLON_METHOD, nullptr, 0, &result, &err), 0);
  EXPECT_EQ(err.number, 438);
  EXPECT_NE(std::string(err.description).find("missing"), std::string::npos);
  quillon_error_clear(&err);

  quillon_object* nothing = reinterpret_cast<quillon_object*>(0x1);
  EXPECT_NE(quillon_create("no.such.class", &nothing, &err), 0);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(err.number, 429);
  quillon_error_clear(&err);

  // Objects travel inside variants: a dictionary handed to another call.
  quillon_object* dict = nullptr;
  ASSERT_EQ(quillon_create("CaprockDCT.Dictionary", &dict, &err), 0);
  quillon_variant kv[2];
  quillon_variant_init(&kv[0]);
  quillon_variant_init(&kv[1]);
  quillon_variant_set_text(&kv[0], "key", -1);
  kv[1].type = QUILLON_LONG;
  kv[1].value.integer = 5;
  ASSERT_EQ(quillon_invoke(dict, "Add", QUILLON_METHOD, kv, 2, nullptr, &err), 0);
  EXPECT_NE(quillon_invoke(dict, "Add", QUILLON_METHOD, kv, 2, nullptr, &err), 0);
  EXPECT_EQ(err.number, 457);
  quillon_error_clear(&err);
  ASSERT_EQ(quillon_invoke(dict, "Item", QUILLON_PROPERTY_GET, kv, 1, &result, &err), 0);
  EXPECT_EQ(result.type, QUILLON_LONG);
  EXPECT_EQ(result.value.integer, 5);

  quillon_variant_clear(&kv[0]);
  quillon_variant_clear(&kv[1]);
  quillon_variant_clear(&arg);
  quillon_variant_clear(&result);
  quillon_release(dict);
  quillon_release(helper);
}

}  // namespace
}  // namespace quillon::host
