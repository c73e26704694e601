/*
 * Builds the SQL scripts for a new database by joining the .sql files of the schema, procedures
 * and optional sample folders, then passes them to the SQLite or PostgreSQL backend. Both entry
 * points first ask DataDirectory for the root folder, and the scripts are read before the backend
 * is called, so a missing folder throws before any database is touched.
 */
#include "platform/db/database_setup.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/error.h"
#include "platform/db/postgres_backend.h"
#include "platform/db/sqlite_backend.h"
#include "platform/system.h"

namespace quillon::db {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(errors::kFileNotFound, u"File not found: " + FromUtf8(path));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every .sql file of the folder, in name order, one after the other.
std::string ReadFolder(const std::string& folder) {
  if (!IsDirectory(folder)) throw Error(errors::kFileNotFound, u"Folder not found: " + FromUtf8(folder));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path().string());
  }
  // Directory iteration has no set order, so the sort is what makes the name order hold; it
  // compares characters, so 10_b.sql comes before 2_a.sql.
  std::sort(files.begin(), files.end());
  std::string sql;
  for (const std::string& file : files) {
    sql += ReadFile(file);
    // Keeps a file that ends without a newline, for example in a -- comment, from running into the
    // first line of the next.
    sql += "\n";
  }
  return sql;
}

}  // namespace

std::string DataDirectory() {
  const char* env = std::getenv("QUILLON_DATA_DIR");
  // An empty variable counts as unset; a set one wins without a check that the folder exists.
  if (env != nullptr && *env != '\0') return env;
  if (system::RunsFromBuildTree() && IsDirectory(QUILLON_DATA_SOURCE_DIR)) return QUILLON_DATA_SOURCE_DIR;
  std::string beside = system::BesideCode(QUILLON_DATA_FROM_LIBDIR);
  if (!beside.empty() && IsDirectory(beside)) return beside;
  return QUILLON_DATA_INSTALL_DIR;
}

void CreateEmbeddedDatabase(const std::string& path, bool with_sample) {
  const std::string dir = DataDirectory();
  sqlite::CreateDatabase(path, ReadFolder(dir + "/sqlite/schema"), ReadFolder(dir + "/sqlite/procedures"),
                         with_sample ? ReadFolder(dir + "/sample") : std::string());
}

void CreatePostgresDatabase(const Text& connection_string, bool with_sample, bool replace) {
  const std::string dir = DataDirectory();
  postgres::CreateDatabase(connection_string, replace, ReadFolder(dir + "/postgresql/schema"),
                           ReadFolder(dir + "/postgresql/procedures"),
                           with_sample ? ReadFolder(dir + "/sample") : std::string());
}

}  // namespace quillon::db
