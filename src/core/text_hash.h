// TextHash and TextEqual: hashing and comparing texts for the tables keyed by them.
//
// The standard library compares UTF-16 strings one code unit at a time; these compare
// the bytes at once, and both take a Text or a view of one alike (transparent), so a
// table keyed by Text is searched with a view and no key is made for the search.
#pragma once

#include <cstring>
#include <functional>

#include "core/text.h"

namespace quillon {

struct TextHash {
  using is_transparent = void;
  size_t operator()(TextView text) const noexcept { return std::hash<TextView>{}(text); }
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
