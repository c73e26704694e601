// What the PostgreSQL cases share: their server, their databases and the raw libpq
// work they stand beside.
//
// The server is the one QUILLON_BENCH_POSTGRES names, a connection string without a
// database ("Provider=PostgreSQL;Host=/path/to/build/pg-bench;Port=5432;User ID=quillon";
// `make bench` and `make bench-pg` start a server of their own and set it). Each data
// set gets a database of its own there, quillon_bench_<name>, made afresh from the schema
// the first time a case asks for it. Without the variable, or when the server refuses
// what a case needs, the case stops with the reason, and that fails the run
// (bench_main.cpp).
//
// The raw floor speaks libpq itself: one connection opened with the keywords the library
// would open it with, each statement prepared once on it with the text the library sends
// (the server infers the parameters' types, as it does for the library's), run through
// PQexecPrepared with text values; every step's status, row count and value read is
// checked, and a difference stops the case with what the server answered.
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace quillon::bench {

// The connection string of the bench database `name`, made (the schema, then
// `setup_sql`, then the identities moved past the rows it stored) at the first call in
// the process; nullopt after stopping the case with the reason. Any thread.
std::optional<Text> PostgresDatabase(benchmark::State& state, const std::string& name, const std::string& setup_sql);

// True when the first statement PostgreSQL receives for the library's `library_sql` is
// `floor_sql`, so that a floor runs exactly the library's statement; otherwise the case
// stops, saying what the library sends now. `identity_columns` names the identity
// column of each table an insert of the batch writes, as the library finds them.
bool SameStatementAsLibrary(benchmark::State& state, std::u16string_view library_sql, const std::string& floor_sql,
                            const std::map<std::string, std::string>& identity_columns = {});

// Applied to a case (->Apply(quillon::bench::FixedIterations)): when
// QUILLON_BENCH_PG_ITERATIONS is set, the case runs exactly that many iterations, in one
// run, so that what its calls send can be counted from outside the process and told
// apart from its setup (bench/pg_round_trips.py). Otherwise the case runs as any other.
void FixedIterations(benchmark::internal::Benchmark* benchmark);

// One libpq connection of a case's own.
class RawPostgres {
 public:
  RawPostgres(benchmark::State& state, const Text& connection_string);
  ~RawPostgres();
  RawPostgres(const RawPostgres&) = delete;
  RawPostgres& operator=(const RawPostgres&) = delete;

  bool ok() const { return conn_ != nullptr; }
  PGconn* conn() const { return conn_; }
  benchmark::State& state() const { return state_; }
  // Stops the case with `what` and the connection's last message; returns false.
  bool Fail(const std::string& what) const;
  // Runs `sql` through the simple protocol; false (the case stopped) unless it ends in `status`.
  bool Exec(const char* sql, ExecStatusType status = PGRES_COMMAND_OK);
  // A name for the next statement prepared on this connection.
  std::string NextStatementName() { return "floor" + std::to_string(++statements_); }

 private:
  benchmark::State& state_;
  PGconn* conn_ = nullptr;
  int statements_ = 0;
};

// A statement prepared once on a RawPostgres connection, and the result of its last run.
class RawStatement {
 public:
  RawStatement(RawPostgres& connection, std::string sql);
  ~RawStatement() { PQclear(result_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  bool ok() const { return prepared_; }
  // Runs it with `values` (nullptr for NULL): true when the server answered `status`
  // and, when `rows` is not negative, that many rows; otherwise the case stops with what
  // the server said.
  bool Run(const std::vector<const char*>& values, ExecStatusType status, int rows = -1);
  // The rows of the last run, and one of their values.
  int Rows() const { return PQntuples(result_); }
  std::string_view Value(int row, int column) const {
    return std::string_view(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
  }
  // True when the value at `row`, `column` reads `expected`; otherwise the case stops,
  // saying what was read.
  bool Expect(int row, int column, std::string_view expected) const;
  // Copies every value of the last result out, as a caller that reads them does.
  void ReadAll() const;
  // The number of rows the last statement changed, as the server reported it.
  std::string_view ChangedRows() const { return PQcmdTuples(result_); }

 private:
  RawPostgres& connection_;
  std::string sql_;
  std::string name_;
  bool prepared_ = false;
  PGresult* result_ = nullptr;
};

}  // namespace quillon::bench
