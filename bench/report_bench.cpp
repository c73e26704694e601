// SetupReportToRender + ReportRenderURL for a report of 20 parameter definitions and 50
// page instances (each keeping its own value for half of the definitions), beside the
// statements those report procedures run, executed raw through prepared sqlite3
// statements on one connection with every step's result checked.
//
//   BM_SetupReportToRender         the load alone (the report, its page instances and
//                                  every page's values)
//   BM_SetupReportToRenderAndURL   the page's two calls
//   BM_RawReportStatements         the raw work: the procedures' own statements (their
//                                  bodies as installed), bound, stepped and read
//   BM_SavePageInstance            a page instance with its 20 values saved again (41
//                                  procedure calls): one write transaction, on a report
//                                  of its own so that the load's data stays as it was made
//   BM_RawSavePageInstance         the save's floor: the statements the save sends (the
//                                  procedures' bodies with the values it called them
//                                  with), replayed raw in its one transaction
// The targets: the load within 1.5 times its floor, the save within 1.3 times its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_failure.h"
#include "general/database.h"
#include "general/session_state.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/testing.h"
#include "postgres_bench.h"
#include "report/report.h"
#include "statement_replay.h"

namespace {

constexpr int kDefinitions = 20;
constexpr int kPages = 50;
constexpr int kSavedPerPage = kDefinitions / 2;
constexpr int kRenderedPage = 25;
// The save's report and page instance, beside the loaded one: its values saved would
// otherwise become the loaded report's (every definition then saved for that page).
constexpr int kSavedReport = 2;
constexpr int kSavedPage = kPages + 1;

// The condition is an ordinary argument, so a sqlite3 call written inside it still runs in a
// release build, where an assert would drop it. A failure throws out of the benchmark instead of
// timing work that went wrong.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The text is copied into the exception's message first, because sqlite3_free releases the
    // buffer err points to.
    std::string message = err != nullptr ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(message);
  }
}

// The reports' rows, as statements both databases take.
std::string ReportData() {
  std::string sql =
      "INSERT INTO Report (Report_REF, ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameNew, "
      "ReportStatus, ContextUser) VALUES (1, 'Members', 'm.rpt', 'm.rdl', '/reports/render', 1, 'Unknown');";
  for (int d = 1; d <= kDefinitions; ++d) {
    // Every fifth a date, every fifth a number, the others texts.
    const bool date = d % 5 == 0, number = d % 5 == 1;
    sql += "INSERT INTO ReportParameterDefinition VALUES (" + std::to_string(d) + ", 1, 'Parameter " +
           std::to_string(d) + "', 'P" + std::to_string(d) + "', '" +
           (date     ? "05/01/2009"
            : number ? "42"
                     : "North East") +
           "', " +
           (date     ? "6"
            : number ? "1"
                     : "3") +
           ", " + std::to_string(d) + ", 'Prompt for parameter " + std::to_string(d) + "');";
  }
  int value = 0;
  for (int p = 1; p <= kPages; ++p) {
    sql += "INSERT INTO ReportPageInstance VALUES (" + std::to_string(p) + ", 1, 'Page " + std::to_string(p) + "', " +
           std::to_string(p) + ", 1, 'Unknown', NULL);";
    for (int d = 1; d <= kDefinitions; ++d) {
      if ((d + p) % 2 != 0) continue;
      ++value;
      sql += "INSERT INTO ReportParameter VALUES (" + std::to_string(value) + ", 'Parameter " + std::to_string(d) +
             "', 'Value " + std::to_string(value) +
             "', 'Saved prompt', FALSE, 3, 'Unknown', FALSE, NULL);"
             "INSERT INTO XrefReportParam (ReportPageInstance_Ref, ReportParameterDefinition_REF, "
             "ReportParameter_REF, UserContext) VALUES (" +
             std::to_string(p) + ", " + std::to_string(d) + ", " + std::to_string(value) + ", 'Unknown');";
    }
  }
  sql +=
      "INSERT INTO Report (Report_REF, ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameNew, "
      "ReportStatus, ContextUser) VALUES (" +
      std::to_string(kSavedReport) + ", 'Saved', 's.rpt', 's.rdl', '/reports/render', 1, 'Unknown');" +
      "INSERT INTO ReportPageInstance VALUES (" + std::to_string(kSavedPage) + ", " + std::to_string(kSavedReport) +
      ", 'Saved page', 1, 1, 'Unknown', NULL);";
  for (int d = kDefinitions + 1; d <= 2 * kDefinitions; ++d) {
    sql += "INSERT INTO ReportParameterDefinition VALUES (" + std::to_string(d) + ", " + std::to_string(kSavedReport) +
           ", 'Parameter " + std::to_string(d) + "', 'P" + std::to_string(d) + "', 'North East', 3, " +
           std::to_string(d) + ", 'Prompt for parameter " + std::to_string(d) + "');";
  }
  return sql;
}

