/*
 * Guards a KeyedCollection with a reader/writer lock: the const methods take it shared and may run
 * side by side, the changing ones take it exclusively. No method calls another while it holds the
 * lock, which cannot be taken twice by one thread.
 */
#include "platform/dictionary.h"

#include <mutex>

namespace quillon {

int32_t Dictionary::Count() const {
  std::shared_lock lock(mutex_);
  return static_cast<int32_t>(items_.Count());
}

Boolean Dictionary::Exists(const Text& key) const {
  std::shared_lock lock(mutex_);
  return Boolean::Of(items_.Exists(key));
}

Variant Dictionary::Item(const Text& key) const {
  std::shared_lock lock(mutex_);
  const Variant* v = items_.Find(key);
  // Copied while the lock is held, since the pointer leads into the collection and another thread
  // may change that afterwards.
  return v == nullptr ? Variant() : *v;
}

void Dictionary::SetItem(const Text& key, const Variant& value) {
  std::unique_lock lock(mutex_);
  items_.Set(key, value);
}

void Dictionary::Add(const Text& key, const Variant& value) {
  std::unique_lock lock(mutex_);
  items_.Add(key, value);
}

void Dictionary::Remove(const Text& key) {
  std::unique_lock lock(mutex_);
  items_.Remove(key);
}

void Dictionary::RemoveAll() {
  std::unique_lock lock(mutex_);
  items_.Clear();
}

int32_t Dictionary::CompareMode() const {
  std::shared_lock lock(mutex_);
  return items_.compare() == KeyCompare::IgnoreCase ? 1 : 0;
}

void Dictionary::SetCompareMode(int32_t mode) {
  std::unique_lock lock(mutex_);
  // Keys such as "A" and "a" are distinct in one mode and equal in the other, so the mode can
  // change only while there are none.
  if (items_.Count() != 0 || (mode != 0 && mode != 1)) throw Error::InvalidProcedureCall();
  items_ = KeyedCollection<Variant>(mode == 1 ? KeyCompare::IgnoreCase : KeyCompare::Exact);
}

}  // namespace quillon
