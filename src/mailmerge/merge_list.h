// MergeList: one of a MailMerge's two lists (merge field key -> description, or
// merge field key -> statement), kept in insertion order.
//
// Keys are variants compared exactly, as the platform's keyed dictionary compares
// them: texts code unit by code unit, so [Surname] and [SURNAME] are two entries,
// and a number never equals a text, so the key 5 and the key "5" are two entries.
// Numbers of any width compare by value (5 as a 16-bit integer, a 32-bit integer or a
// double is one key); Booleans, dates, empty, Null and objects (by identity) each
// compare only with their own kind. Adding a key that is already present fails with
// error 457 and leaves the list as it was.
//
// Not synchronised: a list belongs to one MailMerge, used by one thread at a time.
#pragma once

#include <cstddef>

#include "core/variant.h"
#include "platform/collection.h"

namespace quillon {

class MergeList {
 public:
  struct Entry {
    Variant key;
    Variant item;
  };
  using Entries = KeyedCollection<Entry>;

  void Add(const Variant& key, const Variant& item);
  bool Exists(const Variant& key) const;
  void Clear() { entries_.Clear(); }
  size_t Count() const { return entries_.Count(); }

  // The entries in insertion order, as (key identity, entry) pairs.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The text that stands for a key's kind and value: equal for equal keys only.
  static Text Identity(const Variant& key);

 private:
  Entries entries_{KeyCompare::Exact};
};

}  // namespace quillon
