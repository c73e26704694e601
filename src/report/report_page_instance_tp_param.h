// ReportPageInstanceTpParam (quillon.ReportPageInstanceTpParam): a key and a value,
// both texts, stored and returned unchanged. The items of a page instance's temporary
// and user-defined parameters, which override values for one rendering.
//
// Touches no database. Thread safety: one object is used by one thread at a time.
#pragma once

#include "core/variant.h"

namespace quillon {

class ReportPageInstanceTpParam : public Object {
 public:
  Text ParameterKey;
  Text ParameterValue;
};

}  // namespace quillon
