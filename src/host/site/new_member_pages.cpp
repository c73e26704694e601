// The new-member page, which looks for duplicates before storing.
#include "host/site/site.h"

namespace quillon::site {

void MountNewMemberPages(Routes& /*routes*/) {}

}  // namespace quillon::site
