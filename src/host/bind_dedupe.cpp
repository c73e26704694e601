// Member tables of the duplicate search classes.
#include "dedupe/dedupe.h"
#include "host/registry.h"

namespace quillon::host {

void RegisterDedupeClasses(Registry& registry) {
  Define<dedupe>(registry, "quillon.dedupe")
      .Property("DNSConnectionString", &dedupe::DNSConnectionString)
      .Method("addColumns", &dedupe::addColumns, 2)
      .Get("SearchSQL", &dedupe::SearchSQL)
      .Method("search", &dedupe::search);
}

}  // namespace quillon::host
