/*
 * Runs SQL statements and procedure calls through the ODBC driver manager on pooled connections.
 * Open takes a Handle from the pool, with Connect making a new one when needed, and wraps it in an
 * OdbcConnection. Each call turns its values into Bound buffers, binds them to a short-lived
 * Statement, executes it, and lets RunToEnd read the first result set into memory and drain the
 * rest. The cursor handed back therefore needs neither statement nor connection. Failures become
 * Error objects through ReadDiagnostics and ErrorOf, and the flags on Handle tell PrepareForReuse
 * whether the link can serve again.
 */
#include "platform/db/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/text_hash.h"
#include "platform/db/connection_string.h"
#include "platform/db/materialised_cursor.h"
#include "platform/db/odbc_values.h"
#include "platform/db/pool.h"
#include "platform/db/testing.h"

namespace quillon::db::odbc {

// Wide reinterprets char16_t text as SQLWCHAR without converting it; with 4-byte wide characters
// the text buffers and byte lengths below would be wrong.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use 16-bit wide characters");

namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 15;
constexpr SQLULEN kQueryTimeoutSeconds = 30;
// What the original client reported for a failure without a native code.
constexpr int32_t kUnspecifiedFailure = -2147467259;
// Texts up to this many characters are bound as nvarchar(4000), so that the server
// sees one declaration for every call of a statement; longer ones as nvarchar(max).
constexpr size_t kShortTextLimit = 4000;
// Drains at most this many results after a failure, in case a driver never ends.
constexpr int kMaxResultsAfterFailure = 1000;

// The source of errors that come from the driver or driver manager; ErrorOf adds the SQLSTATE
// after it. Errors from checks made here carry kOwnSource instead.
const Text kSource = u"ODBC";
const Text kOwnSource = u"quillon.db";

std::atomic<int> g_open_statements{0};

// ODBC declares input strings without const, so the cast drops it. The pointer goes into the
// text's own storage: the text must outlive the call and stay unchanged.
SQLWCHAR* Wide(const Text& text) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())); }

// ---------------------------------------------------------------------------------
// Diagnostics.

struct DiagRecord {
  Text state;
  SQLINTEGER native = 0;
  Text message;
};

// Reads up to 32 records, in the order the driver lists them, stopping at the first failed read;
// the bound ends the loop even if a driver never reports the end. Must run before another call on
// the same handle, which would replace its records.
std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<DiagRecord> records;
  for (SQLSMALLINT i = 1; i <= 32; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message(512);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    // The message was cut: length counts characters without the terminator, so a 700-character
    // message needs a second read with 701 units.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.resize(static_cast<size_t>(length) + 1);
      rc = SQLGetDiagRecW(type, handle, i, state, &native, message.data(), static_cast<SQLSMALLINT>(message.size()),
                          &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    DiagRecord r;
    r.state.assign(reinterpret_cast<const char16_t*>(state), 5);
    r.native = native;
    size_t n = std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
    r.message.assign(reinterpret_cast<const char16_t*>(message.data()), n);
    records.push_back(std::move(r));
  }
  return records;
}

bool EndsWith(const Text& text, TextView suffix) {
  return text.size() >= suffix.size() && TextView(text).substr(text.size() - suffix.size()) == suffix;
}

bool IsWarningState(const Text& state) { return state.rfind(u"01", 0) == 0; }

// A state that reports a failure even when the call returned SQL_SUCCESS_WITH_INFO
// (warnings are class 01; IM states are the driver manager's notes).
bool IsFailureState(const Text& state) {
  return !(state.rfind(u"00", 0) == 0 || IsWarningState(state) || state.rfind(u"IM", 0) == 0);
}

// A state after which the link cannot be trusted again.
bool IsBrokenLinkState(const Text& state) { return state.rfind(u"08", 0) == 0 || state == u"HYT01"; }

// Builds the Error for a failed call. With a native code of 2627 and state 23000 the number is
// 2627 and the source "ODBC 23000"; a native code of 0 gives kUnspecifiedFailure. RunToEnd reads
// the state back from the end of the source, so its format matters.
Error ErrorOf(const std::vector<DiagRecord>& records, const char* call, SQLRETURN rc) {
  // The first record that is not a mere warning (PRINT output may come first).
  const DiagRecord* chosen = nullptr;
  for (const auto& r : records) {
    if (!IsWarningState(r.state)) {
      chosen = &r;
      break;
    }
  }
  if (chosen == nullptr && !records.empty()) chosen = &records.front();
  if (chosen == nullptr) {
    return Error(kUnspecifiedFailure,
                 Ascii(std::string(call) + " failed (return code " + std::to_string(rc) + ") without diagnostics"),
                 kSource);
  }
  return Error(chosen->native != 0 ? chosen->native : kUnspecifiedFailure, chosen->message,
               kSource + u" " + chosen->state);
}

