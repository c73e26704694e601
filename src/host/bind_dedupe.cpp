// Member tables of the duplicate search classes.
#include "host/registry.h"

namespace quillon::host {

void RegisterDedupeClasses(Registry& /*registry*/) {}

}  // namespace quillon::host
