// SessionState: the per-thread record every public object shares.
//
// The web server calls the library from several worker threads. Each thread owns one
// record, created empty on the thread's first use and kept for the thread's life: the
// current connection string, the two diagnostics switches, the request's remote
// address, the text set number, the report connection slot and the two dictionaries a
// page hands in. The setters of the public classes write it; values stay in force for
// every later object and call on the same thread until set again. Nothing here locks:
// each thread sees only its own record.
#pragma once

#include <cstdint>
#include <memory>

#include "core/variant.h"

namespace quillon {

namespace db {
class Connection;
}  // namespace db

struct CallState;  // the shared connection of the public call running on the thread (database.h)

struct SessionState {
  Text ConnectionString;
  Boolean DebugMode;
  Boolean ErrorOnlyMode;
  Text RemoteHostIP;
  int32_t TextID = 0;
  // The connection of the report parameters' load or add under way (a lease of its
  // call scope, report_parameter_set.cpp); null between them.
  db::Connection* ReportConnection = nullptr;
  ObjectRef WebConfigDictionary;  // the page's dictionary object, shared, never written
  ObjectRef ShowTextDictionary;

  // The thread-scoped transaction the database helpers join while one is open (see
  // ThreadTransaction in database.h).
  db::Connection* transaction = nullptr;
  Text transaction_connection_string;

  // The call scope the helpers share a connection through while one is open (see
  // CallScope in database.h).
  CallState* call = nullptr;
};

// The calling thread's record.
SessionState& Session();

}  // namespace quillon