// ---------------------------------------------------------------------------------
// The process's environment: created once, kept for the process's life (pooled
// connections may be closed during exit, after static destruction).

std::atomic<SQLHENV> g_environment{SQL_NULL_HENV};
std::mutex g_environment_mutex;

// Double-checked creation: the first load needs no lock, and the second, under the mutex, catches
// an environment that another thread created while this one waited. A failed attempt stores
// nothing, so the next caller tries again.
SQLHENV Environment() {
  SQLHENV env = g_environment.load(std::memory_order_acquire);
  if (env != SQL_NULL_HENV) return env;
  std::lock_guard<std::mutex> lock(g_environment_mutex);
  env = g_environment.load(std::memory_order_relaxed);
  if (env != SQL_NULL_HENV) return env;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  if (!SQL_SUCCEEDED(rc)) {
    throw Error(kUnspecifiedFailure, u"The ODBC driver manager could not allocate an environment", kSource);
  }
  // ODBC wants the version set before a connection is allocated from the environment, so this
  // happens before the handle is shared.
  rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(rc)) {
    Error e = ErrorOf(ReadDiagnostics(SQL_HANDLE_ENV, env), "SQLSetEnvAttr", rc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw e;
  }
  // Published only once configured; the release store pairs with the acquire load above, so a
  // thread that sees the handle also sees it ready.
  g_environment.store(env, std::memory_order_release);
  return env;
}

// ---------------------------------------------------------------------------------
// A pooled connection handle.

class Handle : public NativeHandle {
 public:
  explicit Handle(SQLHDBC dbc) : dbc_(dbc) {}
  ~Handle() override {
    // An open transaction goes first, since ODBC refuses to disconnect in the middle of one.
    // Results are ignored because a destructor has nobody to report to.
    if (in_transaction) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }

  SQLHDBC dbc() const { return dbc_; }

  // Decides whether the connection can serve again: a broken link or a live statement rules it
  // out, and a transaction left open is rolled back first, so that its changes and locks don't
  // pass to the next user.
  bool PrepareForReuse() override {
    if (broken || open_statements != 0) return false;
    if (in_transaction) {
      if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK))) return false;
      // Autocommit has to come back on, or the next user's statements would gather in a
      // transaction nobody commits.
      if (!SetAutocommit(true)) return false;
      in_transaction = false;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    // A driver that cannot answer the question counts as alive; only a clear report of a dead link
    // refuses the handle.
    return !(SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE);
  }

  // Turning autocommit off is how ODBC opens a transaction: the next statement starts it and
  // SQLEndTran ends it.
  bool SetAutocommit(bool on) {
    SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return SQL_SUCCEEDED(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0));
  }

  // The error of a failed call on this connection or one of its statements; marks the
  // link broken when the driver says so.
  Error Failure(SQLSMALLINT type, SQLHANDLE handle, const char* call, SQLRETURN rc) {
    std::vector<DiagRecord> records = ReadDiagnostics(type, handle);
    for (const auto& r : records) {
      if (IsBrokenLinkState(r.state)) broken = true;
    }
    if (rc == SQL_INVALID_HANDLE) broken = true;
    return ErrorOf(records, call, rc);
  }

  bool in_transaction = false;
  // Never cleared: once set, PrepareForReuse refuses this handle for good.
  bool broken = false;
  int open_statements = 0;

 private:
  SQLHDBC dbc_;
};

// Opens a new physical connection without prompting. The login timeout is set beforehand, as it
// has to be in force when the driver connects. Until a Handle owns the connection, each failure
// path after the allocation frees it by hand.
std::unique_ptr<NativeHandle> Connect(const Text& connection_string) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHENV env = Environment();
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(rc)) throw ErrorOf(ReadDiagnostics(SQL_HANDLE_ENV, env), "SQLAllocHandle", rc);
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  SQLSMALLINT out_length = 0;
  rc = SQLDriverConnectW(dbc, nullptr, Wide(connection_string), SQL_NTS, nullptr, 0, &out_length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    Error e = ErrorOf(ReadDiagnostics(SQL_HANDLE_DBC, dbc), "SQLDriverConnectW", rc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    // A driver may quote the string it was given: its password never reaches a message.
    throw Error(e.number(), WithoutPasswordsIn(e.description(), connection_string), e.source());
  }
  try {
    // make_unique may run out of memory, and then no Handle exists to close the connection.
    return std::make_unique<Handle>(dbc);
  } catch (...) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw;
  }
}

