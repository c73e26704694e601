// The embedded database's statements: one that finalizes itself, the error SQLite
// reports, and a script run whole.
//
// Every sqlite3_step the backend makes goes through Statement::Step or
// Statement::Finish, which turn any result other than a row or the end into an Error
// carrying SQLite's code and message; a Statement finalizes on every path, a throw
// included.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace quillon::db::sqlite {

inline const Text kSource = u"SQLite";

// The failure SQLite reports for `rc` (its extended code and message on `db`).
Error SqliteError(sqlite3* db, int rc, const std::string& context = std::string());

// Runs a script of statements that return nothing; fails with Error.
void Exec(sqlite3* db, const std::string& sql);

// One prepared statement, finalized when the object goes.
class Statement {
 public:
  Statement() = default;
  // Prepares the first statement of `sql`; an empty one (a comment) gives an empty
  // Statement. Fails with Error.
  Statement(sqlite3* db, std::string_view sql, unsigned flags = 0);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  bool empty() const { return stmt_ == nullptr; }
  int parameter_count() const;
  int column_count() const;

  // Moves to the next row: true on a row, false at the end; any other result is an Error.
  bool Step();
  // Steps past every remaining row to the end; any failure is an Error.
  void Finish();
  // Ready for the next run: reset, parameters cleared.
  void Reset();

  void BindText(int index, std::string_view text);
  // Binds `text` without SQLite copying it: it must stay unchanged until the statement
  // is reset or the parameter bound again.
  void BindKeptText(int index, std::string_view text);
  void BindInt(int index, int64_t value);
  void BindDouble(int index, double value);
  void BindNull(int index);

 private:
  void Check(int rc, int index);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a kept statement when a run leaves it, on every path.
class ResetGuard {
 public:
  explicit ResetGuard(Statement& statement) : statement_(statement) {}
  ~ResetGuard() { statement_.Reset(); }
  ResetGuard(const ResetGuard&) = delete;
  ResetGuard& operator=(const ResetGuard&) = delete;

 private:
  Statement& statement_;
};

// The text of a column of the current row ("" for NULL).
std::string ColumnText(sqlite3_stmt* s, int i);

}  // namespace quillon::db::sqlite
