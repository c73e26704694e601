// The registry's test views (testing.h), read through its own interface. Linked into
// the tests and benchmarks only (quillon_testing).
#include "host/testing.h"

#include <algorithm>

namespace quillon::host {

std::vector<const EnumerationInfo*> Enumerations(const Registry& registry) {
  // An enumeration is registered as a class of its identifier too, at the same time.
  std::vector<const ClassInfo*> classes = registry.Classes();
  std::sort(classes.begin(), classes.end(), [](const ClassInfo* a, const ClassInfo* b) { return a->index < b->index; });
  std::vector<const EnumerationInfo*> out;
  for (const ClassInfo* info : classes) {
    const EnumerationInfo* e = registry.FindEnumeration(info->prog_id);
    if (e != nullptr && e->prog_id == info->prog_id) out.push_back(e);
  }
  return out;
}

std::optional<int32_t> EnumerationValue(const Registry& registry, const std::string& member) {
  for (const EnumerationInfo* e : Enumerations(registry)) {
    if (auto value = e->Find(member)) return value;
  }
  return std::nullopt;
}

}  // namespace quillon::host