// ---------------------------------------------------------------------------------
// Statements.

class Statement {
 public:
  // A failed allocation throws before the counters rise; as the destructor doesn't run for a
  // constructor that throws, the counts stay even.
  explicit Statement(Handle& handle) : handle_(handle) {
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, handle.dbc(), &stmt_);
    if (!SQL_SUCCEEDED(rc)) throw handle.Failure(SQL_HANDLE_DBC, handle.dbc(), "SQLAllocHandle", rc);
    g_open_statements.fetch_add(1, std::memory_order_relaxed);
    ++handle_.open_statements;
    // A driver without query timeouts keeps running the statement: not a failure.
    SQLSetStmtAttrW(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0);
  }
  ~Statement() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    --handle_.open_statements;
    g_open_statements.fetch_sub(1, std::memory_order_relaxed);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT get() const { return stmt_; }
  Handle& handle() const { return handle_; }

  // The failure a return code reports, if any: an error, or a success whose records
  // hold a failure (some drivers report a failing statement of a batch that way).
  std::optional<Error> Problem(SQLRETURN rc, const char* call) {
    // SQL_NO_DATA isn't a failure: after an execute it means a searched update or delete touched
    // no rows, and from SQLMoreResults that the results are over.
    if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) return std::nullopt;
    if (rc == SQL_SUCCESS_WITH_INFO) {
      std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_STMT, stmt_);
      bool failed = false;
      for (const auto& r : records) {
        if (IsFailureState(r.state)) failed = true;
        if (IsBrokenLinkState(r.state)) handle_.broken = true;
      }
      if (!failed) return std::nullopt;
      // Only the failing records go to ErrorOf, which passes over class 01 alone and could
      // otherwise pick an IM note that stands before the real failure.
      std::vector<DiagRecord> failures;
      for (auto& r : records) {
        if (IsFailureState(r.state)) failures.push_back(std::move(r));
      }
      return ErrorOf(failures, call, rc);
    }
    return handle_.Failure(SQL_HANDLE_STMT, stmt_, call, rc);
  }

  void Check(SQLRETURN rc, const char* call) {
    if (auto e = Problem(rc, call)) throw *e;
  }

 private:
  Handle& handle_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// ---------------------------------------------------------------------------------
// Reading values.

struct ColumnInfo {
  Text name;
  SQLSMALLINT type = SQL_UNKNOWN_TYPE;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
};

// Columns count from 1. A name of 200 characters comes back cut with length 200, so the buffer
// grows to 201 units and the second attempt reads it whole. The cut itself is only a warning,
// which Check lets pass.
ColumnInfo DescribeColumn(Statement& st, SQLUSMALLINT column) {
  ColumnInfo info;
  std::vector<SQLWCHAR> name(128);
  SQLSMALLINT length = 0, nullable = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SQLRETURN rc = SQLDescribeColW(st.get(), column, name.data(), static_cast<SQLSMALLINT>(name.size()), &length,
                                   &info.type, &info.size, &info.digits, &nullable);
    st.Check(rc, "SQLDescribeColW");
    if (length < static_cast<SQLSMALLINT>(name.size())) break;
    name.resize(static_cast<size_t>(length) + 1);
  }
  size_t n = std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), name.size() - 1);
  info.name.assign(reinterpret_cast<const char16_t*>(name.data()), n);
  return info;
}

