// quillon for C++: the C interface of quillon.h as C++ types, the way a C++ page calls
// the library.
//
//   using namespace quillon::api;
//   Object addr = Object::Create("quillon.address");
//   addr.Call("Connection", "Provider=SQLite;Data Source=demo/members.db");
//   std::vector<Value> args{1, "", "", "1 High Street", "", "", "York", "", "yo1 7hh"};
//   Value ref = addr.CallWith("InsertIndividualAddress", args);
//   // every argument is passed by reference: args[1] now holds the display name
//   std::cout << ref.Long() << " " << args[1].Text() << "\n";
//
// Values own what they hold (texts, object references) and release it; Objects hold one
// reference each. A failed call throws quillon::api::Error with the number, description
// and source the library gives; nothing else is thrown but std::bad_alloc. (The names
// live in quillon::api, apart from the library's own.)
//
// Threads: as quillon.h. An Object is used by one thread at a time; the library's
// session state (connection string, switches, dictionaries) is per thread.
#ifndef QUILLON_QUILLON_HPP
#define QUILLON_QUILLON_HPP

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillon/quillon.h"

namespace quillon::api {

class Error : public std::runtime_error {
 public:
  Error(int32_t number, std::string description, std::string source)
      : std::runtime_error(std::to_string(number) + ": " + description),
        number_(number),
        description_(std::move(description)),
        source_(std::move(source)) {}
  int32_t number() const { return number_; }
  const std::string& description() const { return description_; }
  const std::string& source() const { return source_; }

  // Throws the failure a C call filled in (and releases it).
  [[noreturn]] static void Raise(quillon_error& e) {
    Error error(e.number, e.description != nullptr ? e.description : "", e.source != nullptr ? e.source : "");
    quillon_error_clear(&e);
    throw error;
  }

 private:
  int32_t number_;
  std::string description_;
  std::string source_;
};

namespace detail {
// Runs a C call that fills `e` on failure; throws it as Error.
template <typename Call>
void Check(Call&& call) {
  quillon_error e = {0, nullptr, nullptr};
  if (call(&e) != 0) Error::Raise(e);
}
}  // namespace detail

class Object;

// The runtime's variant: empty, Null, Boolean, 16- and 32-bit integers, double, date,
// text (UTF-8), object reference.
class Value {
 public:
  enum class Type {
    kEmpty = QUILLON_EMPTY,
    kNull = QUILLON_NULL,
    kInteger = QUILLON_INTEGER,
    kLong = QUILLON_LONG,
    kDouble = QUILLON_DOUBLE,
    kDate = QUILLON_DATE,
    kText = QUILLON_STRING,
    kObject = QUILLON_OBJECT,
    kBoolean = QUILLON_BOOLEAN,
    kByte = QUILLON_BYTE
  };

  Value() { quillon_variant_init(&v_); }
  Value(int32_t n) : Value() { SetNumber(QUILLON_LONG, n); }
  Value(int16_t n) : Value() { SetNumber(QUILLON_INTEGER, n); }
  Value(double d) : Value() {
    v_.type = QUILLON_DOUBLE;
    v_.value.real = d;
  }
  Value(std::string_view text) : Value() { SetText(text); }
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(const std::string& text) : Value(std::string_view(text)) {}
  inline Value(const Object& object);  // a reference to the object
  Value(bool) = delete;                // say Value::Boolean(b): the runtime's True is -1

  static Value Null() {
    Value v;
    v.v_.type = QUILLON_NULL;
    return v;
  }
  // The runtime's Boolean: True is -1, False 0.
  static Value Boolean(bool b) {
    Value v;
    v.SetNumber(QUILLON_BOOLEAN, b ? -1 : 0);
    return v;
  }
  // A date as the runtime counts it: days since 30 December 1899, the fraction the time.
  static Value Date(double serial) {
    Value v;
    v.v_.type = QUILLON_DATE;
    v.v_.value.real = serial;
    return v;
  }

