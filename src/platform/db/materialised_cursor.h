// A cursor over rows already read into memory: how a backend hands back a result set
// it had to read whole (an earlier result of a batch, a driver's result). Both
// backends use it.
//
// Thread safety: as client.h (one thread at a time).
#pragma once

#include <memory>
#include <vector>

#include "platform/db/client.h"

namespace quillon::db {

class MaterialisedCursor : public Cursor {
 public:
  MaterialisedCursor(std::vector<Text> names, std::vector<std::vector<Variant>> rows);
  bool Next() override;
  int ColumnCount() const override;
  const Text& ColumnName(int index) const override;
  Variant Value(int index) const override;

 private:
  std::vector<Text> names_;
  std::vector<std::vector<Variant>> rows_;
  size_t position_ = 0;  // 1-based: 0 before the first row, size + 1 past the last
};

}  // namespace quillon::db
