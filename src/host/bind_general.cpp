// Member tables of the shared-services classes.
#include "general/helper.h"
#include "host/registry.h"

namespace quillon::host {

void RegisterGeneralClasses(Registry& registry) {
  Define<Helper>(registry, "quillon.Helper")
      .Method("returnSQLFriendlyString", &Helper::returnSQLFriendlyString, 1)
      .Method("returnDisplayFriendlyStringFromSQL", &Helper::returnDisplayFriendlyStringFromSQL, 1);
}

}  // namespace quillon::host
