// The class registry: how pages create the public classes by programmatic identifier
// and call their members by name.
//
// Every public class is registered once, with a declarative member table that reads
// like the class's public face:
//
//   Define<Helper>(registry, "quillon.Helper")
//       .Method("returnSQLFriendlyString", &Helper::returnSQLFriendlyString, 1)
//       .Property("LastSql", &address::LastSql);
//
// A member is a method, a property get or a property put (a name may carry several).
// Names resolve without regard to letter case. Parameter types come from the C++
// signature: Text, int16_t, int32_t, uint8_t, double, Boolean, Date, Variant and
// ObjectRef. The caller's variants are converted with the runtime's rules; an omitted
// optional parameter arrives as its type's zero value; a missing required one fails
// with error 449, too many arguments with 450. Every parameter is by reference:
// after the call, an argument whose value the method changed is written back, also
// when the call fails with an error. Each argument is converted once and, when the
// parameter is one the method can change, compared once after the call; a parameter
// the method only reads (`const Text&`) reads the caller's text in place.
//
// A member can also be resolved once to its identifier (MemberId) and then called by
// it (InvokeId), as the component host's dispatch identifiers allowed. Identifiers
// are fixed when the class is registered, so they hold for the life of the process;
// each names one member of one class, and another class's objects refuse it.
//
// Thread safety: registration happens once, before the first lookup (at static
// initialisation of the host); lookups and invocations may run on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text_hash.h"
#include "core/variant.h"
#include "host/class_tables.h"

namespace quillon::host {

enum MemberKind : int { kMethod = 1, kPropertyGet = 2, kPropertyPut = 4 };

using Arguments = std::vector<Variant>;
// Bit i set: the call wrote a new value to argument i (methods take at most 64).
using WrittenArguments = uint64_t;
using Invoker = std::function<Variant(Object&, Arguments&, WrittenArguments&)>;

struct Member {
  std::string name;  // as registered
  int32_t id = 0;    // the member's dispatch identifier, never 0
  Invoker method, get, put;
  int kinds() const { return (method ? kMethod : 0) | (get ? kPropertyGet : 0) | (put ? kPropertyPut : 0); }
};

// Member names as keys, letter case ignored, looked up without a lower-case copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct ClassInfo {
  std::string prog_id;
  std::string class_name;
  std::type_index type = typeid(void);
  int32_t index = 0;                                                     // position among the classes
  std::function<ObjectRef()> create;                                     // empty for classes pages cannot create
  std::unordered_map<std::string, Member, NameHash, NameEqual> members;  // by lower-case name
  std::vector<std::string> order;                                        // member names in registration order
  std::vector<const Member*> by_id;                                      // in registration order
  // The class's default member (obj[key] in a script) and its standard enumeration
  // member (a loop over the object); empty when the class has none.
  std::string default_member;
  std::string enumeration_member;
  const Member* Find(std::string_view name) const;
  // The member an identifier names; null for one of another class or none.
  const Member* FindById(int32_t id) const;
};

// An enumeration pages know by name: its members and their 32-bit values, in
// declaration order. Its identifier also creates an object whose members are
// read-only properties giving the values (see DefineEnumeration).
struct EnumerationInfo {
  std::string prog_id;
  std::string name;
  std::vector<std::pair<std::string, int32_t>> members;
  // A member's value by name, letter case ignored.
  std::optional<int32_t> Find(const std::string& member) const;
};

class Registry {
 public:
  static Registry& Instance();  // holds every class of the library

  ClassInfo& Add(const std::string& prog_id, std::type_index type);
  const ClassInfo* FindByProgId(const std::string& prog_id) const;
  const ClassInfo* FindByType(std::type_index type) const;
  std::vector<const ClassInfo*> Classes() const;

