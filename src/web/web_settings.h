// Site settings (web_config) and label texts (web_text).
//
// Both look first in the dictionary the page handed in (appDictWebConfig /
// appDictShowText) and go to the database only when the dictionary is empty or lacks
// the key; neither ever writes to a dictionary. GetWebText also runs the
// label-editing mode: with "globalShowLabel" on (optionally only for the client
// address in "globalLablesIPAddress"), every label shows its area and name, a label
// missing from web_text is added (text set 1) for an administrator to fill in, and the
// placeholders [/VAR], [/VAR1] and [/VAR2] are highlighted.
//
// Thread safety: works on the calling thread's SessionState; the dictionaries are
// only read.
#pragma once

#include <cstdint>

#include "core/variant.h"

namespace quillon {

enum WebConfigKind : int16_t {
  kConfigInteger = 1,  // 16-bit integer; a missing setting reads 0
  kConfigDate = 2,     // date; a missing setting reads the zero date
  kConfigText = 3,     // text; a missing setting reads the empty text
  kConfigBoolean = 4,  // Boolean; a missing setting reads False
};

// The setting converted to the kind; any other kind gives the value unconverted (its
// text, or NotFound). A value that does not convert fails with Type mismatch or Overflow.
Variant GetWebConfig(TextView name, int16_t kind);

// The label's text for the thread's text set, or `default_text`; "[/BLANK]" gives the
// empty text. Decorated in label-editing mode. Within a call scope (general/database.h)
// the label-editing mode is worked out once for the call, not once per label.
Text GetWebText(TextView area, TextView label, TextView default_text);
// The same text appended to `out`; the page's text is copied from its dictionary
// straight into `out`.
void AppendWebText(Text& out, TextView area, TextView label, TextView default_text);

}  // namespace quillon