  Value(const Value& other) : Value() {
    if (quillon_variant_copy(&v_, &other.v_) != 0) throw std::bad_alloc();
  }
  Value(Value&& other) noexcept : v_(other.v_) { quillon_variant_init(&other.v_); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      std::swap(v_, copy.v_);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  ~Value() { quillon_variant_clear(&v_); }

  Type type() const { return static_cast<Type>(v_.type); }
  bool IsNull() const { return v_.type == QUILLON_NULL; }
  bool IsEmpty() const { return v_.type == QUILLON_EMPTY; }
  bool IsText() const { return v_.type == QUILLON_STRING; }

  // The text of a text value ("" for any other: ask ToText for the runtime's text of a number).
  std::string Text() const {
    size_t n = 0;
    const char* bytes = quillon_variant_get_text(&v_, &n);
    return bytes != nullptr ? std::string(bytes, n) : std::string();
  }
  // Whole numbers, Booleans and bytes as a number (0 for any other type).
  int64_t Long() const {
    switch (v_.type) {
      case QUILLON_INTEGER:
      case QUILLON_LONG:
      case QUILLON_BOOLEAN:
      case QUILLON_BYTE: return v_.value.integer;
      case QUILLON_DOUBLE:
      case QUILLON_DATE: return static_cast<int64_t>(v_.value.real);
      default: return 0;
    }
  }
  double Double() const {
    return v_.type == QUILLON_DOUBLE || v_.type == QUILLON_DATE ? v_.value.real : static_cast<double>(Long());
  }
  // True only for the runtime's True (-1), as the library tests a switch.
  bool IsTrue() const { return Long() == -1; }
  inline Object AsObject() const;

  // The runtime's conversions (see quillon_variant_convert); a value that does not
  // convert throws Error (13 Type mismatch, 94 Invalid use of Null, 6 Overflow).
  Value As(Type type) const {
    Value out;
    detail::Check(
        [&](quillon_error* e) { return quillon_variant_convert(&v_, static_cast<int32_t>(type), &out.v_, e); });
    return out;
  }
  std::string ToText() const { return IsText() ? Text() : As(Type::kText).Text(); }  // CStr
  int32_t ToLong() const { return static_cast<int32_t>(As(Type::kLong).Long()); }    // CLng
  double ToDouble() const { return As(Type::kDouble).Double(); }                     // CDbl
  // CDate, as the date's serial number (see Date).
  double ToDate() const { return As(Type::kDate).Double(); }

  // The C variant, for a call through quillon.h.
  quillon_variant* c() { return &v_; }
  const quillon_variant* c() const { return &v_; }

 private:
  void SetNumber(int32_t type, int64_t n) {
    v_.type = type;
    v_.value.integer = n;
  }
  void SetText(std::string_view text) {
    if (quillon_variant_set_text(&v_, text.data(), static_cast<ptrdiff_t>(text.size())) != 0) throw std::bad_alloc();
  }
  quillon_variant v_;
};

// One reference to an object of the library.
class Object {
 public:
  Object() = default;
  // Takes over a reference the caller owns.
  explicit Object(quillon_object* owned) : object_(owned) {}
  static Object Create(const std::string& prog_id) {
    quillon_object* created = nullptr;
    detail::Check([&](quillon_error* e) { return quillon_create(prog_id.c_str(), &created, e); });
    return Object(created);
  }
  Object(const Object& other) : object_(other.object_ != nullptr ? quillon_addref(other.object_) : nullptr) {}
  Object(Object&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Object& operator=(Object other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Object() {
    if (object_ != nullptr) quillon_release(object_);
  }

  explicit operator bool() const { return object_ != nullptr; }
  quillon_object* get() const { return object_; }
  std::string ProgId() const { return object_ != nullptr ? quillon_prog_id(object_) : ""; }

  // Calls a method; every argument is passed by reference and holds what the method
  // left in it afterwards, also when the call fails.
  Value CallWith(const std::string& member, std::vector<Value>& args) const {
    return Invoke(member, QUILLON_METHOD, args);
  }
  // Calls a method whose arguments the caller does not read back.
  template <typename... Args>
  Value Call(const std::string& member, Args&&... args) const {
    std::vector<Value> values;
    values.reserve(sizeof...(Args));
    (values.emplace_back(std::forward<Args>(args)), ...);
    return CallWith(member, values);
  }
  Value Get(const std::string& property) const {
    std::vector<Value> none;
    return Invoke(property, QUILLON_PROPERTY_GET, none);
  }
  void Put(const std::string& property, Value value) const {
    std::vector<Value> args;
    args.push_back(std::move(value));
    Invoke(property, QUILLON_PROPERTY_PUT, args);
  }

  // Calls a member as `kind` says (QUILLON_METHOD, QUILLON_PROPERTY_GET or
  // QUILLON_PROPERTY_PUT, the value to put last); the arguments as CallWith passes them.
  Value Invoke(const std::string& member, int kind, std::vector<Value>& args) const {
    // The variants are laid out one after the other, as the C interface takes them.
    static_assert(sizeof(Value) == sizeof(quillon_variant), "a Value is its variant");
    Value result;
    detail::Check([&](quillon_error* e) {
      return quillon_invoke(object_, member.c_str(), kind, args.empty() ? nullptr : args.front().c(),
                            static_cast<int32_t>(args.size()), result.c(), e);
    });
    return result;
  }

 private:
  quillon_object* object_ = nullptr;
};

inline Value::Value(const Object& object) : Value() { quillon_variant_set_object(&v_, object.get()); }

inline Object Value::AsObject() const {
  if (v_.type != QUILLON_OBJECT || v_.value.object == nullptr) return Object();
  return Object(quillon_addref(v_.value.object));
}

// A query's rows, read forward once (see quillon_query).
class Rows {
 public:
  explicit Rows(quillon_rows* rows) : rows_(rows) {}
  Rows(Rows&& other) noexcept : rows_(std::exchange(other.rows_, nullptr)) {}
  Rows& operator=(Rows&& other) noexcept {
    std::swap(rows_, other.rows_);
    return *this;
  }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  ~Rows() { quillon_rows_close(rows_); }

  // Moves to the next row (the first, on the first call); false past the last.
  bool Next() {
    quillon_error e = {0, nullptr, nullptr};
    const int row = quillon_rows_next(rows_, &e);
    if (row < 0) Error::Raise(e);
    return row == 1;
  }
  int Columns() const { return quillon_rows_column_count(rows_); }
  std::string Name(int column) const {
    const char* name = quillon_rows_column_name(rows_, column);
    return name != nullptr ? name : "";
  }
  // The current row's value of a column.
  Value operator[](int column) const {
    Value v;
    detail::Check([&](quillon_error* e) { return quillon_rows_value(rows_, column, v.c(), e); });
    return v;
  }

 private:
  quillon_rows* rows_;
};

// A statement of the page's own, through the library's pool and translation (SQL in SQL
// Server's dialect, `?` markers bound in order); an empty connection string is the
// thread's current one.
inline Rows Query(const std::string& connection_string, const std::string& sql, const std::vector<Value>& params = {}) {
  static_assert(sizeof(Value) == sizeof(quillon_variant), "a Value is its variant");
  quillon_rows* rows = nullptr;
  detail::Check([&](quillon_error* e) {
    return quillon_query(connection_string.c_str(), sql.c_str(), params.empty() ? nullptr : params.front().c(),
                         static_cast<int32_t>(params.size()), &rows, e);
  });
  return Rows(rows);
}

// The page's calls on this thread as one transaction: begun here, undone when the object
// goes without Commit (a failure on the way included).
class Transaction {
 public:
  explicit Transaction(const std::string& connection_string = std::string()) {
    detail::Check([&](quillon_error* e) { return quillon_transaction_begin(connection_string.c_str(), e); });
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!open_) return;
    quillon_error e = {0, nullptr, nullptr};
    if (quillon_transaction_rollback(&e) != 0) quillon_error_clear(&e);
  }
  void Commit() {
    open_ = false;  // committed or failed, it is over
    detail::Check([&](quillon_error* e) { return quillon_transaction_commit(e); });
  }

 private:
  bool open_ = true;
};

// Creates a database with the library's schema (see quillon_database_create).
inline void CreateDatabase(const std::string& target, int flags) {
  detail::Check([&](quillon_error* e) { return quillon_database_create(target.c_str(), flags, e); });
}

// `text` with every password of `connection_string` taken out.
inline std::string HidePasswords(const std::string& text, const std::string& connection_string) {
  Value out;
  if (quillon_hide_passwords(text.c_str(), connection_string.c_str(), out.c()) != 0) throw std::bad_alloc();
  return out.Text();
}

// The library's version text ("1.0.0").
inline std::string Version() { return quillon_version(); }

}  // namespace quillon::api

#endif  // QUILLON_QUILLON_HPP
