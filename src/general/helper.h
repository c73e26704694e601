// Helper (quillon.Helper): quote doubling and its reverse for the pages.
//
// No state; any number of objects on any threads.
#pragma once

#include "core/variant.h"

namespace quillon {

class Helper : public Object {
 public:
  // Every ' becomes ''.
  Text returnSQLFriendlyString(const Text& theString);
  // Every '' becomes ', left to right without overlap (three quotes become two).
  Text returnDisplayFriendlyStringFromSQL(const Text& theString);
};

}  // namespace quillon
