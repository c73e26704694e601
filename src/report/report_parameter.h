// ReportParameter (quillon.ReportParameter): one parameter value of a report page
// instance, with a copy of the definition it belongs to. The items of a
// ReportParameterSet are of this class; the set creates and fills them, pages read
// them (and may create their own).
//
// The report procedures take texts with every single quote doubled, and texts read
// back may hold such pairs, so the record keeps every text exactly as it was set and
// some getters give the display form: each pair of adjacent single quotes read as
// one, left to right. Those getters are the functions below; the other properties are
// plain fields, returned as stored. ParameterValue reads as text: the stored value in
// the host's regional text form, in display form, spaces around removed; reading it
// while it holds Null fails with error 94 and leaves the Null in place.
//
// Touches no database. Thread safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "core/variant.h"
#include "report/report_enums.h"

namespace quillon {

class ReportParameter : public Object {
 public:
  // Reference of the saved value row; 0 until the set's save has stored it.
  int16_t ParameterRef = 0;
  // The definition this value is for; the item's key in its set.
  int16_t ParameterDefinitionRef = 0;
  // Stored, loaded and returned with the value; nothing here acts on it.
  Boolean ParameterUserDefined;

  Text ParameterName() const;  // display form
  void SetParameterName(const Text& value);
  // The value as text (see above); the setter keeps the variant as given.
  Variant ParameterValue() const;
  void SetParameterValue(const Variant& value);

  ReportParameterDataType ParameterDataType = rpdtUnknown;

  Text ParameterPrompt() const;  // display form
  void SetParameterPrompt(const Text& value);

  // The definition: the name the value is passed under to the render page (the
  // render address's key), its name, default, value type, order and prompt.
  Text ParameterDefPassName;
  Text ParameterDefName() const;  // display form
  void SetParameterDefName(const Text& value);
  Text ParameterDefDefaultValue;
  ReportParameterDataType ParameterDefValueType = rpdtUnknown;
  int16_t ParameterDefOrder = 0;
  Text ParameterDefPrompt() const;  // display form
  void SetParameterDefPrompt(const Text& value);

  // The user context of the set the item was made in.
  Text ParameterUserContext() const;  // display form
  void SetParameterUserContext(const Text& value);

  // Stored, loaded and returned with the value (whether it is public).
  Boolean ParameterPublic;

 private:
  friend class ReportParameterSet;  // fills the items it loads without copying their texts

  Text name_;
  Variant value_ = Variant(Text());
  Text prompt_;
  Text def_name_;
  Text def_prompt_;
  Text user_context_;
};

}  // namespace quillon