struct BenchDatabase {
  std::string path;
  BenchDatabase() {
    path = "/tmp/quillon-report-bench-" + std::to_string(getpid()) + ".db";
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
    quillon::db::CreateEmbeddedDatabase(path, false);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    quillon::db::sqlite::RegisterDialectFunctions(db);
    const std::string sql = "BEGIN;" + ReportData();
    Exec(db, sql + "COMMIT;");
    sqlite3_close(db);
  }
  ~BenchDatabase() {
    quillon::db::ClearPools();
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
};

BenchDatabase& Database() {
  // Built on the first call and shared by both cases. Each case calls this before its timed loop,
  // so filling the database is not measured.
  static BenchDatabase db;
  return db;
}

// The library's load of the report, as the render page makes it; the statements it sent
// (db::ThreadStatementCount). Out of line, so that an instruction count can start and
// stop at it (bench/instructions_per_call.py ... "(anonymous namespace)::LoadReport(").
__attribute__((noinline)) int64_t LoadReport(quillon::Report& report, const quillon::Text& connection) {
  const int64_t before = quillon::db::ThreadStatementCount();
  quillon::CallScope call;  // as the host runs every member it invokes
  report.SetupReportToRender(1, kRenderedPage, connection);
  return quillon::db::ThreadStatementCount() - before;
}

// The load alone, beside the floor.
void BM_SetupReportToRender(benchmark::State& state) {
  const quillon::Text connection = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  quillon::Session().ConnectionString = connection;
  {
    // Once before the count, as the floor prepares its statements before its own: the
    // pooled handle opened and the procedures' batches prepared, as a running server has them.
    // Not through LoadReport: the instruction count is of the loads in the loop.
    quillon::CallScope call;
    quillon::Report warm;
    warm.SetupReportToRender(1, kRenderedPage, connection);
  }
  int64_t statements = 0;
  for (auto _ : state) {
    quillon::Report report;
    statements = LoadReport(report, connection);
    benchmark::DoNotOptimize(report.PageInstanceCount());
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SetupReportToRender)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

// The same load on PostgreSQL, each statement a round trip (no floor of its own yet).
void BM_PG_SetupReportToRender(benchmark::State& state) {
  const std::optional<quillon::Text> connection = quillon::bench::PostgresDatabase(state, "reports", ReportData());
  if (!connection) return;
  quillon::Session().ConnectionString = *connection;
  int64_t statements = 0;
  for (auto _ : state) {
    quillon::Report report;
    try {
      statements = LoadReport(report, *connection);
    } catch (const quillon::Error& e) {
      quillon::bench::StopWith(state, "SetupReportToRender", e);
      break;
    }
    if (report.PageInstanceCount() != kPages) {
      state.SkipWithError("page instances missing");
      break;
    }
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_PG_SetupReportToRender)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

void BM_SetupReportToRenderAndURL(benchmark::State& state) {
  const quillon::Text connection = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  quillon::Session().ConnectionString = connection;
  const quillon::Text key = u"K3y";
  int64_t statements = 0;
  for (auto _ : state) {
    quillon::Report report;
    statements = LoadReport(report, connection);
    quillon::CallScope call;
    quillon::Text url = report.ReportRenderURL(key);
    benchmark::DoNotOptimize(url);
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SetupReportToRenderAndURL)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

// The page instance the saves store again, its values stored once (every save after
// that updates them).
quillon::ReportPageInstance& SavedPage() {
  static quillon::ReportPageInstance* page = [] {
    auto* p = new quillon::ReportPageInstance();  // kept for the process: the cases share it
    p->LoadPageInstance(kSavedPage, u"Unknown");
    p->SavePageInstance();
    return p;
  }();
  return *page;
}

// One save, out of line for the instruction count ("(anonymous namespace)::SavePass(").
__attribute__((noinline)) void SavePass(quillon::ReportPageInstance& page) {
  quillon::CallScope call;
  page.SavePageInstance();
}

void BM_SavePageInstance(benchmark::State& state) {
  const quillon::Text connection = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  quillon::Session().ConnectionString = connection;
  quillon::ReportPageInstance& page = SavedPage();
  {
    quillon::CallScope call;  // once before the count, as the floor checks its statements before its own
    page.SavePageInstance();
  }
  int64_t statements = 0;
  for (auto _ : state) {
    const int64_t before = quillon::db::ThreadStatementCount();
    SavePass(page);
    statements = quillon::db::ThreadStatementCount() - before;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SavePageInstance)->Unit(benchmark::kMicrosecond)->Apply(quillon::bench::FixedIterations);

// One pass of the save's floor ("(anonymous namespace)::RawSavePass(").
__attribute__((noinline)) bool RawSavePass(quillon::bench::SqliteReplay& replay) { return replay.Run(); }

void BM_RawSavePageInstance(benchmark::State& state) {
  const quillon::Text connection = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
  quillon::Session().ConnectionString = connection;
  quillon::ReportPageInstance& page = SavedPage();
  std::vector<quillon::db::LoggedStatement> log;
  try {
    log = quillon::bench::RecordStatements([&] {
      quillon::CallScope call;
      page.SavePageInstance();
    });
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "SavePageInstance", e);
    return;
  }
  int64_t calls = 0;
  for (const quillon::db::LoggedStatement& entry : log)
    calls += entry.kind == quillon::db::LoggedStatement::Kind::kProcedure;
  quillon::bench::SqliteReplay replay(state, Database().path, connection, log);
  if (!replay.ok()) return;
  for (auto _ : state) {
    if (!RawSavePass(replay)) break;
  }
  // The library's procedure calls, and the statements their bodies and the transaction are.
  state.counters["statements"] = static_cast<double>(calls);
  state.counters["replayed"] = static_cast<double>(replay.size());
}
BENCHMARK(BM_RawSavePageInstance)->Unit(benchmark::kMicrosecond)->Apply(quillon::bench::FixedIterations);

// One installed procedure body, prepared raw.
class RawProcedure {
 public:
  // Works in two steps: a lookup fetches the procedure's text, then that text is prepared and kept
  // for Run. Only the first statement of a text is compiled, so a body has to be a single
  // statement.
  RawProcedure(sqlite3* db, const char* name) : db_(db) {
    sqlite3_stmt* body = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT procedure_body FROM sql_procedure WHERE procedure_name = ?", -1, &body,
                             nullptr) == SQLITE_OK,
          "prepare body lookup");
    sqlite3_bind_text(body, 1, name, -1, SQLITE_STATIC);
    Check(sqlite3_step(body) == SQLITE_ROW, "procedure body");
    // The column's text belongs to the lookup statement, so it is copied before the finalize on
    // the next line.
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(body, 0));
    sqlite3_finalize(body);
    // The persistent flag tells SQLite that the statement will be kept and reused many times.
    Check(sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK,
          sqlite3_errmsg(db));
    columns_ = sqlite3_column_count(stmt_);
  }
  ~RawProcedure() { sqlite3_finalize(stmt_); }

  static inline int64_t runs = 0;  // statements run, by every procedure

  // Binds the one integer parameter and reads every row, each column copied out
  // (numbers as integers, texts as strings); returns the first column of every row.
  std::vector<int> Run(int argument, std::vector<std::string>& texts) {
    ++runs;
    Check(sqlite3_bind_int(stmt_, 1, argument) == SQLITE_OK, "bind");
    std::vector<int> firsts;
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      firsts.push_back(sqlite3_column_int(stmt_, 0));
      for (int c = 0; c < columns_; ++c) {
        if (sqlite3_column_type(stmt_, c) == SQLITE_TEXT) {
          texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_int(stmt_, c));
        }
      }
    }
    Check(rc == SQLITE_DONE, sqlite3_errmsg(db_));
    Check(sqlite3_reset(stmt_) == SQLITE_OK, "reset");
    return firsts;
  }

 private:
  // Borrowed for error texts; the caller opens and closes it.
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int columns_ = 0;
};