  // Creates an object by programmatic identifier; error 429 for an unknown one.
  ObjectRef Create(const std::string& prog_id) const;
  // Calls a member of an object: error 438 when the object has no such member of that
  // kind. A method call falls back to a property get (and a get to a method), as
  // late-bound callers expect. `written` (may be null) receives which arguments the
  // member wrote to, also when it fails.
  Variant Invoke(const ObjectRef& object, std::string_view member, MemberKind kind, Arguments& args,
                 WrittenArguments* written = nullptr) const;
  // The kinds (MemberKind bits) a member of the object offers; 0 when none.
  int MemberKinds(const ObjectRef& object, std::string_view member) const;
  // The identifier of a member of the object's class; error 438 (as Invoke gives) when
  // it has none.
  int32_t MemberId(const ObjectRef& object, std::string_view member) const;
  // Invoke, by identifier; error 438 for an identifier the object's class did not give.
  Variant InvokeId(const ObjectRef& object, int32_t id, MemberKind kind, Arguments& args,
                   WrittenArguments* written = nullptr) const;

  EnumerationInfo& AddEnumeration(const std::string& prog_id);
  // By identifier or by bare name ("ReportStatusEnum"), letter case ignored.
  const EnumerationInfo* FindEnumeration(const std::string& name) const;

 private:
  std::unordered_map<std::string, std::unique_ptr<ClassInfo>> by_prog_id_;  // lower-case identifier
  std::unordered_map<std::type_index, ClassInfo*> by_type_;
  int32_t class_count_ = 0;

  const ClassInfo& ClassOf(const ObjectRef& object) const;  // error 424 / 438 for none
  Variant Dispatch(const ObjectRef& object, const Member& m, std::string_view name, MemberKind kind, Arguments& args,
                   WrittenArguments* written) const;
  std::vector<std::unique_ptr<EnumerationInfo>> enumerations_;
};

// ---------------------------------------------------------------------------------
// Argument conversion.

template <typename T>
struct ArgumentType;

#define QUILLON_ARGUMENT(T, FROM, TO)                           \
  template <>                                                   \
  struct ArgumentType<T> {                                      \
    static T From(const Variant& v) { return FROM; }            \
    static Variant To(const T& x) { return TO; }                \
    static bool Same(const T& a, const T& b) { return a == b; } \
  };
QUILLON_ARGUMENT(Text, v.ToText(), Variant(x))
QUILLON_ARGUMENT(int16_t, v.ToInteger(), Variant(x))
QUILLON_ARGUMENT(int32_t, v.ToLong(), Variant(x))
QUILLON_ARGUMENT(uint8_t, v.ToByte(), Variant(x))
QUILLON_ARGUMENT(double, v.ToDouble(), Variant(x))
QUILLON_ARGUMENT(Boolean, v.ToBooleanArgument(), Variant(x))
QUILLON_ARGUMENT(Date, v.ToDate(), Variant(x))
#undef QUILLON_ARGUMENT

// Enumerations cross the interface as 32-bit integers; any number is held as given.
template <typename T>
requires std::is_enum_v<T>
struct ArgumentType<T> {
  static T From(const Variant& v) { return static_cast<T>(v.ToLong()); }
  static Variant To(const T& x) { return Variant(static_cast<int32_t>(x)); }
  static bool Same(const T& a, const T& b) { return a == b; }
};

template <>
struct ArgumentType<Variant> {
  static Variant From(const Variant& v) { return v; }
  static Variant To(const Variant& x) { return x; }
  static bool Same(const Variant& a, const Variant& b) { return a.SameAs(b); }
};

template <>
struct ArgumentType<ObjectRef> {
  // Nothing (an empty reference) is allowed; any other non-object is a type mismatch.
  static ObjectRef From(const Variant& v) {
    if (v.IsEmpty()) return nullptr;
    if (!v.IsObject()) throw Error::TypeMismatch();
    return v.object();
  }
  static Variant To(const ObjectRef& x) { return Variant(x); }
  static bool Same(const ObjectRef& a, const ObjectRef& b) { return a == b; }
};

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// Whether an argument still holds what the parameter it was converted to holds now,
// read without a second conversion where the types allow.
template <typename T>
bool Unchanged(const Variant& given, const T& now) {
  return ArgumentType<T>::Same(ArgumentType<T>::From(given), now);
}
template <>
inline bool Unchanged<Text>(const Variant& given, const Text& now) {
  return given.IsText() ? SameText(given.text(), now) : SameText(given.ToText(), now);
}
template <>
inline bool Unchanged<Variant>(const Variant& given, const Variant& now) {
  return given.SameAs(now);
}

