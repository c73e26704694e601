// RegEx (quillon.RegEx): whether a text matches a regular expression, for pages that
// check the shape of form values.
//
// Patterns run on the pattern module (platform/pattern.h): ECMAScript-style syntax,
// letter case ignored, every match under limits; its errors are this class's errors.
//
// No state; any number of objects on any threads.
#pragma once

#include "core/variant.h"

namespace quillon {

class RegEx : public Object {
 public:
  // "1" when the pattern matches somewhere in the text, else "0".
  Variant TestRegExp(Text& sPattern, Text& sCheckMe);
};

}  // namespace quillon
