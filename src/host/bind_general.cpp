// Member tables of the shared-services classes.
#include "host/registry.h"

namespace quillon::host {

void RegisterGeneralClasses(Registry&) {}

}  // namespace quillon::host
