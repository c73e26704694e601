// Member tables of the statement documents classes.
#include "host/registry.h"

namespace quillon::host {

void RegisterWordDocClasses(Registry& /*registry*/) {}

}  // namespace quillon::host
