/*
 * Converts values, texts, objects and errors between the library's C++ types and the plain structs
 * of the C interface. FromC reads a C variant into a library Variant, and ToC writes one back,
 * passing texts through StoreText or the thread's text store. Memory handed to C as an owned text
 * or an error message comes from malloc, because the clear functions release it with free. Structs
 * written here are usually cleared first, so they must have been initialised by the caller.
 */
#include "host/c_conversions.h"

#include <cstdlib>
#include <new>

namespace quillon::host::c {

namespace {

// Copies size + 1 bytes so that the terminating NUL comes along.
char* Duplicate(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out == nullptr) throw std::bad_alloc();
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

}  // namespace

// The copy is made before the variant is cleared, so a failure leaves the old value in place, and
// `bytes` may even point into the variant's own text.
bool StoreText(quillon_variant* v, const char* bytes, size_t n) {
  if (n > static_cast<size_t>(INT32_MAX)) return false;
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return false;
  // Skipped for an empty text, where `bytes` may be null.
  if (n != 0) std::memcpy(copy, bytes, n);
  copy[n] = '\0';
  quillon_variant_clear(v);
  v->type = QUILLON_STRING;
  v->length = static_cast<int32_t>(n);
  v->value.text = copy;
  return true;
}

// The fallback to the NUL lets a C caller set only the pointer and leave the length at 0. An empty
// text from StoreText takes the same path and ends at once.
std::string_view TextBytes(const quillon_variant& v) {
  if (v.value.text == nullptr) return {};
  if (v.length > 0) return std::string_view(v.value.text, static_cast<size_t>(v.length));
  return std::string_view(v.value.text);
}

void Fill(quillon_error* error, int32_t number, const std::string& description, const std::string& source) {
  if (error == nullptr) return;
  quillon_error_clear(error);
  // Set before the copies, which can throw; the number then survives when memory runs out.
  error->number = number;
  error->description = Duplicate(description);
  error->source = Duplicate(source);
}

void Fill(quillon_error* error, const Error& e) {
  Fill(error, e.number(), ToUtf8(e.description()), ToUtf8(e.source()));
}

quillon_object* Wrap(const ObjectRef& ref) {
  if (!ref) return nullptr;
  return new quillon_object{ref};
}

Variant FromC(const quillon_variant& v) {
  switch (v.type) {
    case QUILLON_EMPTY: return Variant();
    case QUILLON_NULL: return Variant::Null();
    case QUILLON_INTEGER:
      // The C field is wider than the type, so the range is checked before narrowing: 40000 marked
      // as Integer raises Overflow, where a bare cast would give -25536.
      if (v.value.integer < INT16_MIN || v.value.integer > INT16_MAX) throw Error::Overflow();
      return Variant(static_cast<int16_t>(v.value.integer));
    case QUILLON_LONG:
      if (v.value.integer < INT32_MIN || v.value.integer > INT32_MAX) throw Error::Overflow();
      return Variant(static_cast<int32_t>(v.value.integer));
    case QUILLON_BYTE:
      if (v.value.integer < 0 || v.value.integer > 255) throw Error::Overflow();
      return Variant(static_cast<uint8_t>(v.value.integer));
    case QUILLON_BOOLEAN:
      if (v.value.integer < INT16_MIN || v.value.integer > INT16_MAX) throw Error::Overflow();
      return Variant(Boolean(static_cast<int16_t>(v.value.integer)));
    case QUILLON_DOUBLE: return Variant(v.value.real);
    case QUILLON_DATE: return Variant(DateFromSerial(v.value.real));
    case QUILLON_STRING: return Variant(FromWtf8(TextBytes(v)));
    // A null handle stays an object value that refers to nothing; it does not turn into Empty.
    case QUILLON_OBJECT: return v.value.object != nullptr ? Variant(v.value.object->ref) : Variant(ObjectRef());
    default: throw Error(errors::kUnsupportedVariantType, u"Variable uses an Automation type not supported");
  }
}

std::deque<std::string>& ThreadTextStore() {
  thread_local std::deque<std::string> store;  // a deque: earlier texts stay where they are
  return store;
}

void ToC(const Variant& v, quillon_variant* out, Texts texts) {
  if (texts == Texts::kOwned) {
    quillon_variant_clear(out);
  } else {
    std::memset(out, 0, sizeof *out);  // what it held is the caller's
  }
  switch (v.type()) {
    case VarType::Empty: break;
    case VarType::Null: out->type = QUILLON_NULL; break;
    // Integer, Long, Byte and Boolean share one integer field, and the type tag tells FromC which
    // of them to restore.
    case VarType::Integer: out->type = QUILLON_INTEGER, out->value.integer = v.ToLong(); break;
    case VarType::Long: out->type = QUILLON_LONG, out->value.integer = v.ToLong(); break;
    case VarType::Byte: out->type = QUILLON_BYTE, out->value.integer = v.ToLong(); break;
    case VarType::Boolean: out->type = QUILLON_BOOLEAN, out->value.integer = v.ToLong(); break;
    case VarType::Double: out->type = QUILLON_DOUBLE, out->value.real = v.ToDouble(); break;
    case VarType::Date: out->type = QUILLON_DATE, out->value.real = v.ToDate().serial; break;
    case VarType::String: {
      std::string bytes = ToWtf8(v.text());
      // `out` has been reset by now, so a text too long for the length field leaves it Empty.
      if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw Error::Overflow();
      if (texts == Texts::kThreadStore) {
        std::string& kept = ThreadTextStore().emplace_back(std::move(bytes));
        out->type = QUILLON_STRING;
        out->length = static_cast<int32_t>(kept.size());
        // The pointer is taken from the stored string, not from `bytes`, as a move may copy a
        // short text to a new place.
        out->value.text = kept.data();
      } else if (!StoreText(out, bytes.data(), bytes.size())) {
        throw std::bad_alloc();
      }
      break;
    }
    case VarType::Object:
      out->type = QUILLON_OBJECT;
      // A new handle in both text modes, so the caller has to release it even after a borrowing
      // call.
      out->value.object = Wrap(v.object());
      break;
  }
}

}  // namespace quillon::host::c
