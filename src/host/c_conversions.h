// What the C interface's units share: the C caller's object handle, variants both
// ways, and the guard that turns every failure into the caller's quillon_error.
//
// Thread safety: every function works on what it is given (and the calling thread's
// text store).
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/variant.h"
#include "quillon/quillon.h"

// A C caller's reference to an object; each handle holds one share of the object.
struct quillon_object {
  quillon::ObjectRef ref;
};

namespace quillon::host::c {

// Stores `n` bytes (and a NUL after them) as the variant's text; false without memory
// or for a text longer than the length field holds.
bool StoreText(quillon_variant* v, const char* bytes, size_t n);

// The bytes of a text variant: `length` of them, or up to the NUL when it is 0.
std::string_view TextBytes(const quillon_variant& v);

void Fill(quillon_error* error, int32_t number, const std::string& description, const std::string& source);
void Fill(quillon_error* error, const Error& e);

// Every escaping failure becomes the caller's error; nothing crosses the C boundary.
template <typename Fn>
int Guard(quillon_error* error, Fn&& fn) {
  try {
    fn();
    return 0;
  } catch (...) {
    const Error e = CurrentExceptionAsError();
    try {
      Fill(error, e);
    } catch (...) {
      // no memory left even for the message: the number alone tells the caller
      if (error != nullptr) error->number = e.number();
    }
  }
  return 1;
}

// A new handle of the object (nullptr for none).
quillon_object* Wrap(const ObjectRef& ref);

// A C variant as the library's (error 6 for a number out of its type's range, 458 for
// a type the library has no use for).
Variant FromC(const quillon_variant& v);

// Where the texts a call gives back live: in memory each variant owns (freed by
// quillon_variant_clear), or, for the borrowing entry, in the calling thread's store,
// kept until that thread's next borrowing call.
enum class Texts { kOwned, kThreadStore };

std::deque<std::string>& ThreadTextStore();

// The library's variant into a C one (what `out` held is cleared first, for owned texts).
void ToC(const Variant& v, quillon_variant* out, Texts texts = Texts::kOwned);

}  // namespace quillon::host::c
