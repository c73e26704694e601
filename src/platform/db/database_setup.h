// Creating a database from the files kept with the library, one file per subsystem in
// each folder, read in name order: <database>/schema/ (every table and index),
// <database>/procedures/ (stored procedures: data on the embedded database, functions
// on PostgreSQL) and sample/ (the demo site's data, written so that every database
// takes it as it stands), <database> being sqlite or postgresql. A subsystem adds its
// own files; nothing else changes.
//
// The folders are found in QUILLON_DATA_DIR when set, else, for a library of the build
// tree, in the source tree it was built from (db/), else in the installed
// share/quillon/db folder found from the library's own folder (wherever the install was
// put), else in the configured install's.
#pragma once

#include <string>

#include "core/text.h"

namespace quillon::db {

// The folder holding sqlite/, postgresql/ and sample/.
std::string DataDirectory();

// Creates the file (or completes an existing one) with the schema and procedures, and
// the sample data when `with_sample` is set. Fails with Error.
void CreateEmbeddedDatabase(const std::string& path, bool with_sample);

// Creates the PostgreSQL database a "Provider=PostgreSQL;..." string names (see
// postgres_backend.h: made when missing, made again when `replace` is set) with the
// schema and procedures, and the sample data when `with_sample` is set. Fails with Error.
void CreatePostgresDatabase(const Text& connection_string, bool with_sample, bool replace);

}  // namespace quillon::db
