// The C interface of include/quillon/quillon.h over the class registry.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>

#include "host/c_conversions.h"
#include "host/registry.h"
#include "quillon/quillon.h"

namespace {

using quillon::CurrentExceptionAsError;
using quillon::Error;
using quillon::ObjectRef;
using quillon::Text;
using quillon::Variant;
using quillon::VarType;
using namespace quillon::host::c;

// One call of a member, by name or by identifier (`call` runs it on the converted
// arguments): the arguments are converted once, and only those the member wrote to
// are converted back, also when it fails.
template <typename Fn>
int Invoke(quillon_object* object, int kind, quillon_variant* args, int32_t arg_count, quillon_variant* result,
           quillon_error* error, Texts texts, Fn&& call) {
  return Guard(error, [&] {
    // A null handle gets its own error here, the one a call on an unset object variable gives, so
    // callers can tell it from a bad argument list.
    if (object == nullptr) throw Error(quillon::errors::kObjectVariableNotSet, u"Object variable not set");
    // A null array is accepted only together with a count of zero.
    if (arg_count < 0 || (arg_count > 0 && args == nullptr)) throw Error::InvalidProcedureCall();
    if (kind != QUILLON_METHOD && kind != QUILLON_PROPERTY_GET && kind != QUILLON_PROPERTY_PUT) {
      throw Error::InvalidProcedureCall(u"unknown member kind");
    }
    quillon::host::Arguments in;
    in.reserve(static_cast<size_t>(arg_count));
    // FromC throws for a number outside its type's range or an unsupported type, so a bad argument
    // ends the call before the member runs and nothing is written back.
    for (int32_t i = 0; i < arg_count; ++i) in.push_back(FromC(args[i]));
    // An argument may be a text borrowed from the previous call and so point into this very store.
    // Clearing before the loop above would have FromC read freed memory.
    if (texts == Texts::kThreadStore) ThreadTextStore().clear();  // the arguments are read: the last call's texts go
    quillon::host::WrittenArguments written = 0;
    // Bit i of `written` stands for argument i: a value of 5 (binary 101) converts arguments 0 and
    // 2 back and leaves argument 1 as the caller passed it. The bound of 64 keeps the shift count
    // within the mask, so arguments from index 64 on are not converted back.
    auto write_back = [&] {
      for (int32_t i = 0; i < arg_count && i < 64; ++i) {
        if ((written >> i) & 1) ToC(in[i], &args[i], texts);
      }
    };
    Variant value;
    try {
      value = call(in, static_cast<quillon::host::MemberKind>(kind), &written);
    } catch (...) {
      // The member may have set some arguments before it failed, and the caller gets those values
      // as well as the error. `written` is filled through the pointer given to `call`, so it is
      // usable here although no value was returned.
      write_back();
      throw;
    }
    write_back();
    // A null `result` drops the value. When the member throws, this line is not reached and
    // `result` keeps what it held.
    if (result != nullptr) ToC(value, result, texts);
  });
}

// Finds the registered class by the type of the object behind the handle. A null or empty handle
// and an unregistered type both give nullptr, which the two name functions below turn into an
// empty string.
const quillon::host::ClassInfo* InfoOf(quillon_object* object) {
  if (object == nullptr || !object->ref) return nullptr;
  const quillon::Object& target = *object->ref;
  return quillon::host::Registry::Instance().FindByType(typeid(target));
}

}  // namespace

