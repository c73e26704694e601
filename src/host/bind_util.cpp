// Member tables of the utility classes.
#include "host/registry.h"

namespace quillon::host {

void RegisterUtilClasses(Registry&) {}

}  // namespace quillon::host
