// A member's CPD statement download.
#include "host/site/site.h"

namespace quillon::site {

void MountCpdPages(Routes& /*routes*/) {}

}  // namespace quillon::site