// The procedures of the load, prepared raw on one handle.
struct RawLoad {
  explicit RawLoad(sqlite3* db)
      : db(db),
        report_props(db, "usp_getReportPropsFromReportRef"),
        page_list(db, "usp_getReportPageInstsRefFromReportRef"),
        page_row(db, "usp_getReportPageInstanceFromRptPgInstanceRef"),
        defaults(db, "usp_getReportDefRefsFromReportRef"),
        saved(db, "usp_getReportParameterPropsFromPageInstanceRef"),
        definition(db, "usp_getReportDefParamPropsFromReportDefRef"),
        originals(db, "usp_getReportDefParamPropsFromReportRef") {}
  sqlite3* db;
  RawProcedure report_props, page_list, page_row, defaults, saved, definition, originals;
};

// One pass of the floor, out of line as LoadReport is (the instruction count's
// "(anonymous namespace)::RawLoadPass("); returns the statements it ran.
__attribute__((noinline)) int64_t RawLoadPass(RawLoad& raw, std::vector<std::string>& texts) {
  texts.clear();
  RawProcedure::runs = 0;
  // In the library's shape: the load's reads in one read transaction.
  Exec(raw.db, "BEGIN");
  Check(raw.report_props.Run(1, texts).size() == 1, "report row");
  const std::vector<int> pages = raw.page_list.Run(1, texts);
  Check(pages.size() == kPages, "page instances");
  for (int page : pages) {
    Check(raw.page_row.Run(page, texts).size() == 1, "page instance row");
    const std::vector<int> defs = raw.defaults.Run(1, texts);
    Check(defs.size() == kDefinitions, "definitions");
    for (int d : defs) Check(raw.definition.Run(d, texts).size() == 1, "definition");
    const std::vector<int> values = raw.saved.Run(page, texts);
    Check(values.size() == kSavedPerPage, "saved values");
    for (int d : values) Check(raw.definition.Run(d, texts).size() == 1, "definition");
  }
  Check(raw.originals.Run(1, texts).size() == kDefinitions, "original parameters");
  Exec(raw.db, "COMMIT");
  benchmark::DoNotOptimize(texts.data());
  return RawProcedure::runs;
}

