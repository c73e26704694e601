// LookupValue beside the same query through a raw prepared sqlite3 statement: the
// cost of the library's open-run-close contract over pooled handles and cached
// statements. And a date written through ExecuteSql (a regional text, read as the
// server reads it before the column could turn it into a number) beside a raw update
// that binds the ISO text itself.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "general/database.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"

namespace {

struct BenchDatabase {
  std::string path;
  BenchDatabase() {
    path = "/tmp/quillon-bench-" + std::to_string(getpid()) + ".db";
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
    quillon::db::CreateEmbeddedDatabase(path, false);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "INSERT INTO web_config (global_config, setting) VALUES ('globalEnablePaf', 'True');", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                 "INSERT INTO web_config (global_config, setting) SELECT 'setting' || i, i FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO contact (contact_ref, organisation_ref, individual_ref) VALUES (1, 1, 1);", nullptr,
                 nullptr, nullptr);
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

void BM_LookupValue(benchmark::State& state) {
  quillon::Session().ConnectionString = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  const quillon::Text sql = quillon::FromUtf8(kQuery);
  const quillon::Parameters params{quillon::Variant(u"globalEnablePaf")};
  for (auto _ : state) {
    quillon::Variant v = quillon::LookupValue(sql, params);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_LookupValue);

// The raw work: one prepared statement, bind, step, read the text, reset; every step
// checked, so a failure stops the case instead of measuring nothing.
void BM_RawPreparedSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) {
    if (sqlite3_bind_text(stmt, 1, "globalEnablePaf", -1, SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_step(stmt) != SQLITE_ROW) {
      state.SkipWithError("the raw lookup failed or found no row");
      break;
    }
    std::string value(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    benchmark::DoNotOptimize(value);
    if (sqlite3_reset(stmt) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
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

}  // namespace
