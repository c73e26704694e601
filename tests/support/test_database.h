// A fresh embedded database per test: a temporary file built from the schema and
// procedures (no demo data), made the thread's current connection string. Rows a
// case needs are inserted with Exec; what the library wrote is read back with Rows or
// Scalar, straight through SQLite so the checks do not depend on the code under test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "general/session_state.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"

namespace quillon::testing {

class TestDatabase {
 public:
  TestDatabase() {
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/quillon-test-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++) + ".db";
    Remove();
    db::CreateEmbeddedDatabase(path_, false);
    connection_string_ = u"Provider=SQLite;Data Source=" + FromUtf8(path_);
    if (sqlite3_open_v2(path_.c_str(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path_;
    }
    sqlite3_busy_timeout(raw_, 30000);
    db::sqlite::RegisterDialectFunctions(raw_);
  }
  ~TestDatabase() {
    sqlite3_close_v2(raw_);
    db::ClearPools();
    Remove();
  }

  const std::string& path() const { return path_; }
  const Text& connection_string() const { return connection_string_; }

  // Makes this database the calling thread's current one and resets the session.
  void Use() const {
    SessionState& s = Session();
    s = SessionState();
    s.ConnectionString = connection_string_;
  }

  void Exec(const std::string& sql) const {
    char* err = nullptr;
    if (sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << "\n" << sql;
      sqlite3_free(err);
    }
  }

  // Every row of a query, each value as text ("NULL" for a NULL).
  std::vector<std::vector<std::string>> Rows(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(raw_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "query failed: " << sqlite3_errmsg(raw_) << "\n" << sql;
      return rows;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(s);
    return rows;
  }

  // The first value of the first row ("" when there is no row).
  std::string Scalar(const std::string& sql) const {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }

 private:
  void Remove() const {
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
  }

  std::string path_;
  Text connection_string_;
  sqlite3* raw_ = nullptr;
};

// Asserts that `fn` throws an Error and returns it.
template <typename Fn>
Error ExpectError(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return Error(0, u"");
}

}  // namespace quillon::testing