// One parameter of a call, converted from the caller's argument (or its type's zero
// value when omitted). A parameter the method can change holds its own copy and is
// compared with the argument after the call; a read-only text or variant parameter
// reads the argument in place; a by-value parameter is moved into the method.
template <typename A>
class Parameter {
 public:
  using T = Bare<A>;
  static constexpr bool kWritable = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;
  static constexpr bool kBorrows =
      !kWritable && std::is_lvalue_reference_v<A> && (std::is_same_v<T, Text> || std::is_same_v<T, Variant>);

  Parameter(const Arguments& args, size_t i) {
    if (i >= args.size()) return;
    given_ = &args[i];
    if constexpr (std::is_same_v<T, Variant> && kBorrows) {
      borrowed_ = given_;
    } else {
      if constexpr (kBorrows) {
        if (given_->IsText()) {
          borrowed_ = &given_->text();
          return;
        }
      }
      value_ = ArgumentType<T>::From(*given_);
    }
  }

  decltype(auto) Pass() {
    if constexpr (kWritable) {
      return static_cast<T&>(value_);
    } else if constexpr (kBorrows) {
      return static_cast<const T&>(borrowed_ != nullptr ? *borrowed_ : value_);
    } else if constexpr (std::is_lvalue_reference_v<A>) {
      return static_cast<const T&>(value_);
    } else {
      return static_cast<T&&>(value_);
    }
  }

  // Writes a changed value back to the caller's argument `i`.
  void WriteBack(Arguments& args, size_t i, WrittenArguments& written) {
    if constexpr (kWritable) {
      if (given_ != nullptr && !Unchanged(*given_, value_)) {
        args[i] = ArgumentType<T>::To(value_);
        written |= WrittenArguments{1} << i;
      }
    }
  }

 private:
  const Variant* given_ = nullptr;
  const T* borrowed_ = nullptr;
  T value_{};
};

void CheckArgumentCount(size_t given, size_t declared, size_t required);

// Calls `fn` with the converted arguments and writes back the ones it changed, also
// when the call fails: what a method wrote to a by-reference argument before it
// raised reaches the caller with the error, as the component host hands it back.
template <typename R, typename... A>
struct Caller {
  static_assert(sizeof...(A) <= 64, "WrittenArguments holds 64 arguments");
  template <typename Fn, size_t... I>
  static Variant Call(Fn&& fn, Arguments& args, WrittenArguments& written, size_t required, std::index_sequence<I...>) {
    CheckArgumentCount(args.size(), sizeof...(A), required);
    std::tuple<Parameter<A>...> params{Parameter<A>(args, I)...};
    auto write_back = [&] { (std::get<I>(params).WriteBack(args, I, written), ...); };
    Variant result;
    try {
      if constexpr (std::is_void_v<R>) {
        fn(std::get<I>(params).Pass()...);
      } else {
        result = Variant(fn(std::get<I>(params).Pass()...));
      }
    } catch (...) {
      write_back();
      throw;
    }
    write_back();
    return result;
  }
};

template <typename T>
T& Self(Object& o) {
  return static_cast<T&>(o);
}

// The member of a class table under `name`, added (in registration order) when new.
Member& MemberSlot(ClassInfo& info, const std::string& name);

// ---------------------------------------------------------------------------------
// The declarative member table of one class.

template <typename T>
class Define {
 public:
  // A class pages can create by identifier.
  Define(Registry& registry, const std::string& prog_id) : info_(registry.Add(prog_id, typeid(T))) {
    info_.create = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
  }

  // A class whose objects only the library makes (pages receive them, never create them).
  Define& NotCreatable() {
    info_.create = nullptr;
    return *this;
  }

  // Marks a member added before as the default member, or as the enumeration member
  // (a property giving an object whose Next hands out the items, then Empty).
  Define& Default(const std::string& name) {
    info_.default_member = info_.Find(name) != nullptr ? info_.Find(name)->name : name;
    return *this;
  }
  Define& Enumeration(const std::string& name) {
    info_.enumeration_member = info_.Find(name) != nullptr ? info_.Find(name)->name : name;
    return *this;
  }

