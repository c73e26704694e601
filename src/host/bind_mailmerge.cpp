// Member tables of the mail merge classes.
#include "host/registry.h"

namespace quillon::host {

void RegisterMailMergeClasses(Registry& /*registry*/) {}

}  // namespace quillon::host
