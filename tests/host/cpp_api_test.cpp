/*
 * Checks the C++ wrapper over the library: objects are created by name and called with plain
 * values, failures arrive as exceptions carrying the library's error numbers, and values manage
 * their own storage. The last test covers conversions, both those that succeed and those that must
 * be refused.
 */
#include "quillon/quillon.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CppInterface, CallsByNameWithArgumentsByReference) {
  const quillon::api::Object helper = quillon::api::Object::Create("quillon.Helper");
  EXPECT_EQ(helper.ProgId(), "quillon.Helper");
  EXPECT_EQ(helper.Call("returnSQLFriendlyString", "O'Brien").Text(), "O''Brien");

  // A member that hands a value back through an argument.
  const quillon::api::Object encoder = quillon::api::Object::Create("quillon.Encoder");
  // A named vector, because CallWith writes changed arguments back into it; the key returns here
  // in its lengthened form.
  std::vector<quillon::api::Value> args{"hello world", "ab"};
  const std::string cipher = encoder.CallWith("fEncrypt", args).Text();
  EXPECT_EQ(args[1].Text(), "abababababababab");
  // The short key still decrypts, so a caller need not keep the lengthened one.
  EXPECT_EQ(encoder.Call("fDecrypt", cipher, "ab").Text(), "hello world");
}

TEST(CppInterface, FailuresAreErrorsWithTheLibrarysNumbers) {
  try {
    quillon::api::Object::Create("quillon.NoSuchClass");
    FAIL() << "no error";
  } catch (const quillon::api::Error& e) {
    EXPECT_EQ(e.number(), 429);
    EXPECT_FALSE(e.description().empty());
  }
  const quillon::api::Object helper = quillon::api::Object::Create("quillon.Helper");
  try {
    helper.Call("NoSuchMember");
    FAIL() << "no error";
  } catch (const quillon::api::Error& e) {
    EXPECT_EQ(e.number(), 438);
  }
}

TEST(CppInterface, ValuesAndObjectsOwnWhatTheyHold) {
  quillon::api::Value text("caf\xc3\xa9");
  quillon::api::Value copy = text;
  EXPECT_EQ(copy.Text(), "caf\xc3\xa9");
  quillon::api::Value moved = std::move(text);
  // A moved-from value is Empty by rule, not merely unspecified, so reading it here is allowed.
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(moved.Text(), copy.Text());
  EXPECT_TRUE(quillon::api::Value::Boolean(true).IsTrue());
  // The C++ type picks the variant type: 16 bits give an Integer.
  EXPECT_EQ(quillon::api::Value(int16_t{-3}).type(), quillon::api::Value::Type::kInteger);
  EXPECT_TRUE(quillon::api::Value::Null().IsNull());

  const quillon::api::Object dictionary = quillon::api::Object::Create("CaprockDCT.Dictionary");
  quillon::api::Value held(dictionary);  // a reference of its own
  quillon::api::Object again = held.AsObject();
  dictionary.Call("Add", "key", "value");  // the same dictionary seen through both
  // The entry was added through the first handle and is counted through another, so the dictionary
  // was shared and not copied.
  EXPECT_EQ(again.Get("Count").Long(), 1);
}

TEST(CppInterface, ConvertsAsTheRuntime) {
  using quillon::api::Value;
  EXPECT_EQ(Value(int32_t{42}).ToText(), "42");
  EXPECT_EQ(Value(1.5).ToText(), "1.5");
  EXPECT_EQ(Value::Boolean(true).ToText(), "True");
  EXPECT_EQ(Value().ToText(), "");
  EXPECT_EQ(Value(" 12 ").ToLong(), 12);
  // A half goes to the even neighbour, so 2.5 gives 2 where 3.5 would give 4.
  EXPECT_EQ(Value(2.5).ToLong(), 2);  // banker's rounding, as CLng
  // Days are counted from 30 December 1899.
  EXPECT_DOUBLE_EQ(Value("2024-03-01").ToDate(), 45352.0);
  EXPECT_EQ(Value::Date(45352.5).As(Value::Type::kDate).type(), Value::Type::kDate);
  EXPECT_EQ(Value("7").As(Value::Type::kInteger).type(), Value::Type::kInteger);

  struct Refused {
    Value value;
    Value::Type type;
    int32_t number;
  };
  // The numbers tell the reasons apart: 13 for text that doesn't parse, 94 for Null, 6 for 99999,
  // which exceeds the 16-bit limit of 32767, and 5 for a target type no value converts to.
  const Refused refused[] = {{Value("abc"), Value::Type::kLong, 13},
                             {Value::Null(), Value::Type::kText, 94},
                             {Value("99999"), Value::Type::kInteger, 6},
                             {Value("not a date"), Value::Type::kDate, 13},
                             {Value("1"), Value::Type::kObject, 5}};
  for (const Refused& r : refused) {
    try {
      r.value.As(r.type);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "converted: " << r.value.Text();
    } catch (const quillon::api::Error& e) {
      EXPECT_EQ(e.number(), r.number) << r.value.Text();
    }
  }
}

}  // namespace
