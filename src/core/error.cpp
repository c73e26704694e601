/*
 * Builds the library's failures and maps whatever exception is in flight to an Error. The
 * factories return their Error without throwing it, so the caller writes the throw.
 */
#include "core/error.h"

#include <new>

namespace quillon {

Error::Error(int32_t number, Text description, Text source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {
  // Built from the members, since the parameters have been moved from, and kept because what()
  // returns a pointer into it. Overflow reads "6: Overflow".
  what_ = std::to_string(number_) + ": " + ToUtf8(description_);
}

Error Error::InvalidProcedureCall(const Text& detail) {
  Text d = u"Invalid procedure call or argument";
  if (!detail.empty()) d += u": " + detail;
  return Error(errors::kInvalidProcedureCall, d);
}
Error Error::Overflow() { return Error(errors::kOverflow, u"Overflow"); }
Error Error::SubscriptOutOfRange() { return Error(errors::kSubscriptOutOfRange, u"Subscript out of range"); }
Error Error::TypeMismatch() { return Error(errors::kTypeMismatch, u"Type mismatch"); }
Error Error::InvalidUseOfNull() { return Error(errors::kInvalidUseOfNull, u"Invalid use of Null"); }
Error Error::ObjectRequired() { return Error(errors::kObjectRequired, u"Object required"); }
Error Error::KeyAlreadyExists() {
  return Error(errors::kKeyAlreadyExists, u"This key is already associated with an element of this collection");
}
Error Error::NoCurrentRecord() {
  return Error(errors::kNoCurrentRecord,
               u"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
               u"current record.");
}

Error Error::OutOfMemory() { return Error(errors::kOutOfMemory, u"Out of memory"); }

Error CurrentExceptionAsError() noexcept {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type; with
    // none in flight this would end the program.
    throw;
  } catch (const Error& e) {
    // Error and std::bad_alloc both derive from std::exception, so their clauses must come before
    // that one or they would become error 51.
    return e;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory();
  } catch (const std::exception& e) {
    return Error(errors::kInternalError, u"Internal error: " + FromUtf8(e.what()));
  } catch (...) {
    return Error(errors::kInternalError, u"Internal error");
  }
}

}  // namespace quillon
