// An embedded database filled in bulk for a benchmark: made with the library's schema,
// then the rows of a script go in before the indexes of their tables (sorting once is
// quicker than growing every index row by row), in one transaction and without a
// write-ahead log. Failures end the run: a benchmark on half a database measures nothing.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"

namespace quillon::bench {

inline void CheckSqlite(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

// Makes the database at `path` and runs `rows` (statements that fill the contact
// tables) with those tables' indexes dropped, made again after the rows.
inline void MakeBulkDatabase(const std::string& path, const std::string& rows) {
  db::CreateEmbeddedDatabase(path, false);
  sqlite3* db = nullptr;
  CheckSqlite(db, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
  db::sqlite::RegisterDialectFunctions(db);
  std::vector<std::string> indexes;
  CheckSqlite(db,
              sqlite3_exec(
                  db,
                  "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name IN "
                  "('individual', 'member', 'location', 'individual_loc', 'email')",
                  [](void* out, int, char** values, char**) {
                    static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                    static_cast<std::vector<std::string>*>(out)->push_back(values[1]);
                    return 0;
                  },
                  &indexes, nullptr),
              "indexes");
  std::string drop, create;
  for (size_t i = 0; i < indexes.size(); i += 2) {
    drop += "DROP INDEX \"" + indexes[i] + "\";";
    create += indexes[i + 1] + ";";
  }
  const std::string fill = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; BEGIN;" +
                           drop + rows + create + "COMMIT; PRAGMA journal_mode=WAL;";
  CheckSqlite(db, sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), "fill");
  sqlite3_close(db);
}

}  // namespace quillon::bench
