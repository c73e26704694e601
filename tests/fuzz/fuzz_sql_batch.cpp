// The SQL Server batch translations: any text splits and translates without failing,
// into as many statements for PostgreSQL as for the embedded database; translating one
// of the embedded database's statements again changes nothing; and a statement SQLite
// accepts stays acceptable once the values of its datetime columns are wrapped for the
// date reading.
#include <sqlite3.h>

#include "fuzz_support.h"
#include "platform/db/postgres_dialect.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/sqlite_dialect.h"

using namespace quillon;
using db::sqlite::DialectStatement;
using db::sqlite::TranslateBatch;

namespace {

sqlite3* Schema() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    db::sqlite::RegisterDialectFunctions(d);
    sqlite3_exec(d,
                 "CREATE TABLE t (a int, d datetime, \"e f\" datetime, g varchar(10));"
                 "CREATE TABLE u (d datetime, n int);",
                 nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

bool Prepares(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v2(Schema(), sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  sqlite3_finalize(s);
  return rc == SQLITE_OK;
}

bool IsDate(const std::string& /*table*/, const std::string& column) {
  const std::string c = AsciiLower(column);
  return c == "d" || c == "e f";
}

std::string Joined(const std::vector<DialectStatement>& statements) {
  std::string out;
  for (const auto& s : statements) out += s.sql + ";\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string batch(reinterpret_cast<const char*>(data), size);
  const std::vector<DialectStatement> plain = TranslateBatch(batch);
  const std::vector<DialectStatement> dated = TranslateBatch(batch, IsDate);
  QUILLON_FUZZ_CHECK(plain.size() == dated.size(), batch);
  const auto server = db::postgres::TranslateBatch(batch, [](const std::string&) { return std::string("\"id\""); });
  QUILLON_FUZZ_CHECK(server.size() == plain.size(), batch);

  for (size_t i = 0; i < plain.size(); ++i) {
    const std::vector<DialectStatement> again = TranslateBatch(plain[i].sql);
    QUILLON_FUZZ_CHECK(again.size() == 1 && again[0].sql == plain[i].sql,
                       batch + "\n -> " + plain[i].sql + "\n -> " + Joined(again));
    QUILLON_FUZZ_CHECK(!plain[i].sql.empty(), batch);
    QUILLON_FUZZ_CHECK(plain[i].is_insert == dated[i].is_insert, batch);
    if (plain[i].sql.find('\0') == std::string::npos && Prepares(plain[i].sql)) {
      QUILLON_FUZZ_CHECK(Prepares(dated[i].sql), plain[i].sql + "\n -> " + dated[i].sql);
    }
  }
  return 0;
}