// A character value of any length, in chunks.
Variant ReadWideText(Statement& st, SQLUSMALLINT column) {
  constexpr size_t kChunk = 2048;  // code units, the terminator included
  constexpr size_t kRoom = kChunk - 1;
  SQLWCHAR buffer[kChunk];
  Text out;
  for (;;) {
    // The driver ends a cut chunk with a terminator: after kRoom units, or after one
    // unit less when it does not split a surrogate pair.
    buffer[kRoom] = 0xFFFF;
    buffer[kRoom - 1] = 0xFFFF;
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(st.get(), column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    st.Check(rc, "SQLGetData");
    if (indicator == SQL_NULL_DATA) return Variant::Null();
    const auto* units = reinterpret_cast<const char16_t*>(buffer);
    // The indicator holds the bytes that were still to come before this call. For 5000 units,
    // 10000 bytes is more than kRoom units, so 2047 are taken, then 2047 again; the third call
    // reports 1812 bytes, whose 906 units end the loop.
    if (indicator != SQL_NO_TOTAL && indicator >= 0 && static_cast<size_t>(indicator) / 2 <= kRoom) {
      out.append(units, static_cast<size_t>(indicator) / 2);
      break;
    }
    // Both positions were set to 0xFFFF before the call, so a zero shows where the terminator
    // landed. The last position is tested first, because a zero one place earlier may then be part
    // of the text.
    size_t got = buffer[kRoom] == 0 ? kRoom : buffer[kRoom - 1] == 0 ? kRoom - 1 : kRoom;
    out.append(units, got);
  }
  return Variant(std::move(out));
}

// A binary value, one code unit per byte (as the embedded backend reads blobs).
Variant ReadBinary(Statement& st, SQLUSMALLINT column) {
  unsigned char buffer[4096];
  Text out;
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(st.get(), column, SQL_C_BINARY, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    st.Check(rc, "SQLGetData");
    if (indicator == SQL_NULL_DATA) return Variant::Null();
    // Binary chunks have no terminator, so the whole buffer is data: 10000 bytes arrive as 4096,
    // 4096 and 1808, and the last fits and ends the loop.
    bool whole = indicator != SQL_NO_TOTAL && indicator >= 0 && static_cast<size_t>(indicator) <= sizeof buffer;
    size_t got = whole ? static_cast<size_t>(indicator) : sizeof buffer;
    for (size_t k = 0; k < got; ++k) out.push_back(buffer[k]);
    if (whole) break;
  }
  return Variant(std::move(out));
}

Text TimestampText(const SQL_TIMESTAMP_STRUCT& ts) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day, ts.hour, ts.minute,
                ts.second);
  return Ascii(buf);
}

// Type codes that SQL Server's drivers use outside the standard set. Without their cases in
// ReadValue these columns would be read as wide text by the default branch.
constexpr SQLSMALLINT kSqlServerTime = -154;            // time(n)
constexpr SQLSMALLINT kSqlServerDateTimeOffset = -155;  // datetimeoffset(n)

// Picks the C type to ask for from the column's SQL type, and turns the NULL indicator into a Null
// value before looking at the buffer, which holds no value then. Types not listed are read as
// text.
Variant ReadValue(Statement& st, SQLUSMALLINT column, const ColumnInfo& info) {
  SQLLEN indicator = 0;
  switch (info.type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
      SQLBIGINT v = 0;
      st.Check(SQLGetData(st.get(), column, SQL_C_SBIGINT, &v, sizeof v, &indicator), "SQLGetData");
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      return WholeNumberValue(v, info.type);
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      char buf[128];
      st.Check(SQLGetData(st.get(), column, SQL_C_CHAR, buf, sizeof buf, &indicator), "SQLGetData");
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      size_t n = indicator >= 0 && static_cast<size_t>(indicator) < sizeof buf ? static_cast<size_t>(indicator)
                                                                               : std::strlen(buf);
      Variant v = NumericTextValue(std::string_view(buf, n), info.digits);
      return v.IsNull() ? Variant(Ascii(std::string_view(buf, n))) : v;
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      double v = 0;
      st.Check(SQLGetData(st.get(), column, SQL_C_DOUBLE, &v, sizeof v, &indicator), "SQLGetData");
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      return Variant(v);
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
    case kSqlServerDateTimeOffset: {
      SQL_TIMESTAMP_STRUCT ts{};
      st.Check(SQLGetData(st.get(), column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator), "SQLGetData");
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      if (auto d = DateFromTimestamp(ts)) return Variant(*d);
      return Variant(TimestampText(ts));  // a year the library's dates cannot hold
    }
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSqlServerTime: {
      SQL_TIME_STRUCT t{};
      st.Check(SQLGetData(st.get(), column, SQL_C_TYPE_TIME, &t, sizeof t, &indicator), "SQLGetData");
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      return Variant(DateFromTime(t));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ReadBinary(st, column);
    default: return ReadWideText(st, column);
  }
}

struct ResultSet {
  // Tells a statement with no result set from one whose result set has no rows; CursorOf gives the
  // first an empty cursor.
  bool present = false;
  std::vector<Text> names;
  std::vector<std::vector<Variant>> rows;
};

// Copies the current result set whole. Each row's columns are fetched in rising order, which
// SQLGetData needs with many drivers. An error midway throws, and the rows read so far are lost
// with it.
ResultSet ReadResultSet(Statement& st, SQLSMALLINT columns) {
  ResultSet rs;
  rs.present = true;
  std::vector<ColumnInfo> info;
  info.reserve(static_cast<size_t>(columns));
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
    info.push_back(DescribeColumn(st, c));
    rs.names.push_back(info.back().name);
  }
  for (;;) {
    SQLRETURN rc = SQLFetch(st.get());
    if (rc == SQL_NO_DATA) break;
    st.Check(rc, "SQLFetch");
    std::vector<Variant> row;
    row.reserve(info.size());
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) row.push_back(ReadValue(st, c, info[c - 1]));
    rs.rows.push_back(std::move(row));
  }
  return rs;
}

