// The reports pages of the administration and the report render page.
#include "host/site/site.h"

namespace quillon::site {

void MountReportsPages(Routes& /*routes*/) {}

}  // namespace quillon::site