  template <typename R, typename... A>
  Define& Method(const std::string& name, R (T::*fn)(A...), size_t required = 0) {
    Slot(name).method = Wrap(fn, required);
    return *this;
  }
  template <typename R, typename... A>
  Define& Method(const std::string& name, R (T::*fn)(A...) const, size_t required = 0) {
    Slot(name).method = Wrap(fn, required);
    return *this;
  }

  // A read-write property on a field.
  template <typename V>
  Define& Property(const std::string& name, V T::*field) {
    Member& m = Slot(name);
    m.get = [field](Object& o, Arguments& args, WrittenArguments&) {
      CheckArgumentCount(args.size(), 0, 0);
      return ArgumentType<V>::To(Self<T>(o).*field);
    };
    m.put = [field](Object& o, Arguments& args, WrittenArguments&) {
      CheckArgumentCount(args.size(), 1, 1);
      Self<T>(o).*field = ArgumentType<V>::From(args[0]);
      return Variant();
    };
    return *this;
  }

  // A property get through a member function (its arguments are the property's index).
  template <typename R, typename... A>
  Define& Get(const std::string& name, R (T::*fn)(A...), size_t required = sizeof...(A)) {
    Slot(name).get = Wrap(fn, required);
    return *this;
  }
  template <typename R, typename... A>
  Define& Get(const std::string& name, R (T::*fn)(A...) const, size_t required = sizeof...(A)) {
    Slot(name).get = Wrap(fn, required);
    return *this;
  }
  // A property put: the last argument is the value assigned.
  template <typename... A>
  Define& Put(const std::string& name, void (T::*fn)(A...)) {
    Slot(name).put = Wrap(fn, sizeof...(A));
    return *this;
  }

 private:
  Member& Slot(const std::string& name) { return MemberSlot(info_, name); }

  template <typename R, typename... A>
  static Invoker Wrap(R (T::*fn)(A...), size_t required) {
    return [fn, required](Object& o, Arguments& args, WrittenArguments& written) {
      T& self = Self<T>(o);
      return Caller<R, A...>::Call([&](auto&&... a) { return (self.*fn)(std::forward<decltype(a)>(a)...); }, args,
                                   written, required, std::index_sequence_for<A...>{});
    };
  }
  template <typename R, typename... A>
  static Invoker Wrap(R (T::*fn)(A...) const, size_t required) {
    return [fn, required](Object& o, Arguments& args, WrittenArguments& written) {
      const T& self = Self<T>(o);
      return Caller<R, A...>::Call([&](auto&&... a) { return (self.*fn)(std::forward<decltype(a)>(a)...); }, args,
                                   written, required, std::index_sequence_for<A...>{});
    };
  }

  ClassInfo& info_;
};

// ---------------------------------------------------------------------------------
// The declarative table of one enumeration, on a C++ enumeration type E:
//
//   DefineEnumeration<ReportStatusEnum>(registry, "quillon.ReportStatusEnum")
//       .Value("rsRepStatusActive", rsRepStatusActive);

template <typename E>
class EnumerationObject : public Object {};

template <typename E>
class DefineEnumeration {
 public:
  DefineEnumeration(Registry& registry, const std::string& prog_id)
      : info_(registry.Add(prog_id, typeid(EnumerationObject<E>))), values_(registry.AddEnumeration(prog_id)) {
    info_.create = [] { return std::static_pointer_cast<Object>(std::make_shared<EnumerationObject<E>>()); };
  }

  DefineEnumeration& Value(const std::string& name, E value) {
    const int32_t number = static_cast<int32_t>(value);
    values_.members.emplace_back(name, number);
    MemberSlot(info_, name).get = [number](Object&, Arguments& args, WrittenArguments&) {
      CheckArgumentCount(args.size(), 0, 0);
      return Variant(number);
    };
    return *this;
  }

 private:
  ClassInfo& info_;
  EnumerationInfo& values_;
};

// Each subsystem's member tables (host/bind_<subsystem>.cpp, one function each),
// listed once in host/class_tables.h; the registry calls them all once.
#define QUILLON_DECLARE_CLASS_TABLE(Subsystem) void Register##Subsystem##Classes(Registry& registry);
QUILLON_CLASS_TABLES(QUILLON_DECLARE_CLASS_TABLE)
#undef QUILLON_DECLARE_CLASS_TABLE

}  // namespace quillon::host