// Walks every result of an executed statement: keeps the first result set that has
// columns, drains the rest. After a failure the remaining results are still drained,
// so the server finishes the batch as it would for any client, and the first failure
// is raised.
ResultSet RunToEnd(Statement& st, SQLRETURN rc, const char* call) {
  ResultSet first;
  std::optional<Error> failure;
  int after_failure = 0;
  for (;;) {
    try {
      if (auto e = st.Problem(rc, call)) throw *e;
      // SQL_NO_DATA can only come from the execute at this point, so there is no result set to
      // describe, yet later ones may follow.
      if (rc != SQL_NO_DATA && !failure && !first.present) {
        SQLSMALLINT columns = 0;
        st.Check(SQLNumResultCols(st.get(), &columns), "SQLNumResultCols");
        if (columns > 0) first = ReadResultSet(st, columns);
      }
    } catch (const Error& e) {
      if (!failure) failure = e;
      // A function sequence error: there is nothing left to walk.
      if (EndsWith(e.source(), u"HY010")) break;
    }
    // Counted only once a failure is set, so a long batch without one has no limit.
    if (failure && (st.handle().broken || ++after_failure > kMaxResultsAfterFailure)) break;
    call = "SQLMoreResults";
    rc = SQLMoreResults(st.get());
    if (rc == SQL_NO_DATA) break;
    if (rc == SQL_INVALID_HANDLE) {
      if (!failure) failure = st.handle().Failure(SQL_HANDLE_STMT, st.get(), call, rc);
      break;
    }
  }
  if (failure) throw *failure;
  return first;
}

// ---------------------------------------------------------------------------------
// Binding parameters.

struct Bound {
  // The defaults describe a short text input that is NULL; BindValue relies on them for types
  // SetTypes has no entry for.
  SQLSMALLINT io = SQL_PARAM_INPUT;
  SQLSMALLINT c_type = SQL_C_WCHAR;
  SQLSMALLINT sql_type = SQL_WVARCHAR;
  SQLULEN column_size = kShortTextLimit;
  SQLSMALLINT digits = 0;
  // Bytes sent or returned, or SQL_NULL_DATA. The driver keeps this field's address from binding
  // on, like that of the value.
  SQLLEN indicator = SQL_NULL_DATA;
  // The value, in the member its C type names.
  SQLSMALLINT small = 0;
  SQLINTEGER whole = 0;
  SQLCHAR byte = 0;
  double real = 0;
  SQL_TIMESTAMP_STRUCT timestamp{};
  Text text;                 // input characters, or the output buffer
  size_t text_capacity = 0;  // output texts: characters the buffer holds

  // The address the driver is given. It points into this object, so a Bound must not move or have
  // its text resized between BindAll and the last use by the driver.
  SQLPOINTER data() {
    switch (c_type) {
      case SQL_C_SSHORT: return &small;
      case SQL_C_SLONG: return &whole;
      case SQL_C_UTINYINT:
      case SQL_C_BIT: return &byte;
      case SQL_C_DOUBLE: return &real;
      case SQL_C_TYPE_TIMESTAMP: return &timestamp;
      default: return text.data();
    }
  }
  // In bytes. Only text needs it, as the other C types have a fixed size; an output buffer of 50
  // characters gives (50 + 1) * 2 = 102, terminator included.
  SQLLEN buffer_length() const {
    if (c_type != SQL_C_WCHAR) return 0;
    return static_cast<SQLLEN>((io == SQL_PARAM_INPUT ? text.size() : text_capacity + 1) * sizeof(SQLWCHAR));
  }
};

