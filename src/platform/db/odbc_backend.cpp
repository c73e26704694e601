#include "platform/db/odbc_backend.h"

namespace quillon::db::odbc {

std::unique_ptr<Connection> Open(const Text& connection_string) {
  throw Error(3706, u"No database backend serves this connection string: " + connection_string, u"quillon.db");
}

}  // namespace quillon::db::odbc
