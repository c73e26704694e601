// The organisations list and an organisation's details page.
#include "host/site/site.h"

namespace quillon::site {

void MountOrganisationsPages(Routes& /*routes*/) {}

}  // namespace quillon::site