// The C and SQL types of a declared parameter type; false for a type without one.
bool SetTypes(Bound& b, VarType type) {
  struct Types {
    SQLSMALLINT c_type, sql_type;
    SQLULEN column_size;
    SQLSMALLINT digits;
  };
  Types t{};
  switch (type) {
    case VarType::Boolean: t = {SQL_C_BIT, SQL_BIT, 1, 0}; break;
    case VarType::Byte: t = {SQL_C_UTINYINT, SQL_TINYINT, 3, 0}; break;
    case VarType::Integer: t = {SQL_C_SSHORT, SQL_SMALLINT, 5, 0}; break;
    case VarType::Long: t = {SQL_C_SLONG, SQL_INTEGER, 10, 0}; break;
    case VarType::Double: t = {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0}; break;
    // The column size counts the characters of the text form: 19 for yyyy-mm-dd hh:mm:ss, plus a
    // point and 3 digits, makes 23.
    case VarType::Date: t = {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3}; break;  // to the millisecond
    case VarType::String: t = {SQL_C_WCHAR, SQL_WVARCHAR, kShortTextLimit, 0}; break;
    default: return false;
  }
  b.c_type = t.c_type;
  b.sql_type = t.sql_type;
  b.column_size = t.column_size;
  b.digits = t.digits;
  return true;
}

// Sizes a text parameter for `characters` characters.
void SizeText(Bound& b, size_t characters) {
  // A 10-character text is declared with size 4000, a 5000-character one as the long type with
  // size 5000.
  b.sql_type = characters > kShortTextLimit ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  b.column_size = std::max(characters, kShortTextLimit);
}

// Puts a value (already of the bound type) into the buffer.
void Store(Bound& b, const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) {
    b.indicator = SQL_NULL_DATA;
    return;
  }
  switch (b.c_type) {
    case SQL_C_BIT:
      b.byte = v.ToLong() != 0 ? 1 : 0;
      b.indicator = sizeof b.byte;
      break;
    case SQL_C_UTINYINT:
      b.byte = v.ToByte();
      b.indicator = sizeof b.byte;
      break;
    case SQL_C_SSHORT:
      b.small = v.ToInteger();
      b.indicator = sizeof b.small;
      break;
    case SQL_C_SLONG:
      b.whole = v.ToLong();
      b.indicator = sizeof b.whole;
      break;
    case SQL_C_DOUBLE:
      b.real = v.ToDouble();
      b.indicator = sizeof b.real;
      break;
    case SQL_C_TYPE_TIMESTAMP:
      b.timestamp = TimestampFromDate(v.ToDate());
      b.indicator = sizeof b.timestamp;
      break;
    default: {
      Text t = v.ToText();
      b.indicator = static_cast<SQLLEN>(t.size() * sizeof(SQLWCHAR));
      if (b.io == SQL_PARAM_INPUT) {
        b.text = std::move(t);
      } else {
        std::copy(t.begin(), t.end(), b.text.begin());  // the buffer holds the capacity
      }
    }
  }
}

// A statement's parameter, typed by its value.
Bound BindValue(const Variant& v) {
  Bound b;
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
      SetTypes(b, VarType::String);  // a NULL the server converts to any column type
      b.indicator = SQL_NULL_DATA;
      return b;
    case VarType::Object: throw Error::TypeMismatch();
    default:
      SetTypes(b, v.type());
      // Types without an entry in SetTypes keep Bound's text defaults, so Store sends them as
      // ToText gives them; only real text is sized by its length.
      if (v.IsText()) SizeText(b, v.text().size());
      Store(b, v);
      return b;
  }
}

