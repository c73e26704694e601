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
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kSubscriptOutOfRange = 9;
constexpr int32_t kTypeMismatch = 13;
constexpr int32_t kInternalError = 51;
constexpr int32_t kBadFileName = 52;
constexpr int32_t kFileNotFound = 53;
constexpr int32_t kFileAlreadyExists = 58;
constexpr int32_t kPathFileAccess = 75;
constexpr int32_t kPathNotFound = 76;
constexpr int32_t kObjectVariableNotSet = 91;
constexpr int32_t kInvalidUseOfNull = 94;
constexpr int32_t kInvalidFileFormat = 321;
constexpr int32_t kObjectRequired = 424;
constexpr int32_t kCannotCreateObject = 429;
constexpr int32_t kMemberNotFound = 438;
constexpr int32_t kArgumentNotOptional = 449;
constexpr int32_t kWrongNumberOfArguments = 450;
constexpr int32_t kKeyAlreadyExists = 457;
constexpr int32_t kUnsupportedVariantType = 458;
constexpr int32_t kNoCurrentRecord = 3021;
constexpr int32_t kItemNotFound = 3265;      // no column or item of that name
constexpr int32_t kConnectionClosed = 3709;  // the connection is closed or was never opened
// The word processor's number for a bookmark, table or cell that is not there.
constexpr int32_t kNoSuchCollectionMember = 5941;
// The server's own numbers, which the embedded database gives as the server would.
constexpr int32_t kServerUndeclaredVariable = 137;
constexpr int32_t kServerNoSuchProcedure = 2812;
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
  static Error OutOfMemory();

 private:
  int32_t number_;
  Text description_;
  Text source_;
  std::string what_;
};

// The Error for the exception being handled; call it only inside a catch block. An
// Error stays as it is, out of memory is error 7 and any other failure error 51
// ("Internal error: " and what it says). This is the one mapping every boundary
// (the C interface, the debug traps, the demo site) uses.
Error CurrentExceptionAsError() noexcept;

}  // namespace quillon
