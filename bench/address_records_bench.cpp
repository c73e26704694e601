// The contact records' writes, each one transaction, beside the raw work they must do:
// the same statements through prepared sqlite3 statements in one BEGIN IMMEDIATE ...
// COMMIT on one handle. Shows what the helpers, the rendering of LastSql and the
// owner-kind steps cost over the statements themselves.
//   - a main telephone number: the family's marker counted and cleared, the number
//     inserted with its identity;
//   - a replacement by AmmendLocation: settings, the stored address, the old link
//     closed, a new location and link stored; BM_PG_AmmendLocationReplace makes the
//     same replacements on PostgreSQL (postgres_bench.h).
// The counter db_visits is the statements an amendment sent (db::ThreadStatementCount).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "address/address.h"
#include "bench_failure.h"
#include "general/database.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/testing.h"
#include "postgres_bench.h"

namespace {

using quillon::Text;

constexpr int32_t kOwners = 20000;  // each call works on the next owner, so no owner's rows pile up

// kOwners individuals, each with a member and one address of its own: SQL both
// databases take.
const char kRecordsData[] =
    "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (3, 'TELT');"
    "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code) VALUES (31, 3, 'TEL'), (35, 3, 'FAX');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
    "INSERT INTO location (location_ref, address1, town) SELECT i, i || ' High Street', 'York' FROM n;"
    "INSERT INTO individual_loc (individual_ref, location_ref, type, differentiator, main_location, "
    "edit_link) SELECT location_ref, location_ref, 21, '', 'Y', 1 FROM location;"
    "INSERT INTO member (individual_ref, invoice_location) SELECT location_ref, 1 FROM location;";

struct RecordsDatabase {
  std::string path;
  RecordsDatabase() {
    path = "/tmp/quillon-bench-records-" + std::to_string(getpid()) + ".db";
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
    quillon::db::CreateEmbeddedDatabase(path, false);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    quillon::db::sqlite::RegisterDialectFunctions(db);  // the schema's date triggers call them
    char* error = nullptr;
    sqlite3_exec(db, kRecordsData, nullptr, nullptr, &error);
    if (error != nullptr) std::fprintf(stderr, "bench database: %s\n", error);
    sqlite3_free(error);
    sqlite3_close(db);
  }
  ~RecordsDatabase() {
    quillon::db::ClearPools();
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
  Text connection_string() const { return u"Provider=SQLite;Data Source=" + quillon::FromUtf8(path); }
};

RecordsDatabase& Database() {
  static RecordsDatabase db;
  return db;
}

// A raw handle with prepared statements; every step's result is checked.
class Raw {
 public:
  Raw() {
    sqlite3_open_v2(Database().path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 30000);
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);  // as the library's handles
    quillon::db::sqlite::RegisterDialectFunctions(db_);
  }
  ~Raw() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_.push_back(s);
    return s;
  }
  // Runs a prepared statement with integer parameters; the first column of its row (or
  // 0), and false in `ok` when a step failed.
  int64_t Run(sqlite3_stmt* s, std::initializer_list<int64_t> values, bool& ok) {
    int i = 0;
    for (int64_t v : values) sqlite3_bind_int64(s, ++i, v);
    int64_t first = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) first = sqlite3_column_int64(s, 0);
    if (rc != SQLITE_DONE) ok = false;
    sqlite3_reset(s);
    return first;
  }
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

void BM_InsertMainTelephoneNumber(benchmark::State& state) {
  quillon::Session().ConnectionString = Database().connection_string();
  quillon::address a;
  int32_t n = 0;
  for (auto _ : state) {
    int32_t type = 31, individual = n++ % kOwners + 1, none = 0;
    Text std, number = u"0113 496 0000", extension, main = u"Y", from, to, comments, cs;
    const Text ref =
        a.InsertTelephoneNumber(type, individual, none, std, number, extension, main, from, to, comments, cs, none);
    if (ref == u"False") state.SkipWithError("not stored");
  }
}
BENCHMARK(BM_InsertMainTelephoneNumber);

void BM_RawInsertMainTelephoneNumber(benchmark::State& state) {
  Raw raw;
  sqlite3_stmt* fax = raw.Prepare("SELECT count(*) FROM lookup WHERE lookup_ref = ? AND lookup_code LIKE 'FAX%'");
  sqlite3_stmt* clear = raw.Prepare(
      "UPDATE telephone SET main_number = 'N' WHERE individual_ref = ? AND type IN (SELECT l.lookup_ref FROM lookup "
      "l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'TELT' AND "
      "l.lookup_code NOT LIKE 'FAX%')");
  sqlite3_stmt* insert = raw.Prepare(
      "INSERT INTO telephone (individual_ref, organisation_ref, type, std_code, number, extension, main_number, "
      "comments, valid_from, valid_to, Contact_Ref) VALUES (?, NULL, ?, NULL, '0113 496 0000', NULL, 'Y', NULL, "
      "NULL, NULL, NULL)");
  int32_t n = 0;
  for (auto _ : state) {
    const int32_t individual = n++ % kOwners + 1;
    bool ok = raw.Exec("BEGIN IMMEDIATE");
    raw.Run(fax, {31}, ok);
    raw.Run(clear, {individual}, ok);
    raw.Run(insert, {individual, 31}, ok);
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(raw.db()));
    ok = raw.Exec("COMMIT") && ok;
    if (!ok) state.SkipWithError(sqlite3_errmsg(raw.db()));
  }
}
BENCHMARK(BM_RawInsertMainTelephoneNumber);

