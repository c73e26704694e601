// What the table files share: a number read from an attribute and the margin a cell
// has when its table sets none.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/docx/xml.h"

namespace quillon::docx {

constexpr int kDefaultCellMargin = 108;  // twips at each side of a cell's text

// `text` as a decimal number, or `fallback` when it is missing or not one.
inline int Number(const char* text, int fallback) {
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return end == text ? fallback : static_cast<int>(v);
}

// A cell's text measured (see TextMeasure).
struct CellMeasure {
  double whole = 0, word = 0;
};

// The widths of a cell's text as it is read, in ems times the scale: its longest line
// and its longest word (table_layout.cpp).
class TextMeasure {
 public:
  double whole() const { return whole_; }
  double word() const { return word_; }

  void Advance(char16_t ch, double scale);
  void Tab(double scale);
  void EndLine() {
    EndWord();
    whole_ = std::max(whole_, line_);
    line_ = 0;
  }

 private:
  void EndWord() {
    word_ = std::max(word_, current_);
    current_ = 0;
  }

  double line_ = 0, current_ = 0, whole_ = 0, word_ = 0;
};

// The characters of a UTF-8 text measured one at a time.
void MeasureText(std::string_view text, double scale, TextMeasure& measure);
// The scale of a run's characters from its properties (none: the default size).
double RunScale(const Names& w, xml_node run_properties, int base_size);

}  // namespace quillon::docx
