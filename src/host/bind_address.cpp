// Member table of the address class.
#include "host/registry.h"

namespace quillon::host {

void RegisterAddressClasses(Registry&) {}

}  // namespace quillon::host
