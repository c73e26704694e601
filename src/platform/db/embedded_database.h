// Creating the embedded database from the files kept with the library: schema.sql
// (every table and index), procedures.sql (the report procedures, kept as data) and
// sample.sql (the demo site's data).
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
