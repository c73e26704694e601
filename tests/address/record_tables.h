// Every table of a test database, row by row: what a write that must change all or
// nothing is compared by before and after.
#pragma once

#include <string>
#include <vector>

#include "support/test_database.h"

namespace quillon::testing {

inline std::vector<std::vector<std::string>> AllTables(const TestDatabase& db) {
  std::vector<std::vector<std::string>> all;
  for (const std::string& table : db.Tables()) {
    all.push_back({"table " + table});
    for (auto& row : db.RowsInOrder(table)) all.push_back(std::move(row));
  }
  return all;
}

}  // namespace quillon::testing
