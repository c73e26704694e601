// What the table files share: a number read from an attribute and the margin a cell
// has when its table sets none.
#pragma once

#include <cstdlib>

namespace quillon::docx {

constexpr int kDefaultCellMargin = 108;  // twips at each side of a cell's text

// `text` as a decimal number, or `fallback` when it is missing or not one.
inline int Number(const char* text, int fallback) {
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return end == text ? fallback : static_cast<int>(v);
}

}  // namespace quillon::docx