// The owner's open link it may edit: where its next replacement starts.
const char kOpenLink[] =
    "SELECT max(ind_loc_ref) FROM individual_loc WHERE individual_ref = ? AND valid_to IS NULL AND edit_link = 1";

// Replaces the open address of an individual with one at `first_line`, York, adding
// the statements the amendment sent to `statements`; false (the case stopped with the
// reason) when the amendment does not replace it.
bool ReplaceAddress(benchmark::State& state, quillon::address& a, int32_t owner, const Text& first_line,
                    int64_t& statements) {
  Text entity = u"INDIVIDUAL", display, differentiator, add1 = first_line, add2, add3, town = u"York", county, postcode,
       country, main, validator = u"Add1,Address:|", comments, cs;
  int32_t sys_ref = owner, cref = 0, type = 21, none = 0, replace = 2;
  quillon::Boolean check_only, invoice;
  try {
    int32_t link = quillon::LookupValue(quillon::FromUtf8(kOpenLink), {quillon::Variant(sys_ref)}).ToLong();
    const int64_t before = quillon::db::ThreadStatementCount();
    const int32_t result = a.AmmendLocation(entity, sys_ref, link, display, differentiator, add1, add2, add3, town,
                                            county, postcode, country, cref, main, type, validator, check_only, invoice,
                                            none, none, none, replace, comments, cs);
    statements += quillon::db::ThreadStatementCount() - before;
    if (result == link) return true;
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "the replacement failed", e);
    return false;
  }
  state.SkipWithError(quillon::ToUtf8(u"not replaced: " + a.LastError).c_str());
  return false;
}

// The statements an amendment sent, per call.
void CountStatements(benchmark::State& state, int64_t statements) {
  state.counters["db_visits"] = static_cast<double>(statements) / static_cast<double>(state.iterations());
}

// Counts the calls of every run, so that each posts an address not stored before.
int32_t replacements = 0;

void BM_AmmendLocationReplace(benchmark::State& state) {
  quillon::Session().ConnectionString = Database().connection_string();
  quillon::address a;
  int32_t& n = replacements;
  int64_t statements = 0;
  for (auto _ : state) {
    const int32_t owner = n % kOwners + 1;
    if (!ReplaceAddress(state, a, owner, u"Flat " + quillon::DecimalText(n++), statements)) break;
  }
  CountStatements(state, statements);
}
BENCHMARK(BM_AmmendLocationReplace);

// The same on PostgreSQL (postgres_bench.h), in a database of its own.
void BM_PG_AmmendLocationReplace(benchmark::State& state) {
  const auto connection_string = quillon::bench::PostgresDatabase(state, "records", kRecordsData);
  if (!connection_string) return;
  quillon::Session().ConnectionString = *connection_string;
  quillon::address a;
  static int32_t n = 0;  // every run of the case posts addresses not stored before
  int64_t statements = 0;
  for (auto _ : state) {
    const int32_t owner = n % kOwners + 1;
    if (!ReplaceAddress(state, a, owner, u"Flat " + quillon::DecimalText(n++), statements)) break;
  }
  CountStatements(state, statements);
}
BENCHMARK(BM_PG_AmmendLocationReplace)->Apply(quillon::bench::FixedIterations);

