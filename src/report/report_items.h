// The report classes' keyed lists: a KeyedCollection of objects reached by a page's
// index, and an enumerator over them.
//
// An index that is a number (or a Boolean or a date, as the runtime reads them)
// selects by 1-based position, error 9 outside 1..count; a text selects by key,
// error 5 when no item has it; any other index (empty, Null, an object) is error 5.
//
// Internal to the reports subsystem. Thread safety: as the collection's owner.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/variant.h"
#include "platform/collection.h"

namespace quillon {

// NewEnum of Report and ReportParameterSet: walks the items as they stood when it
// was made. Next gives the next item, and the empty value past the last one.
class ReportEnumerator : public Object {
 public:
  explicit ReportEnumerator(std::vector<ObjectRef> items = {}) : items_(std::move(items)) {}
  Variant Next();
  void Reset() { next_ = 0; }

 private:
  std::vector<ObjectRef> items_;
  size_t next_ = 0;
};

namespace report {

// The position (1-based) an index names, or nothing when it names a key.
std::optional<size_t> PositionOf(const Variant& index);

// The key of the item the index names, or nothing when no item answers to it.
template <typename V>
std::optional<Text> FindKey(const KeyedCollection<V>& items, const Variant& index) {
  if (index.IsText()) {
    if (!items.Exists(index.text())) return std::nullopt;
    return index.text();
  }
  std::optional<size_t> position = PositionOf(index);
  if (!position || *position < 1 || *position > items.Count()) return std::nullopt;
  return items.At(*position).first;
}

template <typename V>
const V& ItemAt(const KeyedCollection<V>& items, const Variant& index) {
  if (index.IsText()) return items.Item(index.text());
  std::optional<size_t> position = PositionOf(index);
  if (!position) throw Error::InvalidProcedureCall();
  return items.At(*position).second;
}

template <typename V>
void RemoveAt(KeyedCollection<V>& items, const Variant& index) {
  if (index.IsText()) {
    items.Remove(index.text());
    return;
  }
  std::optional<size_t> position = PositionOf(index);
  if (!position) throw Error::InvalidProcedureCall();
  Text key = items.At(*position).first;
  items.Remove(key);
}

template <typename V>
std::shared_ptr<ReportEnumerator> EnumerateItems(const KeyedCollection<V>& items) {
  std::vector<ObjectRef> all;
  all.reserve(items.Count());
  for (const auto& entry : items) all.push_back(entry.second);
  return std::make_shared<ReportEnumerator>(std::move(all));
}

}  // namespace report
}  // namespace quillon
