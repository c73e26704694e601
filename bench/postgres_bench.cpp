/*
 * Gives the PostgreSQL cases their databases and a raw libpq path to measure against.
 * PostgresDatabase makes a named database once per process through Make and caches the outcome,
 * whose connection string a case can then hand to RawPostgres. A RawStatement prepares its text on
 * that connection when constructed, and Run, Expect and ReadAll then work on the one result it
 * holds. Failures end in SkipWithError on the case's state, with false or nullopt telling the
 * caller to stop.
 */
#include "postgres_bench.h"

#include <cstdlib>
#include <mutex>

#include "core/error.h"
#include "platform/db/database_setup.h"
#include "platform/db/postgres_dialect.h"
#include "platform/db/postgres_settings.h"

namespace quillon::bench {

namespace {

constexpr char kServerVariable[] = "QUILLON_BENCH_POSTGRES";

// Opens a libpq connection with the keywords the library reads from the string; null
// with the reason in `error` when it cannot.
PGconn* Connect(const Text& connection_string, std::string& error) {
  std::vector<std::pair<std::string, std::string>> keywords;
  try {
    keywords = db::postgres::ReadSettings(connection_string).keywords;
  } catch (const Error& e) {
    error = ToUtf8(e.description());
    return nullptr;
  }
  // These arrays only borrow pointers into the strings of `keywords`, so that vector must stay
  // alive and unchanged until the connect call returns. Both need the closing null: libpq finds
  // the end of the list by it.
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : keywords) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // The final 0 turns off expansion of the database name, so a name containing "=" is taken
  // literally and not parsed as a connection string.
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) return conn;
  // A failed attempt usually still yields a PGconn, which owns the message, so the text is copied
  // before PQfinish frees it. PQfinish accepts null.
  error = "cannot connect to PostgreSQL: " + std::string(conn != nullptr ? PQerrorMessage(conn) : "out of memory");
  PQfinish(conn);
  return nullptr;
}

// Only `error` tells whether the database is usable: `connection_string` is already filled in when
// a later step of Make fails.
struct MadeDatabase {
  Text connection_string;
  std::string error;  // empty when it was made
};

MadeDatabase Make(const std::string& name, const std::string& setup_sql) {
  MadeDatabase made;
  const char* server = std::getenv(kServerVariable);
  if (server == nullptr || *server == '\0') {
    made.error = std::string(kServerVariable) +
                 " is not set: the PostgreSQL cases need a server (make bench-pg starts one and sets it)";
    return made;
  }
  // The last Database entry of a connection string is the one that stands.
  made.connection_string = FromUtf8(server) + u";Database=quillon_bench_" + FromUtf8(name);
  try {
    db::CreatePostgresDatabase(made.connection_string, false, true);
  } catch (const Error& e) {
    made.error = "cannot make the database quillon_bench_" + name + ": " + ToUtf8(e.description());
    return made;
  }
  PGconn* conn = Connect(made.connection_string, made.error);
  if (conn == nullptr) return made;
  // Sent as one string, the script stops at its first error, and PQexec returns only the last
  // result. Ending in a SELECT therefore makes PGRES_TUPLES_OK proof that the setup before it ran
  // too.
  const std::string script = setup_sql + ";\nSELECT quillon_sync_identities()";
  PGresult* r = PQexec(conn, script.c_str());
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    made.error = "the data of quillon_bench_" + name + " was not stored: " + PQerrorMessage(conn);
  }
  PQclear(r);
  PQfinish(conn);
  return made;
}

}  // namespace

std::optional<Text> PostgresDatabase(benchmark::State& state, const std::string& name, const std::string& setup_sql) {
  static std::mutex mutex;  // the threaded cases ask from every thread at once
  static std::map<std::string, MadeDatabase> made;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = made.find(name);
  // Make runs under the lock, so other threads wait for the finished database. A failure is cached
  // as well: later calls for that name repeat its reason without another attempt, and their
  // `setup_sql` is not looked at.
  if (it == made.end()) it = made.emplace(name, Make(name, setup_sql)).first;
  if (!it->second.error.empty()) {
    state.SkipWithError(it->second.error.c_str());
    return std::nullopt;
  }
  return it->second.connection_string;
}