// A replacement for an owner whose address history already holds `history` closed
// links (state.range(0)): what the main-location rule costs as the history grows.
void BM_AmmendLocationReplaceWithHistory(benchmark::State& state) {
  const int history = static_cast<int>(state.range(0));
  constexpr int32_t kHistoryOwners = 50;
  const int32_t first_owner = kOwners + 1 + (history == 0 ? 0 : kHistoryOwners);
  {
    sqlite3* db = nullptr;
    sqlite3_open(Database().path.c_str(), &db);
    quillon::db::sqlite::RegisterDialectFunctions(db);
    const std::string sql =
        "BEGIN; WITH RECURSIVE o(i) AS (SELECT " + std::to_string(first_owner) +
        " UNION ALL SELECT i + 1 FROM o WHERE i < " + std::to_string(first_owner + kHistoryOwners - 1) +
        "), h(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM h WHERE j < " + std::to_string(history) +
        ") INSERT INTO individual_loc (individual_ref, location_ref, type, differentiator, "
        "valid_to, edit_link) SELECT i, 1, 21, '', '2001-01-01 00:00:00', 1 FROM o, h WHERE " +
        std::to_string(history) + " > 0; WITH RECURSIVE o(i) AS (SELECT " + std::to_string(first_owner) +
        " UNION ALL SELECT i + 1 FROM o WHERE i < " + std::to_string(first_owner + kHistoryOwners - 1) +
        ") INSERT INTO individual_loc (individual_ref, location_ref, type, differentiator, main_location, edit_link) "
        "SELECT i, 1, 21, '', 'Y', 1 FROM o; COMMIT;";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) state.SkipWithError(error);
    sqlite3_free(error);
    sqlite3_close(db);
  }
  quillon::Session().ConnectionString = Database().connection_string();
  quillon::address a;
  int32_t n = 0;
  int64_t statements = 0;
  for (auto _ : state) {
    const int32_t owner = first_owner + n % kHistoryOwners;
    if (!ReplaceAddress(state, a, owner, u"History " + quillon::DecimalText(n++), statements)) break;
  }
  CountStatements(state, statements);
}
BENCHMARK(BM_AmmendLocationReplaceWithHistory)->Arg(0)->Arg(1000);

void BM_RawReplace(benchmark::State& state) {
  Raw raw;
  int32_t& n = replacements;
  sqlite3_stmt* open_link = raw.Prepare(kOpenLink);
  sqlite3_stmt* setting = raw.Prepare("SELECT setting FROM web_config WHERE global_config = ?");
  sqlite3_stmt* mains =
      raw.Prepare("SELECT count(*) FROM individual_loc WHERE individual_ref = ? AND main_location = 'Y'");
  sqlite3_stmt* stored = raw.Prepare(
      "SELECT l.location_ref, k.differentiator, l.display_name, k.main_location, k.type, l.address1, l.address2, "
      "l.address3, l.town, l.county, l.postcode, l.country, l.country_ref, k.comments, k.individual_ref, CASE WHEN "
      "k.valid_to <= getdate() THEN 1 ELSE 0 END FROM individual_loc k, location l WHERE k.location_ref = "
      "l.location_ref AND k.ind_loc_ref = ?");
  sqlite3_stmt* may_not_edit =
      raw.Prepare("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = ? AND edit_link = 0");
  sqlite3_stmt* close_link = raw.Prepare("UPDATE individual_loc SET valid_to = getdate() WHERE ind_loc_ref = ?");
  sqlite3_stmt* location = raw.Prepare(
      "INSERT INTO location (display_name, address1, address2, address3, town, county, postcode, country, "
      "country_ref, region1, region2) VALUES (?, ?, NULL, NULL, 'York', NULL, NULL, NULL, NULL, NULL, NULL)");
  sqlite3_stmt* link_insert = raw.Prepare(
      "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, main_location, "
      "edit_link, comments) VALUES (?, '', 21, ?, getdate(), NULL, 1, NULL)");
  sqlite3_stmt* members =
      raw.Prepare("SELECT count(*) FROM member WHERE individual_ref = ? AND invoice_location IS NULL");
  if (location == nullptr || stored == nullptr) state.SkipWithError("prepare");
  for (auto _ : state) {
    bool ok = true;
    const int32_t owner = n++ % kOwners + 1;
    const int64_t link = raw.Run(open_link, {owner}, ok);
    for (const char* name : {"globalDisplayAsReadOnly", "globalDisplayAsReadOnly", "globalLocationUpdate_21"}) {
      sqlite3_bind_text(setting, 1, name, -1, SQLITE_STATIC);
      raw.Run(setting, {}, ok);
    }
    ok = raw.Exec("BEGIN IMMEDIATE") && ok;
    raw.Run(mains, {owner}, ok);
    raw.Run(stored, {link}, ok);
    raw.Run(may_not_edit, {link}, ok);
    raw.Run(close_link, {link}, ok);
    const std::string add1 = "Flat " + std::to_string(n), display = add1 + ", York";
    sqlite3_bind_text(location, 1, display.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(location, 2, add1.c_str(), -1, SQLITE_TRANSIENT);
    raw.Run(location, {}, ok);
    const int64_t new_location = sqlite3_last_insert_rowid(raw.db());
    raw.Run(mains, {owner}, ok);
    raw.Run(link_insert, {owner, new_location}, ok);
    raw.Run(members, {owner}, ok);
    ok = raw.Exec("COMMIT") && ok;
    if (!ok) state.SkipWithError(sqlite3_errmsg(raw.db()));
  }
}
BENCHMARK(BM_RawReplace);

}  // namespace
