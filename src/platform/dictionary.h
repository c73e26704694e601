// Dictionary: the keyed dictionary component pages fill and hand to the library
// (programmatic identifier CaprockDCT.Dictionary).
//
// The library reads three operations only: Count, Exists and Item. Pages also have
// Add, Remove, RemoveAll and a writable Item. Keys compare exactly (code unit by code
// unit) unless CompareMode is set to 1 (letter case ignored) while the dictionary is
// still empty, as the scripting runtime's dictionary allows. Item of a missing key
// gives the empty value and adds nothing.
//
// Thread safety: a page may share one dictionary between worker threads; every
// operation takes the dictionary's own reader/writer lock.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "core/variant.h"
#include "platform/collection.h"

namespace quillon {

class Dictionary final : public Object {
 public:
  Dictionary() = default;

  int32_t Count() const;
  Boolean Exists(const Text& key) const;
  Variant Item(const Text& key) const;
  // Hands the item under the key to `read` while the dictionary is locked for reading,
  // without copying it: false (and `read` not called) when the key is absent.
  template <typename Reader>
  bool Read(TextView key, Reader&& read) const {
    std::shared_lock lock(mutex_);
    const Variant* v = items_.Find(key);
    if (v == nullptr) return false;
    read(*v);
    return true;
  }
  void SetItem(const Text& key, const Variant& value);
  void Add(const Text& key, const Variant& value);
  void Remove(const Text& key);
  void RemoveAll();
  int32_t CompareMode() const;
  // 0 exact, 1 ignoring letter case; only while empty (error 5 otherwise).
  void SetCompareMode(int32_t mode);

 private:
  mutable std::shared_mutex mutex_;
  KeyedCollection<Variant> items_;
};

}  // namespace quillon