extern "C" {

// Overwrites without freeing, so it is for fresh memory; on a variant that holds a text or an
// object it would leak them. The all-zero state is the same one ToC leaves for an Empty value.
void quillon_variant_init(quillon_variant* v) {
  if (v == nullptr) return;
  std::memset(v, 0, sizeof *v);
}

// Reads `type` to decide what to free, so the variant must have been initialised. Zeroing it
// afterwards makes a second clear harmless. A text borrowed through quillon_invoke_id_borrowed
// must not come here, because it was not allocated with malloc.
void quillon_variant_clear(quillon_variant* v) {
  if (v == nullptr) return;
  if (v->type == QUILLON_STRING) std::free(v->value.text);
  if (v->type == QUILLON_OBJECT) quillon_release(v->value.object);
  std::memset(v, 0, sizeof *v);
}

// A negative length means the text ends at its NUL: "abc" with -1 stores 3 bytes, with 2 it stores
// "ab". A null pointer stores an empty text whatever the length. On failure the variant keeps its
// old value, since StoreText clears it only once the copy is made.
int quillon_variant_set_text(quillon_variant* v, const char* utf8, ptrdiff_t length) {
  if (v == nullptr) return 1;
  size_t n = utf8 == nullptr ? 0 : (length < 0 ? std::strlen(utf8) : static_cast<size_t>(length));
  return StoreText(v, utf8, n) ? 0 : 1;
}

// Lengths count 16-bit units, not bytes or characters, and a negative one means up to the first
// zero unit.
int quillon_variant_set_text16(quillon_variant* v, const uint16_t* utf16, ptrdiff_t length) {
  if (v == nullptr) return 1;
  size_t n = 0;
  if (utf16 != nullptr && length < 0) {
    while (utf16[n] != 0) ++n;
  } else if (utf16 != nullptr) {
    n = static_cast<size_t>(length);
  }
  // The conversion allocates and can throw; as this function has no quillon_error to fill, the
  // catch turns any failure into the plain result 1.
  try {
    // A null input has n = 0 and borrows the empty literal, so the view is not built on a null
    // pointer.
    const auto* units = utf16 != nullptr ? reinterpret_cast<const char16_t*>(utf16) : u"";
    const std::string bytes = quillon::ToWtf8(quillon::TextView(units, n));
    return StoreText(v, bytes.data(), bytes.size()) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// The pointer returned is the variant's own memory, good until the variant is changed or cleared,
// and not for the caller to free. `length` lets a text with NULs inside be read whole; it is left
// unset when the variant is no text.
const char* quillon_variant_get_text(const quillon_variant* v, size_t* length) {
  if (v == nullptr || v->type != QUILLON_STRING) return nullptr;
  const std::string_view bytes = TextBytes(*v);
  if (length != nullptr) *length = bytes.size();
  return v->value.text != nullptr ? v->value.text : "";
}

// Returns the full length in 16-bit units whatever the capacity, so a call with a null buffer
// tells how much room is needed. A text of 5 units with a capacity of 3 copies 3 and still returns
// 5. No terminating zero is written. The result is -1 for a variant that is no text or a failed
// conversion.
ptrdiff_t quillon_variant_get_text16(const quillon_variant* v, uint16_t* buffer, size_t capacity) {
  if (v == nullptr || v->type != QUILLON_STRING) return -1;
  try {
    const Text text = quillon::FromWtf8(TextBytes(*v));
    if (buffer != nullptr) std::memcpy(buffer, text.data(), std::min(capacity, text.size()) * sizeof(char16_t));
    return static_cast<ptrdiff_t>(text.size());
  } catch (...) {
    return -1;
  }
}

void quillon_variant_set_object(quillon_variant* v, quillon_object* object) {
  if (v == nullptr) return;
  quillon_variant_clear(v);
  v->type = QUILLON_OBJECT;
  // The variant takes a handle of its own, so the caller still has to release the one it passed
  // in.
  v->value.object = object != nullptr ? quillon_addref(object) : nullptr;
}

// A text is duplicated and an object gets a second handle, so two variants can later be cleared
// independently of each other.
int quillon_variant_copy(quillon_variant* dest, const quillon_variant* src) {
  if (dest == nullptr || src == nullptr) return 1;
  if (src->type == QUILLON_STRING) {
    if (dest == src) return 0;
    const std::string_view bytes = TextBytes(*src);
    return StoreText(dest, bytes.data(), bytes.size()) ? 0 : 1;
  }
  if (src->type == QUILLON_OBJECT) {
    quillon_variant_set_object(dest, src->value.object);
    return 0;
  }
  quillon_variant_clear(dest);
  *dest = *src;
  return 0;
}

// The value is fully converted before ToC touches `out`, so a failed conversion leaves `out` as it
// was, and `src` and `out` may be the same variant. Empty, Null and Object are not accepted as
// target types.
int quillon_variant_convert(const quillon_variant* src, int32_t type, quillon_variant* out, quillon_error* error) {
  return Guard(error, [&] {
    if (src == nullptr || out == nullptr) throw Error::InvalidProcedureCall();
    const Variant from = FromC(*src);
    Variant converted;
    switch (type) {
      case QUILLON_STRING: converted = Variant(from.ToText()); break;
      case QUILLON_INTEGER: converted = Variant(from.ToInteger()); break;
      case QUILLON_LONG: converted = Variant(from.ToLong()); break;
      case QUILLON_BYTE: converted = Variant(from.ToByte()); break;
      case QUILLON_DOUBLE: converted = Variant(from.ToDouble()); break;
      case QUILLON_BOOLEAN: converted = Variant(from.ToBoolean()); break;
      case QUILLON_DATE: converted = Variant(from.ToDate()); break;
      default: throw Error::InvalidProcedureCall();
    }
    ToC(converted, out);
  });
}

// Frees whatever the pointers hold, so the struct must start zeroed. Fill calls this before each
// new error, which lets a caller reuse one struct for many calls without leaking.
void quillon_error_clear(quillon_error* e) {
  if (e == nullptr) return;
  std::free(e->description);
  std::free(e->source);
  e->number = 0;
  e->description = nullptr;
  e->source = nullptr;
}

int quillon_create(const char* prog_id, quillon_object** out, quillon_error* error) {
  // Set before anything can fail, so after an error the caller finds a null handle and not a stale
  // one.
  if (out != nullptr) *out = nullptr;
  return Guard(error, [&] {
    if (prog_id == nullptr || out == nullptr) throw Error::InvalidProcedureCall();
    *out = Wrap(quillon::host::Registry::Instance().Create(prog_id));
  });
}

// The result is a different pointer from the argument. Each needs its own quillon_release, and the
// object keeps a share for as long as either handle exists.
quillon_object* quillon_addref(quillon_object* object) {
  if (object == nullptr) return nullptr;
  // A new handle sharing the object: handles are never shared between threads.
  return new quillon_object{object->ref};
}

// Deleting the handle gives up its share of the object; a null handle is ignored.
void quillon_release(quillon_object* object) { delete object; }

int quillon_invoke(quillon_object* object, const char* member, int kind, quillon_variant* args, int32_t arg_count,
                   quillon_variant* result, quillon_error* error) {
  // When both are null the call goes on to Invoke, so the missing object is the error reported.
  if (member == nullptr && object != nullptr) return Guard(error, [] { throw Error::InvalidProcedureCall(); });
  return Invoke(object, kind, args, arg_count, result, error, Texts::kOwned,
                [&](quillon::host::Arguments& in, quillon::host::MemberKind k, quillon::host::WrittenArguments* w) {
                  // `object` is dereferenced only here, after Invoke has checked it for null.
                  return quillon::host::Registry::Instance().Invoke(object->ref, member, k, in, w);
                });
}

int quillon_member_id(quillon_object* object, const char* member, int32_t* id, quillon_error* error) {
  if (id != nullptr) *id = 0;
  return Guard(error, [&] {
    if (object == nullptr) throw Error(quillon::errors::kObjectVariableNotSet, u"Object variable not set");
    if (member == nullptr || id == nullptr) throw Error::InvalidProcedureCall();
    *id = quillon::host::Registry::Instance().MemberId(object->ref, member);
  });
}

// Takes the id quillon_member_id gives for a name, which spares passing the name on each call;
// checks, write-back and text ownership are those of quillon_invoke.
int quillon_invoke_id(quillon_object* object, int32_t id, int kind, quillon_variant* args, int32_t arg_count,
                      quillon_variant* result, quillon_error* error) {
  return Invoke(object, kind, args, arg_count, result, error, Texts::kOwned,
                [&](quillon::host::Arguments& in, quillon::host::MemberKind k, quillon::host::WrittenArguments* w) {
                  return quillon::host::Registry::Instance().InvokeId(object->ref, id, k, in, w);
                });
}

// Texts in `result` and in written arguments point into this thread's store and die at its next
// borrowing call, so copy them to keep them longer. Written arguments are overwritten without
// being freed: a caller that passed an owned text must keep that pointer to free it. Object
// handles are not borrowed and still need quillon_release.
int quillon_invoke_id_borrowed(quillon_object* object, int32_t id, int kind, quillon_variant* args, int32_t arg_count,
                               quillon_variant* result, quillon_error* error) {
  return Invoke(object, kind, args, arg_count, result, error, Texts::kThreadStore,
                [&](quillon::host::Arguments& in, quillon::host::MemberKind k, quillon::host::WrittenArguments* w) {
                  return quillon::host::Registry::Instance().InvokeId(object->ref, id, k, in, w);
                });
}

// With no error struct to fill, a failed lookup is reported as 0, the same as a null argument.
int quillon_member_kinds(quillon_object* object, const char* member) {
  if (object == nullptr || member == nullptr) return 0;
  try {
    return quillon::host::Registry::Instance().MemberKinds(object->ref, member);
  } catch (...) {
    return 0;
  }
}

const char* quillon_class_name(quillon_object* object) {
  const auto* info = InfoOf(object);
  return info != nullptr ? info->class_name.c_str() : "";
}

const char* quillon_prog_id(quillon_object* object) {
  const auto* info = InfoOf(object);
  return info != nullptr ? info->prog_id.c_str() : "";
}

// Meant to be called with 0, 1, 2 and so on until it returns nullptr: with 3 classes, index 3 ends
// the walk. `flags` is written only when a class is found.
const char* quillon_class_at(int32_t index, int* flags) {
  try {
    const auto& registry = quillon::host::Registry::Instance();
    const std::vector<const quillon::host::ClassInfo*> classes = registry.Classes();
    if (index < 0 || static_cast<size_t>(index) >= classes.size()) return nullptr;
    const quillon::host::ClassInfo* info = classes[static_cast<size_t>(index)];
    if (flags != nullptr) {
      *flags = (info->create ? QUILLON_CLASS_CREATABLE : 0) |
               (registry.FindEnumeration(info->prog_id) != nullptr ? QUILLON_CLASS_ENUMERATION : 0);
    }
    return info->prog_id.c_str();
  } catch (...) {
    return nullptr;
  }
}

const char* quillon_class_member_at(const char* prog_id, int32_t index, int* kinds, int32_t* value) {
  if (prog_id == nullptr || index < 0) return nullptr;
  try {
    const auto& registry = quillon::host::Registry::Instance();
    const size_t at = static_cast<size_t>(index);
    // Enumerations are tried first, because they are listed by prog id like classes but keep their
    // names and values in a table of their own.
    if (const auto* enumeration = registry.FindEnumeration(prog_id)) {
      if (at >= enumeration->members.size()) return nullptr;
      if (kinds != nullptr) *kinds = QUILLON_PROPERTY_GET;
      if (value != nullptr) *value = enumeration->members[at].second;
      return enumeration->members[at].first.c_str();
    }
    const quillon::host::ClassInfo* info = registry.FindByProgId(prog_id);
    if (info == nullptr || at >= info->order.size()) return nullptr;
    // A reference and not a copy: the returned pointer must lead into the registry's string, as a
    // local one would be gone on return.
    const std::string& name = info->order[at];
    // The result is used unchecked below, so each name in `order` must be one that Find knows.
    const quillon::host::Member* m = info->Find(name);
    if (kinds != nullptr) {
      *kinds =
          (m->method ? QUILLON_METHOD : 0) | (m->get ? QUILLON_PROPERTY_GET : 0) | (m->put ? QUILLON_PROPERTY_PUT : 0);
    }
    if (value != nullptr) *value = 0;
    return name.c_str();
  } catch (...) {
    return nullptr;
  }
}

const char* quillon_class_special_member(const char* prog_id, int which) {
  if (prog_id == nullptr) return nullptr;
  try {
    const quillon::host::ClassInfo* info = quillon::host::Registry::Instance().FindByProgId(prog_id);
    if (info == nullptr) return nullptr;
    const std::string* name = which == QUILLON_DEFAULT_MEMBER       ? &info->default_member
                              : which == QUILLON_ENUMERATION_MEMBER ? &info->enumeration_member
                                                                    : nullptr;
    // An empty name stands for a class without such a member and is reported as nullptr, like an
    // unknown class or an unknown `which`.
    return name == nullptr || name->empty() ? nullptr : name->c_str();
  } catch (...) {
    return nullptr;
  }
}

void quillon_set_locale(const char* name) { quillon::SetRegionalSettings(name != nullptr ? name : "en-GB"); }

const char* quillon_version(void) { return QUILLON_VERSION; }

}  // extern "C"
