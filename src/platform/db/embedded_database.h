// Creating the embedded database from the files kept with the library, one file per
// subsystem in each folder, read in name order: sqlite/schema/ (every table and index),
// sqlite/procedures/ (stored procedures, kept as data) and sample/ (the demo site's
// data, written so that every database takes it as it stands). A subsystem adds its own
// files; nothing else changes.
//
// The folders are found in QUILLON_DATA_DIR when set, else in the source tree the
// library was built from (db/), else in the installed share/quillon/db folder.
#pragma once

#include <string>

namespace quillon::db {

// The folder holding sqlite/, postgresql/ and sample/.
std::string DataDirectory();

// Creates the file (or completes an existing one) with the schema and procedures, and
// the sample data when `with_sample` is set. Fails with Error.
void CreateEmbeddedDatabase(const std::string& path, bool with_sample);

}  // namespace quillon::db
