// LookupValue beside the same query through a raw prepared sqlite3 statement: the
// cost of the library's open-run-close contract over pooled handles and cached
// statements. And a date written through ExecuteSql (a regional text, read as the
// server reads it before the column could turn it into a number) beside a raw update
// that binds the ISO text itself.
//
//   BM_LookupValue / BM_RawPreparedSqlite      one lookup outside a call: a connection
//                                              from the pool for each
//   BM_LookupValue_InCall / BM_RawPreparedSqlite_InTransaction  ten lookups in one call,
//                                              beside the same ten in one read transaction
// Each marks what it measures with an out-of-line function (OneLookup, RawLookup,
// LookupsInCall, RawLookupsInTransaction), whose instructions per call
// bench/instructions_per_call.py counts.
//
// The same on PostgreSQL (BM_PG_*), each beside the statement PostgreSQL receives from
// the library, prepared once on one open libpq connection (postgres_bench.h):
//   BM_PG_LookupValue / BM_PG_RawLookup            one setting read
//   BM_PG_ExecuteSql_DateText / BM_PG_RawDateUpdate    the date update
//   BM_PG_InsertReturningIdentity / BM_PG_RawInsertReturning  an insert and its identity
//   ..._Threads                                    the lookup on 1 and 8 threads, a
//                                                  connection each for the raw one
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_failure.h"
#include "general/database.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "postgres_bench.h"

