/*
 * Gives a SQLite connection the scalar functions that translated statements call. Registration
 * binds each SQL name to a callback with a fixed argument count, and SQLite then runs the callback
 * while a statement steps. Callbacks that work with dates run inside a guard that turns an
 * exception into an SQL error, and they hand dates back as text. The identity function shares
 * state with its caller through a pointer given at registration.
 */
#include "platform/db/sqlite_functions.h"

#include <sqlite3.h>

#include <string>

#include "core/error.h"
#include "platform/db/server_dates.h"
#include "platform/db/sqlite_dialect.h"

namespace quillon::db::sqlite {

namespace {

// SQLITE_TRANSIENT makes SQLite copy the bytes before this returns, so callers may pass a
// temporary string.
void ResultText(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Runs a function body; a failure becomes the statement's error instead of crossing SQLite.
template <typename Body>
void Guarded(sqlite3_context* ctx, Body&& body) {
  try {
    body();
  } catch (...) {
    const Error e = CurrentExceptionAsError();
    const std::string message = ToUtf8(e.description());
    // SQLite copies the message too, so the local string may end with this block.
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
  }
}

void GetDateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  Guarded(ctx, [&] { ResultText(ctx, IsoDateText(LocalNow())); });
}

// Reads a value as the server reads it into a datetime column.
void DateTimeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL: sqlite3_result_null(ctx); return;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT: {
        // Integers and reals share this path: 5 is read as 5.0.
        const std::optional<Date> date = ServerDateOfDayCount(sqlite3_value_double(v));
        if (!date) {
          sqlite3_result_error(ctx, kServerDateOverflow, -1);
          return;
        }
        ResultText(ctx, IsoDateText(*date));
        return;
      }
      default: break;
    }
    // The text is fetched before its byte count: this call may convert the value to UTF-8, and the
    // count must be that of the converted form.
    const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const std::string text(raw != nullptr ? raw : "", static_cast<size_t>(sqlite3_value_bytes(v)));
    const std::optional<Date> date = ReadServerDateText(text);
    if (!date) {
      sqlite3_result_error(ctx, kServerDateConversionFailed, -1);
      return;
    }
    ResultText(ctx, IsoDateText(*date));
  });
}

// Reads through the pointer at each call, so a change to the identity shows without registering
// again; NULL while none is set.
void ScopeIdentityFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto* scope_identity = static_cast<const std::optional<int64_t>*>(sqlite3_user_data(ctx));
  if (*scope_identity) {
    sqlite3_result_int64(ctx, **scope_identity);
  } else {
    sqlite3_result_null(ctx);
  }
}

}  // namespace

void RegisterFunctions(sqlite3* db, std::optional<int64_t>* scope_identity) {
  const int flags = SQLITE_UTF8;
  sqlite3_create_function_v2(db, "getdate", 0, flags, nullptr, GetDateFunction, nullptr, nullptr, nullptr);
  // Only this one is marked deterministic here, which lets SQLite reuse a result for equal
  // arguments; getdate() and scope_identity() can change between calls.
  sqlite3_create_function_v2(db, "quillon_datetime", 1, flags | SQLITE_DETERMINISTIC, nullptr, DateTimeFunction,
                             nullptr, nullptr, nullptr);
  RegisterConversionFunctions(db);
  // On a connection registered without it, a statement calling scope_identity() fails to prepare.
  if (scope_identity != nullptr) {
    sqlite3_create_function_v2(db, "scope_identity", 0, flags, scope_identity, ScopeIdentityFunction, nullptr, nullptr,
                               nullptr);
  }
}

}  // namespace quillon::db::sqlite
