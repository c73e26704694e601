// What a "Provider=PostgreSQL;..." connection string asks for: libpq's connection
// keywords, the statement timeout, whether statements are prepared on the server, and
// the pool's policy. The keys are listed in postgres_backend.h.
//
// Thread safety: pure; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/db/pool.h"

namespace quillon::db::postgres {

struct Settings {
  std::vector<std::pair<std::string, std::string>> keywords;  // for PQconnectdbParams, in order
  int command_timeout_ms = 30000;                             // 0: no limit
  int connect_timeout_s = 15;
  bool prepared_statements = true;
  PoolPolicy pool;
};

// Reads the string; an unknown key or a value that is not what its key takes fails
// with Error (error 5, the password kept out of the message).
Settings ReadSettings(const Text& connection_string);

}  // namespace quillon::db::postgres
