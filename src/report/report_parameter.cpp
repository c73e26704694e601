/*
 * Converts texts when they are read, not when they are set, so a text set as O''Brien is kept with
 * both quotes and read as O'Brien.
 */
#include "report/report_parameter.h"

#include "core/text_helpers.h"

namespace quillon {

Text ReportParameter::ParameterName() const { return CollapseQuotes(name_); }
void ReportParameter::SetParameterName(const Text& value) { name_ = value; }

// Converts to text first, so a stored number 5 reads as the text "5". Quotes are collapsed before
// the trim: a stored " it''s " reads as "it's".
Variant ReportParameter::ParameterValue() const { return Variant(Trim(CollapseQuotes(value_.ToText()))); }
void ReportParameter::SetParameterValue(const Variant& value) { value_ = value; }

Text ReportParameter::ParameterPrompt() const { return CollapseQuotes(prompt_); }
void ReportParameter::SetParameterPrompt(const Text& value) { prompt_ = value; }

Text ReportParameter::ParameterDefName() const { return CollapseQuotes(def_name_); }
void ReportParameter::SetParameterDefName(const Text& value) { def_name_ = value; }

Text ReportParameter::ParameterDefPrompt() const { return CollapseQuotes(def_prompt_); }
void ReportParameter::SetParameterDefPrompt(const Text& value) { def_prompt_ = value; }

Text ReportParameter::ParameterUserContext() const { return CollapseQuotes(user_context_); }
void ReportParameter::SetParameterUserContext(const Text& value) { user_context_ = value; }

}  // namespace quillon
