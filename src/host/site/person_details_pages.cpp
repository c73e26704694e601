// A person's details, telephone numbers and the complete-your-details page.
#include "host/site/site.h"

namespace quillon::site {

void MountPersonDetailsPages(Routes& /*routes*/) {}

}  // namespace quillon::site
