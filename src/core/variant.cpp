/*
 * Converts a tagged value to the type a caller asks for, or throws. Most conversions pass through
 * NumericValue, which reduces the value to a double; ToWhole then rounds and range-checks it for
 * the integer targets. Text, date and Boolean conversions treat some types themselves before
 * falling back on that path. Several tags share one stored alternative, so the tag must be tested
 * before the data is read.
 */
#include "core/variant.h"

#include <cmath>
#include <limits>

namespace quillon {

double RoundHalfEven(double v) {
  double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
  return r;
}

// 32767 becomes an Integer, 32768 a Long and 3000000000 a Double; beyond 2^53 a double may no
// longer hold the exact whole number.
Variant Variant::Number(int64_t v) {
  if (v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max()) {
    return Variant(static_cast<int16_t>(v));
  }
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    return Variant(static_cast<int32_t>(v));
  }
  return Variant(static_cast<double>(v));
}

bool Variant::IsNumeric() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Double:
    case VarType::Date: return true;
    default: return false;
  }
}

const Text& Variant::text() const {
  if (type_ != VarType::String) throw Error::TypeMismatch();
  return std::get<Text>(data_);
}

// A null reference is returned as it is; ToObject is the accessor that rejects it.
const ObjectRef& Variant::object() const {
  if (type_ != VarType::Object) throw Error::TypeMismatch();
  return std::get<ObjectRef>(data_);
}

// Booleans, Integers, Longs and Bytes are all stored as int32_t, so True yields -1; a date yields
// its serial.
double Variant::NumericValue() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Null: throw Error::InvalidUseOfNull();
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return std::get<int32_t>(data_);
    case VarType::Double:
    case VarType::Date: return std::get<double>(data_);
    case VarType::String: {
      const Text& t = std::get<Text>(data_);
      if (auto n = ParseNumberText(t)) return *n;
      throw Error::TypeMismatch();
    }
    case VarType::Object: throw Error::TypeMismatch();
  }
  throw Error::TypeMismatch();
}

Text Variant::ToText() && {
  // The Variant keeps its String tag afterwards, but its text is left unspecified.
  if (type_ == VarType::String) return std::move(std::get<Text>(data_));
  return static_cast<const Variant&>(*this).ToText();
}

Text Variant::ToText() const& {
  switch (type_) {
    case VarType::Empty: return Text();
    case VarType::Null: throw Error::InvalidUseOfNull();
    case VarType::Boolean: return std::get<int32_t>(data_) != 0 ? u"True" : u"False";
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return DecimalText(std::get<int32_t>(data_));
    case VarType::Double: return NumberText(std::get<double>(data_));
    case VarType::Date: return GeneralDateText(Date{std::get<double>(data_)});
    case VarType::String: return std::get<Text>(data_);
    case VarType::Object: throw Error::TypeMismatch();
  }
  return Text();
}

namespace {
template <typename T>
T ToWhole(double v) {
  // NaN fails both range comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) throw Error::Overflow();
  // Rounding comes before the range check: for int16_t, 32767.4 becomes 32767 and fits, while
  // 32767.5 becomes 32768 and overflows.
  double r = RoundHalfEven(v);
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max())) {
    throw Error::Overflow();
  }
  return static_cast<T>(r);
}
}  // namespace

int16_t Variant::ToInteger() const { return ToWhole<int16_t>(NumericValue()); }
int32_t Variant::ToLong() const { return ToWhole<int32_t>(NumericValue()); }
uint8_t Variant::ToByte() const { return ToWhole<uint8_t>(NumericValue()); }
double Variant::ToDouble() const { return NumericValue(); }

// Any nonzero number gives -1, so "0.5" is True here, whereas ToBooleanArgument rounds it to 0
// first.
Boolean Variant::ToBoolean() const {
  if (type_ == VarType::String) {
    const Text t = Trim(std::get<Text>(data_));
    if (EqualsIgnoreCase(t, u"True")) return kTrue;
    if (EqualsIgnoreCase(t, u"False")) return kFalse;
    if (auto n = ParseNumberText(t)) return Boolean::Of(*n != 0);
    throw Error::TypeMismatch();
  }
  return Boolean::Of(NumericValue() != 0);
}

Boolean Variant::ToBooleanArgument() const {
  switch (type_) {
    case VarType::Boolean:
    case VarType::Integer:
    // These types always fit 16 bits, so the cast loses nothing; a Long takes the default branch,
    // where 70000 overflows.
    case VarType::Byte: return Boolean(static_cast<int16_t>(std::get<int32_t>(data_)));
    case VarType::String: {
      const Text t = Trim(std::get<Text>(data_));
      if (EqualsIgnoreCase(t, u"True")) return kTrue;
      if (EqualsIgnoreCase(t, u"False")) return kFalse;
      return Boolean(ToWhole<int16_t>(NumericValue()));
    }
    default: return Boolean(ToWhole<int16_t>(NumericValue()));
  }
}

Date Variant::ToDate() const {
  switch (type_) {
    case VarType::Null: throw Error::InvalidUseOfNull();
    case VarType::Date: return DateFromSerial(std::get<double>(data_));
    case VarType::String: {
      const Text& t = std::get<Text>(data_);
      // The date reading is tried first, so a text that both parsers accept is taken as a date,
      // not as a serial number.
      if (auto d = ParseDateText(t)) return *d;
      if (auto n = ParseNumberText(t)) return DateFromSerial(*n);
      throw Error::TypeMismatch();
    }
    case VarType::Object: throw Error::TypeMismatch();
    default: return DateFromSerial(NumericValue());
  }
}

ObjectRef Variant::ToObject() const {
  if (type_ != VarType::Object || !std::get<ObjectRef>(data_)) throw Error::ObjectRequired();
  return std::get<ObjectRef>(data_);
}

bool Variant::SameAs(const Variant& other) const {
  // Comparing the data alone is not enough: Integer 1 and Long 1 store the same int32_t, and Empty
  // and Null both store nothing.
  if (type_ != other.type_) return false;
  return data_ == other.data_;
}

}  // namespace quillon
