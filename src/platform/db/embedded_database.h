// Creating the embedded database from the files kept with the library, one file per
// subsystem in each of three folders, read in name order: schema/ (every table and
// index), procedures/ (stored procedures, kept as data) and sample/ (the demo site's
// data). A subsystem adds its own files; nothing else changes.
//
// The files are found in QUILLON_DATA_DIR when set, else in the source tree the
// library was built from, else in the installed share/quillon/sqlite folder.
#pragma once

#include <string>

namespace quillon::db {

std::string EmbeddedDataDirectory();

// Creates the file (or completes an existing one) with the schema and procedures, and
// the sample data when `with_sample` is set. Fails with Error.
void CreateEmbeddedDatabase(const std::string& path, bool with_sample);

}  // namespace quillon::db
