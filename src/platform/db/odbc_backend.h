// The ODBC backend, for every connection string that does not name the embedded
// database ("Driver=...;", "DSN=...;"): SQL Server through FreeTDS or Microsoft's
// driver, by way of unixODBC.
#pragma once

#include <memory>

#include "platform/db/client.h"

namespace quillon::db::odbc {

std::unique_ptr<Connection> Open(const Text& connection_string);

}  // namespace quillon::db::odbc
