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
// A procedure call is replayed as the embedded backend runs it: its body, read from the
// database's procedure table, translated and prepared statement by statement, each
// marker bound with the value of the parameter of its name; its first pass beside the
// library's own call of it (the same rows in its result, none when it has none). The
// check runs outside the log's transactions (a write transaction of the raw handle
// would lock the library's connection out), the passes in them.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_failure.h"
#include "core/variant.h"
#include "platform/db/client.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/sqlite_dialect.h"
#include "platform/db/sqlite_schema.h"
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
    // Opened as the library opens its handles: without SQLite's own mutex, and writing
    // its log without a sync at every commit.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      Fail(std::string("cannot open the database: ") + sqlite3_errmsg(db_));
      return;
    }
    db::sqlite::RegisterDialectFunctions(db_);  // getdate() and the text columns' collation
    sqlite3_busy_timeout(db_, 30000);
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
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
    bool result = true;  // of a procedure's body: gives rows that are the call's result (not its outputs)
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
      case Kind::kProcedure: return AddProcedure(entry, index);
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

  // The body of the procedure `name` as the database keeps it; false when there is none.
  bool ProcedureBody(const std::string& name, std::string& body) {
    sqlite3_stmt* lookup = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT procedure_body FROM sql_procedure WHERE procedure_name = ?", -1, &lookup,
                           nullptr) != SQLITE_OK) {
      return false;
    }
    sqlite3_bind_text(lookup, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(lookup) == SQLITE_ROW;
    if (found) body = reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0));
    sqlite3_finalize(lookup);
    return found;
  }

  // A parameter's or marker's name as the backend matches them: without '@', lower case.
  static std::string MatchName(std::string name) {
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    return AsciiLower(name);
  }

  // The parameter a marker names (the last of the name), as the backend binds it.
  static const db::ProcedureParameter* Named(const std::vector<db::ProcedureParameter>& params, const char* marker) {
    const std::string wanted = MatchName(marker != nullptr ? marker : "");
    const db::ProcedureParameter* found = nullptr;
    for (const db::ProcedureParameter& p : params) {
      if (MatchName(ToUtf8(p.name)) == wanted) found = &p;
    }
    return found;
  }

  // Whether every column of a statement's result names an output parameter (or is
  // RETURN_VALUE): its row sets them, and is not the call's result.
  static bool SetsOutputs(sqlite3_stmt* stmt, const std::vector<db::ProcedureParameter>& params) {
    const int n = sqlite3_column_count(stmt);
    if (n == 0) return false;
    for (int c = 0; c < n; ++c) {
      const std::string column = MatchName(sqlite3_column_name(stmt, c));
      bool named = false;
      for (const db::ProcedureParameter& p : params) {
        if (p.direction == db::ParameterDirection::Input) continue;
        named = named || (p.direction == db::ParameterDirection::ReturnValue && column == "return_value") ||
                MatchName(ToUtf8(p.name)) == column;
      }
      if (!named) return false;
    }
    return true;
  }

  bool AddProcedure(const db::LoggedStatement& entry, size_t index) {
    std::string body;
    if (!ProcedureBody(ToUtf8(entry.sql), body)) {
      Fail("the database has no procedure " + ToUtf8(entry.sql));
      return false;
    }
    // The datetime columns' values wrapped as the backend wraps them.
    std::set<std::string> date_columns;
    for (const auto& [table, column] : db::sqlite::ReadDateColumns(db_))
      date_columns.insert(AsciiLower(table + "." + column));
    const auto is_date = [&](const std::string& table, const std::string& column) {
      return date_columns.count(AsciiLower(table + "." + column)) != 0;
    };
    for (const db::sqlite::DialectStatement& st : db::sqlite::TranslateBatch(body, is_date)) {
      if (!Prepare(st.sql, index, {})) return false;
      Step& step = steps_.back();
      if (step.stmt == nullptr) {  // only a comment
        steps_.pop_back();
        continue;
      }
      for (int k = 1; k <= sqlite3_bind_parameter_count(step.stmt); ++k) {
        const db::ProcedureParameter* p = Named(entry.procedure_parameters, sqlite3_bind_parameter_name(step.stmt, k));
        if (p == nullptr) {
          Fail("no parameter of the call of " + ToUtf8(entry.sql) + " for a marker of \"" + st.sql + "\"");
          return false;
        }
        step.values.push_back(BoundOf(p->value));
      }
      step.result = sqlite3_column_count(step.stmt) > 0 && !SetsOutputs(step.stmt, entry.procedure_parameters);
    }
    return true;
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

  // The rows a cursor of the library's own connection reads: each row's texts ("" for
  // any value that is not a text).
  static std::vector<std::vector<std::string>> RowTexts(db::Cursor& cursor) {
    std::vector<std::vector<std::string>> rows;
    while (cursor.Next()) {
      rows.emplace_back();
      for (int c = 0; c < cursor.ColumnCount(); ++c) {
        const Variant v = cursor.Value(c);
        rows.back().push_back(v.IsText() ? ToUtf8(v.text()) : std::string());
      }
    }
    return rows;
  }

  // The rows of the statement at log entry `entry` as the library's own connection reads them.
  static std::vector<std::vector<std::string>> LibraryRows(db::Connection& connection,
                                                           const db::LoggedStatement& entry) {
    return RowTexts(*connection.Execute(entry.sql, entry.parameters));
  }

  // The rows of the procedure call at log entry `entry` as the library's own connection
  // reads them.
  static std::vector<std::vector<std::string>> LibraryProcedureRows(db::Connection& connection,
                                                                    const db::LoggedStatement& entry) {
    std::vector<db::ProcedureParameter> params = entry.procedure_parameters;
    return RowTexts(*connection.CallProcedure(entry.sql, params));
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
    // A procedure call's result: the library's, and the raw one (its body's first result).
    size_t procedure = log.size();
    std::vector<std::vector<std::string>> procedure_rows;
    std::vector<std::vector<std::string>> raw_result;
    bool raw_result_seen = false;
    const auto procedure_checked = [&] {
      if (procedure == log.size() || SameTexts(procedure_rows, raw_result)) return true;
      Fail("the replayed procedure " + ToUtf8(log[procedure].sql) + " read other rows than the library");
      return false;
    };
    for (Step& step : steps_) {
      const db::LoggedStatement& entry = log[step.log_index];
      if (entry.kind != db::LoggedStatement::Kind::kExecute && entry.kind != db::LoggedStatement::Kind::kProcedure) {
        continue;  // a transaction's statement: the passes run it
      }
      std::vector<std::vector<std::string>> expected;
      try {
        if (entry.kind == db::LoggedStatement::Kind::kExecute) {
          expected = LibraryRows(*connection, entry);
        } else if (procedure != step.log_index) {
          if (!procedure_checked()) return false;
          procedure = step.log_index;
          procedure_rows = LibraryProcedureRows(*connection, entry);
          raw_result.clear();
          raw_result_seen = false;
        }
      } catch (const Error& e) {
        StopWith(state_, "the library failed on \"" + step.sql + "\"", e);
        return false;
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
      if (entry.kind == db::LoggedStatement::Kind::kProcedure) {
        if (step.result && !raw_result_seen) {
          raw_result = got;
          raw_result_seen = true;
        }
        continue;
      }
      if (!SameTexts(expected, got)) {
        Fail("the replayed statement \"" + step.sql + "\" read other rows than the library");
        return false;
      }
    }
    return procedure_checked();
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
