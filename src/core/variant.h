// Variant: the tagged value that crosses every public interface, with the original
// runtime's conversions.
//
// A Variant holds empty, Null, a Boolean, a byte, a 16- or 32-bit integer, a double,
// a date, a text or an object reference. The conversions follow the runtime the
// pages were written for, because the library's rules rely on them:
//   - text of a Boolean is "True"/"False"; of a number its regional decimal text; of a
//     date its general date text; of empty the empty text;
//   - to-integer rounds halves to even and fails with Overflow (6) outside the target;
//   - a text that is not a number fails with Type mismatch (13);
//   - Null fails with Invalid use of Null (94) wherever a value is needed.
//
// Booleans cross the interface as 16-bit integers: True is -1, False 0. A Boolean keeps
// the number it was given (a page may pass 1), and a switch is on only at -1.
//
// Variants are values: copying one copies its text and shares its object reference.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "core/error.h"
#include "core/regional.h"
#include "core/text.h"

namespace quillon {

// Base of every object a page can hold a reference to (public classes, dictionaries).
class Object {
 public:
  virtual ~Object() = default;
};

using ObjectRef = std::shared_ptr<Object>;

// A Boolean as the interface carries it: 16 bits, True = -1.
struct Boolean {
  int16_t value = 0;
  constexpr Boolean() = default;
  constexpr explicit Boolean(int16_t raw) : value(raw) {}
  static constexpr Boolean Of(bool b) { return Boolean(b ? -1 : 0); }
  // A switch counts as on only when it holds -1.
  constexpr bool IsTrue() const { return value == -1; }
  bool operator==(const Boolean& other) const { return value == other.value; }
};

constexpr Boolean kTrue{-1};
constexpr Boolean kFalse{0};

// The runtime's type codes (as its VarType function reports them).
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,  // 16-bit
  Long = 3,     // 32-bit
  Double = 5,
  Date = 7,
  String = 8,
  Object = 9,
  Boolean = 11,
  Byte = 17,
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(Boolean b) : type_(VarType::Boolean), data_(static_cast<int32_t>(b.value)) {}
  Variant(int16_t v) : type_(VarType::Integer), data_(static_cast<int32_t>(v)) {}
  Variant(int32_t v) : type_(VarType::Long), data_(v) {}
  Variant(uint8_t v) : type_(VarType::Byte), data_(static_cast<int32_t>(v)) {}
  Variant(double v) : type_(VarType::Double), data_(v) {}
  Variant(Date d) : type_(VarType::Date), data_(d.serial) {}
  Variant(Text t) : type_(VarType::String), data_(std::move(t)) {}
  Variant(const char16_t* t) : type_(VarType::String), data_(Text(t)) {}
  Variant(TextView t) : type_(VarType::String), data_(Text(t)) {}
  Variant(ObjectRef o) : type_(VarType::Object), data_(std::move(o)) {}

  static Variant Null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
  }
  // A whole number as the narrowest of Integer, Long or Double that holds it.
  static Variant Number(int64_t v);

  VarType type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsText() const { return type_ == VarType::String; }
  bool IsObject() const { return type_ == VarType::Object; }
  bool IsBoolean() const { return type_ == VarType::Boolean; }
  // Numbers, Booleans, dates and empty: what arithmetic accepts without a text parse.
  bool IsNumeric() const;

  // Raw access; each fails with Type mismatch when the type differs.
  const Text& text() const;
  const ObjectRef& object() const;

  // The runtime's conversions (CStr, CInt, CLng, CByte, CDbl, CBool, CDate).
  Text ToText() const&;
  // ToText for a value about to be dropped: a text is moved out, not copied.
  Text ToText() &&;
  int16_t ToInteger() const;
  int32_t ToLong() const;
  uint8_t ToByte() const;
  double ToDouble() const;
  Boolean ToBoolean() const;
  Date ToDate() const;
  // The object reference; Object required (424) for anything else, Nothing included.
  ObjectRef ToObject() const;

  // The value as the interface's Boolean parameter receives it: the number a page
  // passed is kept (1 stays 1), a Boolean keeps its value, "True"/"False" become -1/0.
  Boolean ToBooleanArgument() const;

  // Same type and same value (texts compared exactly, objects by identity).
  bool SameAs(const Variant& other) const;
  bool operator==(const Variant& other) const { return SameAs(other); }

 private:
  VarType type_ = VarType::Empty;
  std::variant<std::monostate, int32_t, double, Text, ObjectRef> data_;

  double NumericValue() const;  // numbers, Booleans, dates, empty, numeric texts
};

// Rounds halves to the even neighbour, as the runtime's integer conversions do.
double RoundHalfEven(double v);

}  // namespace quillon
