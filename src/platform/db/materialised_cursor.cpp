/*
 * Walks rows held in memory with a single position that Next moves and Value checks.
 */
#include "platform/db/materialised_cursor.h"

namespace quillon::db {

MaterialisedCursor::MaterialisedCursor(std::vector<Text> names, std::vector<std::vector<Variant>> rows)
    : names_(std::move(names)), rows_(std::move(rows)) {}

bool MaterialisedCursor::Next() {
  // The position stops at size + 1, so further calls stay false: with 2 rows it goes 0, 1, 2, 3
  // and then remains 3.
  if (position_ <= rows_.size()) ++position_;
  return position_ <= rows_.size();
}

int MaterialisedCursor::ColumnCount() const { return static_cast<int>(names_.size()); }

const Text& MaterialisedCursor::ColumnName(int index) const {
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return names_[static_cast<size_t>(index)];
}

Variant MaterialisedCursor::Value(int index) const {
  // Fails before the first Next as well as past the last row.
  if (position_ == 0 || position_ > rows_.size()) throw Error::NoCurrentRecord();
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return rows_[position_ - 1][static_cast<size_t>(index)];
}

}  // namespace quillon::db
