// Error: the failure record every method raises and the host hands to the page.
//
// A failure carries a 32-bit number, a description and the source that raised it.
// The library's own failures use the runtime numbers the pages already know (the
// constants below); database failures carry the database client's own code,
// message and source. Methods throw Error as a C++ exception; a method's debug trap
// is a try/catch in that method; the host turns an escaped Error into the call's error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/text.h"

namespace quillon {

namespace errors {
constexpr int32_t kInvalidProcedureCall = 5;
constexpr int32_t kOverflow = 6;
constexpr int32_t kSubscriptOutOfRange = 9;
constexpr int32_t kTypeMismatch = 13;
constexpr int32_t kObjectVariableNotSet = 91;
constexpr int32_t kInvalidUseOfNull = 94;
constexpr int32_t kObjectRequired = 424;
constexpr int32_t kCannotCreateObject = 429;
constexpr int32_t kMemberNotFound = 438;
constexpr int32_t kArgumentNotOptional = 449;
constexpr int32_t kWrongNumberOfArguments = 450;
constexpr int32_t kKeyAlreadyExists = 457;
constexpr int32_t kNoCurrentRecord = 3021;
}  // namespace errors

// The source text of failures raised by the library itself.
inline const Text kLibrarySource = u"quillon";

class Error : public std::exception {
 public:
  Error(int32_t number, Text description, Text source = kLibrarySource);

  int32_t number() const { return number_; }
  const Text& description() const { return description_; }
  const Text& source() const { return source_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // The library's standard failures, with the runtime's own descriptions.
  static Error InvalidProcedureCall(const Text& detail = Text());
  static Error Overflow();
  static Error SubscriptOutOfRange();
  static Error TypeMismatch();
  static Error InvalidUseOfNull();
  static Error ObjectRequired();
  static Error KeyAlreadyExists();
  static Error NoCurrentRecord();

 private:
  int32_t number_;
  Text description_;
  Text source_;
  std::string what_;
};

}  // namespace quillon