bool SameStatementAsLibrary(benchmark::State& state, std::u16string_view library_sql, const std::string& floor_sql,
                            const std::map<std::string, std::string>& identity_columns) {
  // The identity column as the library's handle names it: quoted.
  const auto identity_of = [&](const std::string& table) {
    auto it = identity_columns.find(table);
    return it == identity_columns.end() ? std::string() : "\"" + it->second + "\"";
  };
  const std::vector<db::postgres::DialectStatement> statements =
      db::postgres::TranslateBatch(ToUtf8(library_sql), identity_of);
  if (!statements.empty() && statements.front().sql == floor_sql) return true;
  const std::string sent = statements.empty() ? std::string("nothing") : statements.front().sql;
  state.SkipWithError(("the floor's statement is not the library's: the library sends " + sent).c_str());
  return false;
}

void FixedIterations(benchmark::internal::Benchmark* benchmark) {
  const char* iterations = std::getenv("QUILLON_BENCH_PG_ITERATIONS");
  if (iterations == nullptr || *iterations == '\0') return;
  // Text that does not start with a number gives 0 and leaves the case as it was; "50x" gives 50.
  const long n = std::strtol(iterations, nullptr, 10);
  if (n > 0) benchmark->Iterations(n);
}

RawPostgres::RawPostgres(benchmark::State& state, const Text& connection_string) : state_(state) {
  std::string error;
  conn_ = Connect(connection_string, error);
  if (conn_ == nullptr) state_.SkipWithError(error.c_str());
}

RawPostgres::~RawPostgres() { PQfinish(conn_); }

bool RawPostgres::Fail(const std::string& what) const {
  const std::string message = what + (conn_ != nullptr ? ": " + std::string(PQerrorMessage(conn_)) : std::string());
  state_.SkipWithError(message.c_str());
  return false;
}

bool RawPostgres::Exec(const char* sql, ExecStatusType status) {
  if (conn_ == nullptr) return false;
  PGresult* r = PQexec(conn_, sql);
  const bool ok = PQresultStatus(r) == status;
  // Clearing the result first loses nothing, since Fail reads its message from the connection.
  PQclear(r);
  return ok || Fail(std::string("the raw statement \"") + sql + "\" failed");
}

// Keeps a reference to the connection, which must outlive every Run. If preparing fails,
// `prepared_` stays false and Run returns at once.
RawStatement::RawStatement(RawPostgres& connection, std::string sql)
    : connection_(connection), sql_(std::move(sql)), name_(connection.NextStatementName()) {
  if (!connection_.ok()) return;
  PGresult* r = PQprepare(connection_.conn(), name_.c_str(), sql_.c_str(), 0, nullptr);
  prepared_ = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!prepared_) connection_.Fail("cannot prepare \"" + sql_ + "\"");
}

bool RawStatement::Run(const std::vector<const char*>& values, ExecStatusType status, int rows) {
  if (!prepared_) return false;
  // Frees the previous result, so views obtained from Value or ChangedRows before this call are no
  // longer valid.
  PQclear(result_);
  result_ = PQexecPrepared(connection_.conn(), name_.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                           nullptr, 0);
  if (PQresultStatus(result_) != status) return connection_.Fail("the raw statement \"" + sql_ + "\" failed");
  if (rows >= 0 && Rows() != rows) {
    return connection_.Fail("the raw statement \"" + sql_ + "\" read " + std::to_string(Rows()) + " rows, not " +
                            std::to_string(rows));
  }
  return true;
}

bool RawStatement::Expect(int row, int column, std::string_view expected) const {
  // The bounds are tested before Value is called. A NULL has length 0 and so matches an expected
  // empty string.
  if (row < Rows() && column < PQnfields(result_) && Value(row, column) == expected) return true;
  const std::string read = row < Rows() && column < PQnfields(result_) ? std::string(Value(row, column)) : "nothing";
  connection_.state().SkipWithError(
      ("the raw statement \"" + sql_ + "\" read \"" + read + "\", not \"" + std::string(expected) + "\"").c_str());
  return false;
}

void RawStatement::ReadAll() const {
  const int columns = PQnfields(result_);
  for (int row = 0; row < Rows(); ++row) {
    for (int column = 0; column < columns; ++column) {
      std::string value(Value(row, column));
      benchmark::DoNotOptimize(value);
    }
  }
}

}  // namespace quillon::bench
