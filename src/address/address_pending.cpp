// Record methods of the address object still being written.
#include "address/address.h"

namespace quillon {

namespace {
Error NotYet() { return Error(errors::kInvalidProcedureCall, u"This method is not available yet"); }
}  // namespace

int32_t address::AmmendLocation(Text&, int32_t&, int32_t&, Text&, Text&, Text&, Text&, Text&, Text&, Text&, Text&,
                                Text&, int32_t&, Text&, int32_t&, Text&, Boolean&, Boolean&, int32_t&, int32_t&,
                                int32_t&, int32_t&, Text&, Text&) {
  throw NotYet();
}

}  // namespace quillon
