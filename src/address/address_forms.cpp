// The address object's form builders (being written).
#include "address/address.h"

namespace quillon {

namespace {
Error NotYet() { return Error(errors::kInvalidProcedureCall, u"This form is not available yet"); }
}  // namespace

Variant address::AddressDropDownList(Text&, int32_t&, Text&, Boolean&, Text&, Text&) { throw NotYet(); }
Text address::BuildEmail(Text&, Boolean&, Boolean&, int32_t&, Text&, Boolean&, Boolean&, Text&, Text&) {
  throw NotYet();
}
Variant address::BuildAddress(int16_t&, int16_t&, Text&, Text&, Text&, Text&, Text&, Text&, Text&, Text&, Text&,
                              Text&, int32_t&, Text&, Text&, Boolean&, Text&, int32_t&, int32_t&, Text&, Text&,
                              Text&) {
  throw NotYet();
}

}  // namespace quillon
