// ReportOriginalParameter (quillon.ReportOriginalParameter): one parameter definition
// of a report as stored. A Report loads one per definition (its original parameters,
// keyed by the definition reference); every field is returned as stored.
//
// Touches no database. Thread safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "core/variant.h"
#include "report/report_enums.h"

namespace quillon {

class ReportOriginalParameter : public Object {
 public:
  int16_t ReportParameterDefinitionRef = 0;  // the item's key among the original parameters
  int16_t ReportRef = 0;
  Text ParameterName;
  Text ParameterPassName;  // the name the value is passed under to the render page
  Text ParameterDefaultValue;
  ReportParameterDataType ParameterValueType = ReportParameterDataType(0);  // 0 until set
  int16_t ParameterOrder = 0;
  Text ParameterPrompt;
};

}  // namespace quillon