namespace {

using quillon::bench::RawPostgres;
using quillon::bench::RawStatement;

// The settings read (one of them among 500 others) and the contact the date goes to:
// SQL both databases take.
const char kBenchData[] =
    "INSERT INTO web_config (global_config, setting) VALUES ('globalEnablePaf', 'True');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
    "INSERT INTO web_config (global_config, setting) SELECT 'setting' || i, i FROM n;"
    "INSERT INTO contact (contact_ref, organisation_ref, individual_ref) VALUES (1, 1, 1);";

struct BenchDatabase {
  std::string path;
  BenchDatabase() {
    path = "/tmp/quillon-bench-" + std::to_string(getpid()) + ".db";
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
    quillon::db::CreateEmbeddedDatabase(path, false);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    quillon::db::sqlite::RegisterDialectFunctions(db);  // the text columns' collation
    sqlite3_exec(db, kBenchData, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~BenchDatabase() {
    quillon::db::ClearPools();
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
};

BenchDatabase& Database() {
  static BenchDatabase db;  // thread-safe initialisation: the threaded cases start together
  return db;
}

const char kQuery[] = "SELECT setting FROM web_config WHERE global_config = ?";

// One lookup, out of line so that a profiler can count the lookups and what each costs.
__attribute__((noinline)) quillon::Variant OneLookup(const quillon::Text& sql, const quillon::Parameters& params) {
  return quillon::LookupValue(sql, params);
}

// The setting looked up on `connection_string`, its value checked every time (the
// first lookup, which opens the connection and prepares the statement, before the loop).
void LookupCase(benchmark::State& state, const quillon::Text& connection_string) {
  quillon::Session().ConnectionString = connection_string;
  const quillon::Text sql = quillon::FromUtf8(kQuery);
  const quillon::Parameters params{quillon::Variant(u"globalEnablePaf")};
  try {
    benchmark::DoNotOptimize(quillon::LookupValue(sql, params));
    for (auto _ : state) {
      quillon::Variant v = OneLookup(sql, params);
      if (v.ToText() != u"True") {
        state.SkipWithError(("LookupValue read \"" + quillon::ToUtf8(v.ToText()) + "\", not \"True\"").c_str());
        break;
      }
      benchmark::DoNotOptimize(v);
    }
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "LookupValue failed", e);
  }
}

void BM_LookupValue(benchmark::State& state) {
  LookupCase(state, u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path));
}
BENCHMARK(BM_LookupValue);

// One raw lookup: bind, step, read the text, reset; every step checked, so a failure
// stops the case instead of measuring nothing. Out of line, so that a profiler can count
// the lookups and what each costs.
__attribute__((noinline)) bool RawLookup(benchmark::State& state, sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_bind_text(stmt, 1, "globalEnablePaf", -1, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_step(stmt) != SQLITE_ROW) {
    state.SkipWithError("the raw lookup failed or found no row");
    return false;
  }
  std::string value(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  benchmark::DoNotOptimize(value);
  if (sqlite3_reset(stmt) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return false;
  }
  return true;
}

// The raw work: one prepared statement, bound, stepped, read and reset again and again.
void BM_RawPreparedSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  // The threads open their handles at once, and opening a database in WAL mode may
  // wait for another opening: give them the busy timeout the library's handles have.
  if (sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      (quillon::db::sqlite::RegisterDialectFunctions(db), sqlite3_busy_timeout(db, 30000) != SQLITE_OK) ||
      sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) {
    if (!RawLookup(state, db, stmt)) break;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_RawPreparedSqlite);

// Both on 1 and 8 threads at once (a raw handle of each thread's own): items_per_second
// is the throughput of all threads together.
void BM_LookupValue_Threads(benchmark::State& state) {
  BM_LookupValue(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupValue_Threads)->Threads(1)->Threads(8)->UseRealTime();

// Writers of one process side by side: each thread updates a setting of its own in a
// transaction of two statements, as a page's save does, and reads its write back. The
// embedded database has one writer at a time; the others wait for it to end (in the
// handle's busy handler, woken when a writer of the process ends). items_per_second is
// the writes of all threads together; p99_us and max_us a transaction's latency (each
// thread's own, averaged over the threads).
void BM_WriteTransaction_Threads(benchmark::State& state) {
  quillon::Session().ConnectionString = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  const quillon::Variant name(u"setting" + quillon::DecimalText(state.thread_index() + 1));
  int64_t n = 0;
  std::vector<double> latencies_us;
  latencies_us.reserve(1 << 16);
  try {
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      quillon::ThreadTransaction transaction;
      const quillon::Text written = quillon::DecimalText(++n);
      quillon::ExecuteSql(u"UPDATE web_config SET setting = ? WHERE global_config = ?",
                          {quillon::Variant(written), name});
      const quillon::Variant read =
          quillon::LookupValue(u"SELECT setting FROM web_config WHERE global_config = ?", {name});
      transaction.Commit();
      latencies_us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (quillon::IsNotFound(read) || read.ToText() != written) {
        state.SkipWithError("the setting read back is not the one just written");
        break;
      }
    }
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "a write failed", e);
  }
  state.SetItemsProcessed(state.iterations());
  if (latencies_us.empty()) return;
  std::sort(latencies_us.begin(), latencies_us.end());
  const size_t p99 = std::min(latencies_us.size() - 1, latencies_us.size() * 99 / 100);
  state.counters["p99_us"] = benchmark::Counter(latencies_us[p99], benchmark::Counter::kAvgThreads);
  state.counters["max_us"] = benchmark::Counter(latencies_us.back(), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_WriteTransaction_Threads)->Threads(1)->Threads(8)->Threads(50)->UseRealTime();

// Ten lookups inside one call, as a page's call makes them through the host: they share
// the call's connection and read transaction.
void BM_LookupValue_InCall_Threads(benchmark::State& state) {
  quillon::Session().ConnectionString = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  const quillon::Text sql = quillon::FromUtf8(kQuery);
  const quillon::Parameters params{quillon::Variant(u"globalEnablePaf")};
  for (auto _ : state) {
    quillon::CallScope call;
    for (int i = 0; i < 10; ++i) {
      quillon::Variant v = quillon::LookupValue(sql, params);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_LookupValue_InCall_Threads)->Threads(1)->Threads(8)->UseRealTime();

// One call of ten lookups, out of line so that a profiler can count the calls and what
// each costs: the library's, with its call scope, and the raw one in the same shape (a
// read transaction around ten prepared lookups, every step checked).
__attribute__((noinline)) void LookupsInCall(const quillon::Text& sql, const quillon::Parameters& params) {
  quillon::CallScope call;
  for (int i = 0; i < 10; ++i) {
    quillon::Variant v = quillon::LookupValue(sql, params);
    benchmark::DoNotOptimize(v);
  }
}

__attribute__((noinline)) bool RawLookupsInTransaction(benchmark::State& state, sqlite3* db, sqlite3_stmt* begin,
                                                       sqlite3_stmt* stmt, sqlite3_stmt* commit) {
  if (sqlite3_step(begin) != SQLITE_DONE || sqlite3_reset(begin) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return false;
  }
  for (int i = 0; i < 10; ++i) {
    if (!RawLookup(state, db, stmt)) return false;
  }
  if (sqlite3_step(commit) != SQLITE_DONE || sqlite3_reset(commit) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return false;
  }
  return true;
}

// Ten lookups in one call on one thread: the library (BM_LookupValue_InCall) beside the
// same ten raw in one read transaction (BM_RawPreparedSqlite_InTransaction). Their
// difference, a tenth of it, is the library's own work per statement of a call.
void BM_LookupValue_InCall(benchmark::State& state) {
  quillon::Session().ConnectionString = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  const quillon::Text sql = quillon::FromUtf8(kQuery);
  const quillon::Parameters params{quillon::Variant(u"globalEnablePaf")};
  try {
    if (quillon::LookupValue(sql, params).ToText() != u"True") {
      state.SkipWithError("LookupValue did not read \"True\"");
      return;
    }
    for (auto _ : state) LookupsInCall(sql, params);
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "LookupValue failed", e);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_LookupValue_InCall);

void BM_RawPreparedSqlite_InTransaction(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statements[3] = {};
  const char* const sql[3] = {"BEGIN", kQuery, "COMMIT"};
  bool ok = sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) quillon::db::sqlite::RegisterDialectFunctions(db);
  for (int i = 0; ok && i < 3; ++i) ok = sqlite3_prepare_v2(db, sql[i], -1, &statements[i], nullptr) == SQLITE_OK;
  if (!ok) state.SkipWithError(sqlite3_errmsg(db));
  while (ok && state.KeepRunning()) {
    ok = RawLookupsInTransaction(state, db, statements[0], statements[1], statements[2]);
  }
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_RawPreparedSqlite_InTransaction);

void BM_RawPreparedSqlite_Threads(benchmark::State& state) {
  BM_RawPreparedSqlite(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPreparedSqlite_Threads)->Threads(1)->Threads(8)->UseRealTime();

const char kDateUpdate[] = "UPDATE contact SET valid_from = ? WHERE contact_ref = 1";

void BM_ExecuteSql_DateText(benchmark::State& state) {
  quillon::Session().ConnectionString = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  const quillon::Text sql = quillon::FromUtf8(kDateUpdate);
  const quillon::Parameters params{quillon::Variant(u"05/03/2026 14:30")};
  for (auto _ : state) quillon::ExecuteSql(sql, params);
}
BENCHMARK(BM_ExecuteSql_DateText);

// The raw work: the same update with the ISO text bound, every step checked.
void BM_RawDateUpdate(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.SkipWithError("open failed");
    return;
  }
  quillon::db::sqlite::RegisterDialectFunctions(db);  // the text columns' collation
  sqlite3_busy_timeout(db, 30000);
  // The date triggers call the library's date reading: a raw connection needs it too.
  quillon::db::sqlite::RegisterDialectFunctions(db);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kDateUpdate, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) {
    sqlite3_bind_text(stmt, 1, "2026-03-05 14:30:00", -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_RawDateUpdate);

// --- PostgreSQL --------------------------------------------------------------------------

std::optional<quillon::Text> PostgresBenchDatabase(benchmark::State& state) {
  return quillon::bench::PostgresDatabase(state, "settings", kBenchData);
}

// kQuery as PostgreSQL receives it.
const char kPgQuery[] = "SELECT setting FROM web_config WHERE global_config = $1";

void BM_PG_LookupValue(benchmark::State& state) {
  if (const auto connection_string = PostgresBenchDatabase(state)) LookupCase(state, *connection_string);
}
BENCHMARK(BM_PG_LookupValue)->Apply(quillon::bench::FixedIterations);

void BM_PG_RawLookup(benchmark::State& state) {
  const auto connection_string = PostgresBenchDatabase(state);
  if (!connection_string || !quillon::bench::SameStatementAsLibrary(state, quillon::FromUtf8(kQuery), kPgQuery)) {
    return;
  }
  RawPostgres raw(state, *connection_string);
  RawStatement lookup(raw, kPgQuery);
  const std::vector<const char*> values{"globalEnablePaf"};
  for (auto _ : state) {
    if (!lookup.Run(values, PGRES_TUPLES_OK, 1) || !lookup.Expect(0, 0, "True")) break;
    std::string value(lookup.Value(0, 0));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_PG_RawLookup)->Apply(quillon::bench::FixedIterations);

// Both on 1 and 8 threads at once, the raw one on a connection of each thread's own.
void BM_PG_LookupValue_Threads(benchmark::State& state) {
  BM_PG_LookupValue(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PG_LookupValue_Threads)->Threads(1)->Threads(8)->UseRealTime();

void BM_PG_RawLookup_Threads(benchmark::State& state) {
  BM_PG_RawLookup(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PG_RawLookup_Threads)->Threads(1)->Threads(8)->UseRealTime();

// kDateUpdate as PostgreSQL receives it, and the value the library binds for the date text.
const char kPgDateUpdate[] = "UPDATE contact SET valid_from = $1 WHERE contact_ref = 1";
const char kPgDateValue[] = "2026-03-05 14:30:00";

void BM_PG_ExecuteSql_DateText(benchmark::State& state) {
  const auto connection_string = PostgresBenchDatabase(state);
  if (!connection_string) return;
  RawPostgres raw(state, *connection_string);  // to see what the updates stored
  if (!raw.Exec("UPDATE contact SET valid_from = NULL WHERE contact_ref = 1")) return;
  quillon::Session().ConnectionString = *connection_string;
  const quillon::Text sql = quillon::FromUtf8(kDateUpdate);
  const quillon::Parameters params{quillon::Variant(u"05/03/2026 14:30")};
  try {
    for (auto _ : state) quillon::ExecuteSql(sql, params);
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "ExecuteSql failed", e);
    return;
  }
  RawStatement stored(raw, "SELECT valid_from FROM contact WHERE contact_ref = 1");
  if (stored.Run({}, PGRES_TUPLES_OK, 1)) stored.Expect(0, 0, kPgDateValue);
}
BENCHMARK(BM_PG_ExecuteSql_DateText)->Apply(quillon::bench::FixedIterations);

void BM_PG_RawDateUpdate(benchmark::State& state) {
  const auto connection_string = PostgresBenchDatabase(state);
  if (!connection_string ||
      !quillon::bench::SameStatementAsLibrary(state, quillon::FromUtf8(kDateUpdate), kPgDateUpdate)) {
    return;
  }
  RawPostgres raw(state, *connection_string);
  RawStatement update(raw, kPgDateUpdate);
  const std::vector<const char*> values{kPgDateValue};
  for (auto _ : state) {
    if (!update.Run(values, PGRES_COMMAND_OK)) break;
    if (update.ChangedRows() != "1") {
      state.SkipWithError("the raw date update changed no row");
      break;
    }
  }
}
BENCHMARK(BM_PG_RawDateUpdate)->Apply(quillon::bench::FixedIterations);

// An address stored and its identity read back, as the address records' inserts do:
// InsertReturningIdentity sends the insert, and PostgreSQL receives it with RETURNING.
const char kLocationInsert[] = "INSERT INTO location (address1, town) VALUES (?, ?)";
const char kPgLocationInsert[] = "INSERT INTO location (address1, town) VALUES ($1, $2) RETURNING \"location_ref\"";

void BM_PG_InsertReturningIdentity(benchmark::State& state) {
  const auto connection_string = PostgresBenchDatabase(state);
  if (!connection_string) return;
  quillon::Session().ConnectionString = *connection_string;
  const quillon::Text sql = quillon::FromUtf8(kLocationInsert);
  const quillon::Parameters params{quillon::Variant(u"1 High Street"), quillon::Variant(u"York")};
  int32_t last = 0;
  for (auto _ : state) {
    quillon::Error failure(0, u"");
    const quillon::Variant identity = quillon::InsertReturningIdentity(sql, params, quillon::Text(), &failure);
    if (quillon::IsNotFound(identity) || identity.ToLong() <= last) {
      quillon::bench::StopWith(state, "InsertReturningIdentity gave no new identity", failure);
      break;
    }
    last = identity.ToLong();
  }
}
BENCHMARK(BM_PG_InsertReturningIdentity)->Apply(quillon::bench::FixedIterations);

void BM_PG_RawInsertReturning(benchmark::State& state) {
  const auto connection_string = PostgresBenchDatabase(state);
  // The batch InsertReturningIdentity sends for the insert.
  const quillon::Text batch =
      u"SET NOCOUNT ON\r\n" + quillon::FromUtf8(kLocationInsert) + u"\r\nSELECT SCOPE_IDENTITY() as IDENT";
  if (!connection_string ||
      !quillon::bench::SameStatementAsLibrary(state, batch, kPgLocationInsert, {{"location", "location_ref"}})) {
    return;
  }
  RawPostgres raw(state, *connection_string);
  RawStatement insert(raw, kPgLocationInsert);
  const std::vector<const char*> values{"1 High Street", "York"};
  int64_t last = 0;
  for (auto _ : state) {
    if (!insert.Run(values, PGRES_TUPLES_OK, 1)) break;
    const int64_t identity = std::stoll(std::string(insert.Value(0, 0)));
    if (identity <= last) {
      state.SkipWithError("the raw insert returned no new identity");
      break;
    }
    last = identity;
  }
}
BENCHMARK(BM_PG_RawInsertReturning)->Apply(quillon::bench::FixedIterations);

}  // namespace
