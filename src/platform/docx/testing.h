// What tests see of a Document beyond its interface. Only tests and benchmarks include
// this header.
#pragma once

#include "core/text.h"
#include "platform/docx/document.h"

namespace quillon::docx {

// The main text as lines: a paragraph's text on a line, a table as "[" rows "]" with
// cells joined by " | " and rows by " / ".
Text Outline(const Document& document);

}  // namespace quillon::docx
