// A call's statements replayed on a raw SQLite handle: the floor a case of the library
// is measured against.
//
// The call runs once with the thread's statement log on (platform/db/testing.h), which
// gives what its connections sent in order: the statements with their bound values and
// the transaction calls around them (BEGIN for a call's read transaction, BEGIN
// IMMEDIATE, COMMIT, ROLLBACK). Each statement is translated as the embedded backend
// translates it and prepared once on the raw handle, as the backend keeps it prepared;
// each pass then binds the same values, steps through every row, reads every value and
// resets, every step checked. Before the first pass each statement is run once through
// the library's own connection as well: the replay must read as many rows and columns,
// and the same texts, or the case stops with an error.
//
// A replay holds no procedure calls: a log with one stops the case.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_failure.h"
#include "core/variant.h"
#include "platform/db/client.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/sqlite_dialect.h"
#include "platform/db/testing.h"

namespace quillon::bench {

// What `call` sends, run once with the calling thread's statement log on.
template <typename Call>
std::vector<db::LoggedStatement> RecordStatements(Call&& call) {
  db::StartStatementLog();
  try {
    call();
  } catch (...) {
    db::StopStatementLog();
    throw;
  }
  return db::StopStatementLog();
}

class SqliteReplay {
 public:
  SqliteReplay(benchmark::State& state, const std::string& path, const Text& connection_string,
               const std::vector<db::LoggedStatement>& log)
      : state_(state) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      Fail(std::string("cannot open the database: ") + sqlite3_errmsg(db_));
      return;
    }
    db::sqlite::RegisterDialectFunctions(db_);  // getdate() and the text columns' collation
    sqlite3_busy_timeout(db_, 30000);
    for (size_t i = 0; i < log.size(); ++i) {
      if (!Add(log[i], i)) return;
    }
    ok_ = CheckAgainstLibrary(connection_string, log);
  }
  ~SqliteReplay() {
    for (Step& step : steps_) sqlite3_finalize(step.stmt);
    sqlite3_close(db_);
  }
  SqliteReplay(const SqliteReplay&) = delete;
  SqliteReplay& operator=(const SqliteReplay&) = delete;

  bool ok() const { return ok_; }
  // The statements a pass runs, the transaction's among them.
  size_t size() const { return steps_.size(); }

  // One pass; false (the case stopped) when a step fails or reads another number of rows.
  bool Run() {
    for (Step& step : steps_) {
      if (!Bind(step)) return false;
      int rows = 0;
      int rc;
      while ((rc = sqlite3_step(step.stmt)) == SQLITE_ROW) {
        ++rows;
        ReadRow(step.stmt);
      }
      if (rc != SQLITE_DONE || sqlite3_reset(step.stmt) != SQLITE_OK || rows != step.rows) {
        Fail("the replayed statement \"" + step.sql + "\" failed or read " + std::to_string(rows) + " rows, not " +
             std::to_string(step.rows) + " (" + sqlite3_errmsg(db_) + ")");
        return false;
      }
    }
    return true;
  }

 private:
  // A value bound as the backend binds it: texts (dates as ISO-8601) as UTF-8, whole
  // numbers and Booleans as integers.
  struct Bound {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string text;
  };
  struct Step {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    std::vector<Bound> values;
    int rows = 0;  // as the first run read them
    size_t log_index = 0;
  };

  void Fail(const std::string& why) {
    ok_ = false;
    state_.SkipWithError(why.c_str());
  }

  static Bound BoundOf(const Variant& v) {
    Bound b;
    switch (v.type()) {
      case VarType::Empty:
      case VarType::Null:
      case VarType::Object: break;
      case VarType::Boolean:
        b.type = SQLITE_INTEGER;
        b.integer = v.ToLong() != 0 ? 1 : 0;
        break;
      case VarType::Integer:
      case VarType::Long:
      case VarType::Byte:
        b.type = SQLITE_INTEGER;
        b.integer = v.ToLong();
        break;
      case VarType::Double:
        b.type = SQLITE_FLOAT;
        b.real = v.ToDouble();
        break;
      case VarType::Date:
        b.type = SQLITE_TEXT;
        b.text = IsoDateText(v.ToDate());
        break;
      case VarType::String:
        b.type = SQLITE_TEXT;
        b.text = ToUtf8(v.text());
        break;
    }
    return b;
  }

  bool Prepare(const std::string& sql, size_t log_index, std::vector<Bound> values) {
    Step step{sql, nullptr, std::move(values), 0, log_index};
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &step.stmt, nullptr) != SQLITE_OK) {
      Fail("cannot prepare \"" + sql + "\": " + sqlite3_errmsg(db_));
      return false;
    }
    steps_.push_back(std::move(step));
    return true;
  }

  bool Add(const db::LoggedStatement& entry, size_t index) {
    using Kind = db::LoggedStatement::Kind;
    switch (entry.kind) {
      case Kind::kBeginRead: return Prepare("BEGIN", index, {});
      case Kind::kBeginTransaction: return Prepare("BEGIN IMMEDIATE", index, {});
      case Kind::kCommit: return Prepare("COMMIT", index, {});
      case Kind::kRollback: return Prepare("ROLLBACK", index, {});
      case Kind::kKeyLock: return true;  // nothing reaches the embedded database
      case Kind::kProcedure: Fail("the replay holds no procedure calls (" + ToUtf8(entry.sql) + ")"); return false;
      case Kind::kExecute: break;
    }
    size_t next = 0;
    for (const db::sqlite::DialectStatement& st : db::sqlite::TranslateBatch(ToUtf8(entry.sql))) {
      if (!Prepare(st.sql, index, {})) return false;
      Step& step = steps_.back();
      const int count = sqlite3_bind_parameter_count(step.stmt);
      for (int k = 0; k < count && next < entry.parameters.size(); ++k) {
        step.values.push_back(BoundOf(entry.parameters[next++]));
      }
    }
    if (next == entry.parameters.size()) return true;
    Fail("the statement \"" + ToUtf8(entry.sql) + "\" has fewer parameter markers than values");
    return false;
  }

  bool Bind(Step& step) {
    for (size_t k = 0; k < step.values.size(); ++k) {
      const Bound& b = step.values[k];
      const int at = static_cast<int>(k) + 1;
      int rc = SQLITE_OK;
      switch (b.type) {
        case SQLITE_INTEGER: rc = sqlite3_bind_int64(step.stmt, at, b.integer); break;
        case SQLITE_FLOAT: rc = sqlite3_bind_double(step.stmt, at, b.real); break;
        case SQLITE_TEXT:
          rc = sqlite3_bind_text(step.stmt, at, b.text.data(), static_cast<int>(b.text.size()), SQLITE_STATIC);
          break;
        default: rc = sqlite3_bind_null(step.stmt, at); break;
      }
      if (rc != SQLITE_OK) {
        Fail("cannot bind a value of \"" + step.sql + "\": " + sqlite3_errstr(rc));
        return false;
      }
    }
    return true;
  }

  // Every value of the row read out, as the library reads it: numbers as numbers, texts copied.
  static void ReadRow(sqlite3_stmt* stmt) {
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c)); break;
        case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(stmt, c)); break;
        case SQLITE_NULL: break;
        default: {
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          std::string value(t, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
          benchmark::DoNotOptimize(value);
        }
      }
    }
  }

  // The rows of the statement at log entry `entry` as the library's own connection
  // reads them: each row's texts ("" for any value that is not a text).
  static std::vector<std::vector<std::string>> LibraryRows(db::Connection& connection,
                                                           const db::LoggedStatement& entry) {
    std::vector<std::vector<std::string>> rows;
    std::unique_ptr<db::Cursor> cursor = connection.Execute(entry.sql, entry.parameters);
    while (cursor->Next()) {
      rows.emplace_back();
      for (int c = 0; c < cursor->ColumnCount(); ++c) {
        const Variant v = cursor->Value(c);
        rows.back().push_back(v.IsText() ? ToUtf8(v.text()) : std::string());
      }
    }
    return rows;
  }

  // The replay's first pass, beside each statement run through the library.
  bool CheckAgainstLibrary(const Text& connection_string, const std::vector<db::LoggedStatement>& log) {
    std::unique_ptr<db::Connection> connection;
    try {
      connection = db::Open(connection_string);
    } catch (const Error& e) {
      StopWith(state_, "cannot open the library's connection", e);
      return false;
    }
    for (Step& step : steps_) {
      const db::LoggedStatement& entry = log[step.log_index];
      std::vector<std::vector<std::string>> expected;
      if (entry.kind == db::LoggedStatement::Kind::kExecute) {
        try {
          expected = LibraryRows(*connection, entry);
        } catch (const Error& e) {
          StopWith(state_, "the library failed on \"" + step.sql + "\"", e);
          return false;
        }
      }
      if (!Bind(step)) return false;
      std::vector<std::vector<std::string>> got;
      int rc;
      while ((rc = sqlite3_step(step.stmt)) == SQLITE_ROW) {
        got.emplace_back();
        for (int c = 0; c < sqlite3_column_count(step.stmt); ++c) {
          const bool text = sqlite3_column_type(step.stmt, c) == SQLITE_TEXT;
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(step.stmt, c));
          got.back().push_back(text && t != nullptr ? t : "");
        }
      }
      if (rc != SQLITE_DONE || sqlite3_reset(step.stmt) != SQLITE_OK) {
        Fail("the replayed statement \"" + step.sql + "\" failed: " + sqlite3_errmsg(db_));
        return false;
      }
      step.rows = static_cast<int>(got.size());
      if (!SameTexts(expected, got)) {
        Fail("the replayed statement \"" + step.sql + "\" read other rows than the library");
        return false;
      }
    }
    return true;
  }

  // The same rows and columns, and the same text wherever the library read a text (it
  // reads typed columns, bit or datetime, as other values).
  static bool SameTexts(const std::vector<std::vector<std::string>>& library,
                        const std::vector<std::vector<std::string>>& raw) {
    if (library.size() != raw.size()) return false;
    for (size_t r = 0; r < raw.size(); ++r) {
      if (library[r].size() != raw[r].size()) return false;
      for (size_t c = 0; c < raw[r].size(); ++c) {
        if (!library[r][c].empty() && library[r][c] != raw[r][c]) return false;
      }
    }
    return true;
  }

  benchmark::State& state_;
  sqlite3* db_ = nullptr;
  std::vector<Step> steps_;
  bool ok_ = false;
};

}  // namespace quillon::bench
