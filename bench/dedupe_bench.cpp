// A duplicate search with three columns (surname, forenames, postcode) on a database of
// 100,000 members, beside the same four statements (three data-type lookups in the
// information schema, then the search) through raw prepared sqlite3 statements: the
// cost of the object's registry, statement building, per-statement open and close and
// variants over the work the database must do anyway.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bulk_database.h"
#include "dedupe/dedupe.h"
#include "general/database.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"

namespace {

constexpr int kMembers = 100000;
// Member 12345 is the only one with these three values.
const char kSurname[] = "Surname345";
const char kForenames[] = "Forename26";
const char kPostcode[] = "PC12345";
const char kMemberRef[] = "12345";

using quillon::bench::CheckSqlite;

// People with 2,000 surnames and 97 forenames (so a surname and forenames pair is
// nearly unique), each with an address of its own postcode and an e-mail address.
// Built once per run, in one transaction.
struct BigDatabase {
  std::string path;
  quillon::Text connection_string;
  BigDatabase() {
    path = "/tmp/quillon-dedupe-bench-" + std::to_string(getpid()) + ".db";
    Remove();
    const std::string n = std::to_string(kMembers);
    quillon::bench::MakeBulkDatabase(
        path,
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (4, 'EMLT');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code) VALUES (41, 4, 'EML'), (43, 4, 'WWW');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            n +
            ") INSERT INTO individual (individual_ref, title, forenames, surname, label_name) "
            "SELECT i, 'Mx', 'Forename' || (i % 97), 'Surname' || (i % 2000), 'Mx Surname' || (i % 2000) FROM n;"
            "INSERT INTO member (member_ref, individual_ref, account_name) "
            "SELECT individual_ref, individual_ref, label_name FROM individual;"
            "INSERT INTO location (location_ref, postcode) SELECT individual_ref, 'PC' || individual_ref FROM "
            "individual;"
            "INSERT INTO individual_loc (individual_ref, type, location_ref, main_location) "
            "SELECT individual_ref, 21, individual_ref, 'Y' FROM individual;"
            "INSERT INTO email (individual_ref, type, email_address) "
            "SELECT individual_ref, 41, 'person' || individual_ref || '@example.net' FROM individual;");
    connection_string = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(path);
  }
  ~BigDatabase() {
    quillon::db::ClearPools();
    Remove();
  }
  void Remove() const {
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
};

BigDatabase& Database() {
  static BigDatabase db;
  return db;
}

void BM_DedupeSearch(benchmark::State& state) {
  quillon::dedupe search;
  search.DNSConnectionString = Database().connection_string;
  for (auto [key, value] : {std::pair{u"individual.surname", kSurname}, std::pair{u"individual.forenames", kForenames},
                            std::pair{u"location.postcode", kPostcode}}) {
    quillon::Text k = key, v = quillon::FromUtf8(value);
    search.addColumns(k, v);
  }
  const quillon::Text expected = quillon::FromUtf8(kMemberRef);
  for (auto _ : state) {
    quillon::CallScope call;  // as the host runs every member it invokes
    quillon::Text found = search.search();
    if (found != expected) {
      state.SkipWithError("the search did not find the one member");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DedupeSearch);

// The same statements, prepared once on a raw handle with the same information schema.
void BM_DedupeSearchRawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  CheckSqlite(db, sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
  quillon::db::sqlite::RegisterDialectFunctions(db);  // the text columns' collation
  CheckSqlite(
      db,
      sqlite3_exec(db,
                   "ATTACH DATABASE ':memory:' AS information_schema;"
                   "CREATE TABLE information_schema.columns (table_catalog varchar(128), table_schema "
                   "varchar(128), table_name varchar(128) COLLATE NOCASE, column_name varchar(128) COLLATE NOCASE, "
                   "ordinal_position int, column_default varchar(4000), is_nullable varchar(3), data_type "
                   "varchar(128), character_maximum_length int, numeric_precision int, numeric_scale int);"
                   "INSERT INTO information_schema.columns (table_catalog, table_schema, table_name, column_name, "
                   "ordinal_position, column_default, is_nullable, data_type) "
                   "SELECT 'main', 'dbo', m.name, p.name, p.cid + 1, p.dflt_value, "
                   "CASE WHEN p.\"notnull\" THEN 'NO' ELSE 'YES' END, "
                   "replace(lower(rtrim(CASE WHEN instr(p.type, '(') > 0 THEN substr(p.type, 1, instr(p.type, "
                   "'(') - 1) ELSE p.type END)), 'integer', 'int') "
                   "FROM main.sqlite_master AS m, pragma_table_info(m.name) AS p "
                   "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                   "ORDER BY m.name, p.cid;",
                   nullptr, nullptr, nullptr),
      "information schema");
  sqlite3_stmt* lookup = nullptr;
  CheckSqlite(db,
              sqlite3_prepare_v2(
                  db, "SELECT data_type FROM information_schema.columns WHERE table_name = ? AND column_name = ?", -1,
                  &lookup, nullptr),
              "prepare lookup");
  sqlite3_stmt* find = nullptr;
  CheckSqlite(
      db,
      sqlite3_prepare_v2(db,
                         "SELECT member.member_ref, member.individual_ref FROM member INNER JOIN individual AS a0 ON "
                         "a0.individual_ref = member.individual_ref INNER JOIN individual_loc AS a3 ON "
                         "a3.individual_ref = member.individual_ref INNER JOIN location AS a4 ON a4.location_ref = "
                         "a3.location_ref WHERE a0.[surname] = ? AND a0.[forenames] = ? AND a4.[postcode] = ?",
                         -1, &find, nullptr),
      "prepare search");
  const struct {
    const char* table;
    const char* column;
    const char* type;
  } columns[] = {{"individual", "surname", "varchar"},
                 {"individual", "forenames", "varchar"},
                 {"location", "postcode", "varchar"}};
  const int expected = std::atoi(kMemberRef);
  for (auto _ : state) {
    bool ok = true;
    for (const auto& c : columns) {
      sqlite3_bind_text(lookup, 1, c.table, -1, SQLITE_STATIC);
      sqlite3_bind_text(lookup, 2, c.column, -1, SQLITE_STATIC);
      ok = ok && sqlite3_step(lookup) == SQLITE_ROW &&
           std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(lookup, 0)), c.type) == 0;
      sqlite3_reset(lookup);
    }
    sqlite3_bind_text(find, 1, kSurname, -1, SQLITE_STATIC);
    sqlite3_bind_text(find, 2, kForenames, -1, SQLITE_STATIC);
    sqlite3_bind_text(find, 3, kPostcode, -1, SQLITE_STATIC);
    // One row, then the end: the same two steps the search takes to tell one from several.
    ok = ok && sqlite3_step(find) == SQLITE_ROW && sqlite3_column_int(find, 0) == expected &&
         sqlite3_step(find) == SQLITE_DONE;
    sqlite3_reset(find);
    if (!ok) {
      state.SkipWithError("a raw step failed");
      break;
    }
  }
  sqlite3_finalize(find);
  sqlite3_finalize(lookup);
  sqlite3_close(db);
}
BENCHMARK(BM_DedupeSearchRawSqlite);

}  // namespace
