// HTML encoding of the values a page-facing class places into generated markup
// (form values, option texts, the demo site's own pages).
//
// Pure; safe on any thread.
#pragma once

#include "core/text.h"

namespace quillon {

// Encodes a text for HTML element content and attribute values: the UTF-8 reading of a
// no-break space (U+00C2 U+00A0) becomes one space; '"', '&', '<' and '>' become their
// entities; every other character whose Windows-1252 code is below 32 or above 127
// becomes "&#code;". Texts of any length are encoded.
Text EncodeHtml(TextView text);

}  // namespace quillon
