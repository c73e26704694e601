/*
 * Turns SQLite's result codes into Errors and ties each prepared statement's lifetime to an
 * object. A Statement is prepared in its constructor, given its parameters by the Bind calls,
 * stepped through its rows, and reset before another run. Failures while preparing, binding or
 * stepping go through SqliteError, which reads the connection's last error and so has to run
 * before another call on that connection replaces it.
 */
#include "platform/db/sqlite_statement.h"

namespace quillon::db::sqlite {

Error SqliteError(sqlite3* db, int rc, const std::string& context) {
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!context.empty()) msg += ": " + context;
  return Error(code, FromUtf8(msg), kSource);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message comes from SQLite's allocator, so it is copied before sqlite3_free releases it;
    // freeing null does nothing.
    std::string msg = err != nullptr ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error(sqlite3_extended_errcode(db), FromUtf8(msg), kSource);
  }
}

// ---------------------------------------------------------------------------------
// Statement.

Statement::Statement(sqlite3* db, std::string_view sql, unsigned flags) : db_(db) {
  // The length is passed, so the text needs no terminating zero. The null tail argument means that
  // text after the first statement goes unreported.
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // Built before the finalize, while the connection still holds this failure's code and message.
    Error e = SqliteError(db, rc);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw e;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

int Statement::parameter_count() const { return stmt_ != nullptr ? sqlite3_bind_parameter_count(stmt_) : 0; }
int Statement::column_count() const { return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0; }

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqliteError(db_, rc);
}

void Statement::Finish() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::Check(int rc, int index) {
  if (rc != SQLITE_OK) throw SqliteError(db_, rc, "binding parameter " + std::to_string(index));
}

void Statement::BindText(int index, std::string_view text) {
  Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
}
void Statement::BindKeptText(int index, std::string_view text) {
  Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8), index);
}
void Statement::BindInt(int index, int64_t value) { Check(sqlite3_bind_int64(stmt_, index, value), index); }
void Statement::BindDouble(int index, double value) { Check(sqlite3_bind_double(stmt_, index, value), index); }
void Statement::BindNull(int index) { Check(sqlite3_bind_null(stmt_, index), index); }

std::string ColumnText(sqlite3_stmt* s, int i) {
  // The text is fetched before its size: fetching may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts the converted bytes.
  const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return t != nullptr ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace quillon::db::sqlite