// A procedure's parameter, typed by its declaration.
Bound BindProcedureParameter(const ProcedureParameter& p) {
  if (p.direction == ParameterDirection::ReturnValue) {
    Bound b;
    SetTypes(b, VarType::Long);
    b.io = SQL_PARAM_OUTPUT;
    return b;
  }
  bool sends = p.direction == ParameterDirection::Input || p.direction == ParameterDirection::InputOutput;
  bool receives = p.direction != ParameterDirection::Input;
  VarType type = p.type;
  if (type != VarType::Boolean && type != VarType::Byte && type != VarType::Integer && type != VarType::Long &&
      type != VarType::Double && type != VarType::Date && type != VarType::String) {
    // No usable declaration: an input goes as its value's type, an output as text.
    if (!receives) return BindValue(p.value);
    type = VarType::String;
  }
  Variant value = sends ? ConvertToDeclared(type, p.value) : Variant::Null();
  Bound b;
  SetTypes(b, type);
  b.io = !receives ? SQL_PARAM_INPUT : sends ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT;
  if (type == VarType::String) {
    size_t length = value.IsText() ? value.text().size() : 0;
    size_t declared = p.size > 0 ? static_cast<size_t>(p.size) : 0;
    if (receives) {
      // The capacity covers both the declared size and the value sent in: a declared 50 with a
      // 60-character value gives 60, and no declared size gives at least 4000. Store relies on
      // this when it copies into the buffer.
      b.text_capacity = std::max({length, declared > 0 ? declared : kShortTextLimit, size_t{1}});
      b.text.assign(b.text_capacity + 1, u'\0');
      SizeText(b, b.text_capacity);
    } else {
      SizeText(b, std::max(length, declared));
    }
  }
  Store(b, value);
  return b;
}

Variant OutputValue(const Bound& b) {
  if (b.indicator == SQL_NULL_DATA) return Variant::Null();
  switch (b.c_type) {
    case SQL_C_BIT: return Variant(Boolean::Of(b.byte != 0));
    case SQL_C_UTINYINT: return Variant(static_cast<uint8_t>(b.byte));
    case SQL_C_SSHORT: return Variant(static_cast<int16_t>(b.small));
    case SQL_C_SLONG: return Variant(static_cast<int32_t>(b.whole));
    case SQL_C_DOUBLE: return Variant(b.real);
    case SQL_C_TYPE_TIMESTAMP: {
      if (auto d = DateFromTimestamp(b.timestamp)) return Variant(*d);
      return Variant(TimestampText(b.timestamp));
    }
    default: {
      size_t n = b.text_capacity;
      if (b.indicator != SQL_NO_TOTAL && b.indicator >= 0) {
        // The driver may report the full length of a value it cut: 120 bytes are 60 characters,
        // but a capacity of 50 limits the read to 50.
        n = std::min(n, static_cast<size_t>(b.indicator) / sizeof(SQLWCHAR));
      }
      return Variant(b.text.substr(0, n));
    }
  }
}

// Markers count from 1, the vector from 0. ODBC reads the input buffers at execution, not here, so
// the vector must be complete before this call and stay in place afterwards.
void BindAll(Statement& st, std::vector<Bound>& bound) {
  for (size_t i = 0; i < bound.size(); ++i) {
    Bound& b = bound[i];
    SQLRETURN rc = SQLBindParameter(st.get(), static_cast<SQLUSMALLINT>(i + 1), b.io, b.c_type, b.sql_type,
                                    b.column_size, b.digits, b.data(), b.buffer_length(), &b.indicator);
    st.Check(rc, "SQLBindParameter");
  }
}

// ---------------------------------------------------------------------------------
// Cursors and the connection.

std::unique_ptr<Cursor> CursorOf(ResultSet rs) {
  if (!rs.present) return EmptyCursor();
  return std::make_unique<MaterialisedCursor>(std::move(rs.names), std::move(rs.rows));
}

class OdbcConnection : public Connection {
 public:
  explicit OdbcConnection(std::shared_ptr<NativeHandle> owner) : owner_(std::move(owner)) {}

