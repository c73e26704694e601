/*
 * Creates the embedded SQLite database from three SQL files, schema.sql, procedures.sql and, on
 * request, sample.sql, read whole from one data folder and handed to the SQLite backend in a
 * single call.
 */
#include "platform/db/embedded_database.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "core/error.h"
#include "platform/db/sqlite_backend.h"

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

}  // namespace

std::string EmbeddedDataDirectory() {
  const char* env = std::getenv("QUILLON_DATA_DIR");
  // An empty variable counts as unset, and a set one is returned without checking that the folder
  // exists, so a wrong path shows up in ReadFile.
  if (env != nullptr && *env != '\0') return env;
  if (IsDirectory(QUILLON_DATA_SOURCE_DIR)) return QUILLON_DATA_SOURCE_DIR;
  return QUILLON_DATA_INSTALL_DIR;
}

void CreateEmbeddedDatabase(const std::string& path, bool with_sample) {
  const std::string dir = EmbeddedDataDirectory();
  sqlite::CreateDatabase(path, ReadFile(dir + "/schema.sql"), ReadFile(dir + "/procedures.sql"),
                         with_sample ? ReadFile(dir + "/sample.sql") : std::string());
}

}  // namespace quillon::db
