/*
 * Hands both texts to pattern::Matches and wraps the answer as text, not Boolean.
 */
#include "util/regex.h"

#include "platform/pattern.h"

namespace quillon {

Variant RegEx::TestRegExp(Text& sPattern, Text& sCheckMe) {
  return Variant(Text(pattern::Matches(sPattern, sCheckMe) ? u"1" : u"0"));
}

}  // namespace quillon
