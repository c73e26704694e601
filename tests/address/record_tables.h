// Every table of a test database, row by row: what a write that must change all or
// nothing is compared by before and after.
#pragma once

#include <string>
#include <vector>

#include "support/test_database.h"

namespace quillon::testing {

inline std::vector<std::vector<std::string>> AllTables(const TestDatabase& db) {
  std::vector<std::vector<std::string>> all;
  for (const auto& table : db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    all.push_back({"table " + table[0]});
    for (auto& row : db.Rows("SELECT * FROM \"" + table[0] + "\" ORDER BY rowid")) all.push_back(std::move(row));
  }
  return all;
}

}  // namespace quillon::testing
