// A fresh database per test, on the database the run is set up for (ConfiguredBackend):
//   - the embedded one: a temporary SQLite file built from the schema and procedures;
//   - PostgreSQL (QUILLON_TEST_DATABASE=postgresql): a database copied from the
//     cluster's quillon_template (scripts/pg-test-cluster), dropped again at the end.
// Neither holds demo data. The database is made the thread's current connection string
// by Use(). Rows a case needs are inserted with Exec; what the library wrote is read
// back with Rows or Scalar, straight through sqlite3 or libpq so that the checks do not
// depend on the code under test. The SQL a test hands to Exec, Rows and Scalar is taken
// by both databases alike.
//
// Reaching the PostgreSQL cluster: QUILLON_TEST_PG_HOST (the socket folder or host
// name; the build tree's own cluster, pg/, by default), QUILLON_TEST_PG_PORT (5432),
// QUILLON_TEST_PG_USER (quillon), QUILLON_TEST_PG_TEMPLATE (quillon_template).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "general/session_state.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/testing.h"

struct pg_conn;

namespace quillon::testing {

// Rows read back, each value as text.
using TableRows = std::vector<std::vector<std::string>>;

enum class Backend { kSqlite, kPostgresql };

// The database this run's tests use: PostgreSQL when QUILLON_TEST_DATABASE is
// "postgresql", the embedded database otherwise.
Backend ConfiguredBackend();

// Skips the rest of a test (or of its SetUp) on any database but the embedded one: for
// the cases that are about SQLite itself. `why` says what ties the case to SQLite.
#define QUILLON_SQLITE_ONLY(why)                                                       \
  if (::quillon::testing::ConfiguredBackend() != ::quillon::testing::Backend::kSqlite) \
  GTEST_SKIP() << "about SQLite itself: " << why

// Skips the rest of a test on any database but PostgreSQL: for the cases about the
// PostgreSQL backend itself, which run in the pg.* run.
#define QUILLON_POSTGRES_ONLY(why)                                                         \
  if (::quillon::testing::ConfiguredBackend() != ::quillon::testing::Backend::kPostgresql) \
  GTEST_SKIP() << "about PostgreSQL itself (runs as pg.*): " << why

class TestDatabase {
 public:
  // On the run's database, or on the one given (a case about SQLite itself needs the embedded one).
  explicit TestDatabase(Backend backend = ConfiguredBackend());
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Backend backend() const { return backend_; }
  // What the database client reports for the failures the suites provoke, where that
  // legitimately differs between the databases:
  // a row refused by a trigger (Refuse below): the error's number and Source;
  int32_t RefusedNumber() const;
  Text RefusedSource() const;
  // a statement on a table that does not exist: the error's Source and a text its
  // description holds.
  Text MissingTableSource() const;
  std::string MissingTableText(const std::string& table) const;
  // The embedded database's file (empty on PostgreSQL).
  const std::string& path() const { return path_; }
  const Text& connection_string() const { return connection_string_; }

  // Makes this database the calling thread's current one and resets the session.
  void Use() const;

  // Runs one statement or several separated by semicolons. On PostgreSQL the identity
  // columns' sequences are then moved past the highest stored value, so that rows
  // inserted with explicit references do not meet the references handed out next.
  void Exec(const std::string& sql) const;

  // Every row of one query, each value as text: "NULL" for a NULL, "1" and "0" for
  // true and false (as the embedded database gives them).
  TableRows Rows(const std::string& sql) const;

  // The first value of the first row ("" when there is no row).
  std::string Scalar(const std::string& sql) const;

  // The names of every table, in name order (on the embedded database its own
  // sqlite_sequence among them, so that the next references count as content too).
  std::vector<std::string> Tables() const;

  // Every row of a table in the order the rows were inserted (by the table's key).
  TableRows RowsInOrder(const std::string& table) const;

  // A trigger named `refuse` that fails every row `event` touches on `table` with
  // `message`: event is "INSERT", "UPDATE", "UPDATE OF column" or "DELETE".
  void Refuse(const std::string& event, const std::string& table, const std::string& message) const;
  void StopRefusing(const std::string& table) const;

  // Makes `last` the last reference the identity column of `table` has handed out.
  void SetLastIdentity(const std::string& table, int64_t last) const;

 private:
  void CreateEmbedded();
  void CreatePostgresql();
  std::vector<std::string> KeyColumns(const std::string& table) const;

  Backend backend_;
  std::string path_;  // the embedded database's file
  std::string name_;  // the PostgreSQL database
  Text connection_string_;
  sqlite3* sqlite_ = nullptr;
  pg_conn* pg_ = nullptr;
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