  std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) override {
    // Checked before a statement is allocated, so a mismatch, such as two markers with one value,
    // throws without a call to the driver.
    int markers = CountParameterMarkers(sql);
    if (markers != static_cast<int>(params.size())) {
      throw Error(errors::kInvalidProcedureCall,
                  u"The statement has " + DecimalText(markers) + u" parameter markers but " +
                      DecimalText(static_cast<int64_t>(params.size())) + u" values were given",
                  kOwnSource);
    }
    std::vector<Bound> bound;
    bound.reserve(params.size());
    for (const auto& v : params) bound.push_back(BindValue(v));
    // Declared after the buffers and so destroyed before them: the driver lets go of their
    // addresses while they still exist.
    Statement st(handle());
    BindAll(st, bound);
    Text text(sql);
    SQLRETURN rc = SQLExecDirectW(st.get(), Wide(text), static_cast<SQLINTEGER>(text.size()));
    return CursorOf(RunToEnd(st, rc, "SQLExecDirectW"));
  }

  std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) override {
    // The name becomes part of the call text, since a marker cannot stand for it, so
    // IsPlainProcedureName has to accept it first.
    if (!IsPlainProcedureName(name)) {
      throw Error(errors::kInvalidProcedureCall, u"Not a procedure name: " + Text(name), kOwnSource);
    }
    // The return value takes the first marker; the others follow in their order.
    std::vector<size_t> order;
    bool with_return = false;
    // For an input, a return value and an output, in that order, the two loops give {1, 0, 2}:
    // bound[k] belongs to params[order[k]].
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].direction != ParameterDirection::ReturnValue) continue;
      if (with_return) {
        throw Error(errors::kInvalidProcedureCall, u"A procedure call has one return value at most", kOwnSource);
      }
      with_return = true;
      order.push_back(i);
    }
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].direction != ParameterDirection::ReturnValue) order.push_back(i);
    }
    std::vector<Bound> bound;
    bound.reserve(order.size());
    for (size_t i : order) bound.push_back(BindProcedureParameter(params[i]));
    Statement st(handle());
    BindAll(st, bound);
    // The return value has a marker of its own and isn't counted as an argument: three parameters
    // with a return value among them pass 2.
    Text text = ProcedureCallText(name, static_cast<int>(order.size()) - (with_return ? 1 : 0), with_return);
    SQLRETURN rc = SQLExecDirectW(st.get(), Wide(text), static_cast<SQLINTEGER>(text.size()));
    // Output values are only there once every result has been read.
    ResultSet rs = RunToEnd(st, rc, "SQLExecDirectW");
    // Reached only when the whole batch went well; after a failure the caller's values stay as
    // they were.
    for (size_t k = 0; k < order.size(); ++k) {
      ProcedureParameter& p = params[order[k]];
      if (p.direction == ParameterDirection::Input) continue;
      p.value = ConvertToDeclared(p.type, OutputValue(bound[k]));
    }
    return CursorOf(std::move(rs));
  }

  void BeginTransaction() override {
    Handle& h = handle();
    if (h.in_transaction) {
      throw Error(errors::kInvalidProcedureCall, u"A transaction is already open on this connection", kOwnSource);
    }
    if (!h.SetAutocommit(false)) {
      throw h.Failure(SQL_HANDLE_DBC, h.dbc(), "SQLSetConnectAttrW", SQL_ERROR);
    }
    h.in_transaction = true;
  }

  void Commit() override { End(SQL_COMMIT); }

  void Rollback() override {
    // Without an open transaction this does nothing, while Commit throws.
    if (handle().in_transaction) End(SQL_ROLLBACK);
  }

 private:
  // The cast holds because Connect, the factory Open gives the pool, makes nothing but Handle
  // objects.
  Handle& handle() { return static_cast<Handle&>(*owner_); }

  void End(SQLSMALLINT completion) {
    Handle& h = handle();
    if (!h.in_transaction) {
      throw Error(errors::kInvalidProcedureCall, u"No transaction is open on this connection", kOwnSource);
    }
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, h.dbc(), completion);
    // A failed end leaves the transaction open: a rollback (or the pool) ends it.
    if (!SQL_SUCCEEDED(rc)) throw h.Failure(SQL_HANDLE_DBC, h.dbc(), "SQLEndTran", rc);
    // The transaction is over even if autocommit can't be restored; a link stuck in manual commit
    // is then marked broken, so that PrepareForReuse refuses it.
    h.in_transaction = false;
    if (!h.SetAutocommit(true)) {
      h.broken = true;
      throw h.Failure(SQL_HANDLE_DBC, h.dbc(), "SQLSetConnectAttrW", SQL_ERROR);
    }
  }

  std::shared_ptr<NativeHandle> owner_;
};

}  // namespace

std::unique_ptr<Connection> Open(const Text& connection_string) {
  // Pages use one connection string for many statements: keep its pool key per thread.
  thread_local struct {
    Text connection_string;
    const HandlePool::Key* key = nullptr;
  } last;
  // The key is looked up again only when this thread's string changes; a thread that alternates
  // between two strings interns on each call.
  if (last.key == nullptr || !SameText(last.connection_string, connection_string)) {
    last.key = HandlePool::Instance().Intern("odbc:" + ToUtf8(connection_string));
    last.connection_string = connection_string;
  }
  auto handle = HandlePool::Instance().Acquire(last.key, [&] { return Connect(connection_string); });
  return std::make_unique<OdbcConnection>(std::move(handle));
}

// A snapshot: other threads may open or close statements while it is read.
int OpenStatementCount() { return g_open_statements.load(std::memory_order_relaxed); }

}  // namespace quillon::db::odbc