void RawReportStatements(benchmark::State& state);

void BM_RawReportStatements(benchmark::State& state) {
  try {
    RawReportStatements(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());  // fails the run (bench_main.cpp)
  }
}

void RawReportStatements(benchmark::State& state) {
  sqlite3* db = nullptr;
  // Opened as the library opens its handles: without SQLite's own mutex (each handle is
  // used by one thread at a time), so the floor pays no lock on every call that the
  // library does not.
  Check(
      sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
      "open");
  quillon::db::sqlite::RegisterDialectFunctions(db);  // the text columns' collation
  {
    RawLoad raw(db);
    // The floor runs as many statements as the library's load sends (their texts are the
    // procedures' bodies, as the embedded database runs them).
    quillon::Report report;
    const quillon::Text connection = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(Database().path);
    const int64_t library_statements = LoadReport(report, connection);
    std::vector<std::string> texts;
    int64_t statements = 0;
    for (auto _ : state) statements = RawLoadPass(raw, texts);
    state.counters["statements"] = static_cast<double>(statements);
    if (statements != library_statements) {
      state.SkipWithError(("the floor ran " + std::to_string(statements) + " statements, the library's load " +
                           std::to_string(library_statements))
                              .c_str());
    }
  }
  sqlite3_close(db);
}
BENCHMARK(BM_RawReportStatements)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

}  // namespace
