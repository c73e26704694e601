// TextHash and TextEqual: hashing and comparing texts for the tables keyed by them.
//
// The standard library compares UTF-16 strings one code unit at a time; these compare
// the bytes at once, and both take a Text or a view of one alike (transparent), so a
// table keyed by Text is searched with a view and no key is made for the search.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace quillon {

struct TextHash {
  using is_transparent = void;
  // Four code units at a time, each word folded in by a rotate and a multiply, then
  // mixed once at the end: about twice as fast as the standard library's byte hash on
  // the keys the library looks up (labels, settings, statements).
  //
  // Deliberately not noexcept: for a hash that may throw, the standard library keeps
  // each key's hash in its node, so a search compares stored hashes before texts and
  // never hashes a neighbour's key again to find where its bucket ends.
  size_t operator()(TextView text) const {
    const char16_t* p = text.data();
    size_t n = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(n) * 0xFF51AFD7ED558CCDULL);
    for (; n >= 4; p += 4, n -= 4) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      h = std::rotl(h ^ word, 29) * 0xBF58476D1CE4E5B9ULL;
    }
    if (n != 0) {
      uint64_t word = 0;
      for (size_t i = 0; i < n; ++i) word |= static_cast<uint64_t>(p[i]) << (16 * i);
      h = std::rotl(h ^ word, 29) * 0xBF58476D1CE4E5B9ULL;
    }
    h ^= h >> 31;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 29;
    return static_cast<size_t>(h);
  }
};

struct TextEqual {
  using is_transparent = void;
  bool operator()(TextView a, TextView b) const noexcept {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
  }
};

// Whether two texts hold the same code units.
inline bool SameText(TextView a, TextView b) noexcept { return TextEqual{}(a, b); }

}  // namespace quillon
