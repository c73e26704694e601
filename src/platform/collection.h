// KeyedCollection: an insertion-ordered keyed collection with 1-based positions.
//
// Stands in for the platform's keyed dictionary. The key comparison is chosen per
// use: Exact (code unit by code unit) or IgnoreCase. Adding a key that is already
// present fails with error 457 and leaves the collection unchanged; a position
// outside 1..Count fails with error 9.
//
// Not synchronised: an instance belongs to one object, used by one thread at a time.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "core/text_hash.h"

namespace quillon {

enum class KeyCompare { Exact, IgnoreCase };

template <typename V>
class KeyedCollection {
 public:
  using Entry = std::pair<Text, V>;

  explicit KeyedCollection(KeyCompare compare = KeyCompare::Exact) : compare_(compare) {}

  KeyCompare compare() const { return compare_; }
  size_t Count() const { return entries_.size(); }
  bool Exists(const Text& key) const { return Find(key) != nullptr; }

  void Add(const Text& key, V value) {
    Text k = Normal(key);
    if (index_.count(k) != 0) throw Error::KeyAlreadyExists();
    index_.emplace(std::move(k), entries_.size());
    entries_.emplace_back(key, std::move(value));
  }

  // Adds the key or replaces its value in place (its position stays).
  void Set(const Text& key, V value) {
    if (V* existing = Find(key)) {
      *existing = std::move(value);
    } else {
      Add(key, std::move(value));
    }
  }

  const V* Find(TextView key) const {
    auto it = compare_ == KeyCompare::Exact ? index_.find(key) : index_.find(LowerCase(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* Find(TextView key) {
    auto it = compare_ == KeyCompare::Exact ? index_.find(key) : index_.find(LowerCase(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // The value under `key`; error 5 when the key is absent.
  const V& Item(const Text& key) const {
    const V* v = Find(key);
    if (v == nullptr) throw Error::InvalidProcedureCall();
    return *v;
  }

  // 1-based position in insertion order; error 9 outside 1..Count.
  const Entry& At(size_t position) const {
    if (position < 1 || position > entries_.size()) throw Error::SubscriptOutOfRange();
    return entries_[position - 1];
  }

  void Remove(const Text& key) {
    auto it = index_.find(Normal(key));
    if (it == index_.end()) throw Error::InvalidProcedureCall();
    const size_t position = it->second;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    index_.erase(it);
    // The entries after it move up one place; the keys stay hashed where they are.
    for (auto& entry : index_) {
      if (entry.second > position) --entry.second;
    }
  }

  void Clear() {
    entries_.clear();
    index_.clear();
  }

  typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  Text Normal(const Text& key) const { return compare_ == KeyCompare::IgnoreCase ? LowerCase(key) : key; }

  KeyCompare compare_;
  std::vector<Entry> entries_;
  std::unordered_map<Text, size_t, TextHash, TextEqual> index_;
};

}  // namespace quillon
