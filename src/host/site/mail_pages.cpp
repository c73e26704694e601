// The staff e-mail page: merge fields, recipients and the merged preview.
#include "host/site/site.h"

namespace quillon::site {

void MountMailMergePages(Routes& /*routes*/) {}

}  // namespace quillon::site
