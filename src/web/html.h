// Encoding of the values a page-facing class places into generated markup (form
// values, option texts, the demo site's own pages) and into the scripts it emits.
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
// The same, appended to `out`.
void AppendEncodedHtml(Text& out, TextView text);

// Escapes a text for the inside of a quoted JavaScript string in a script element:
// the backslash and both quotes get a backslash; '<', '>', '&', the control characters
// and the two line separators U+2028 and U+2029 become \uXXXX escapes, so the value
// can neither end the string nor the element. Every other character stays as it is.
Text EscapeScriptString(TextView text);

}  // namespace quillon
