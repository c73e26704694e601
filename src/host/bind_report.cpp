// Member tables of the reports subsystem (report definitions, page instances, parameter sets and their records)
// classes.
#include "host/registry.h"

namespace quillon::host {

void RegisterReportClasses(Registry& /*registry*/) {}

}  // namespace quillon::host
