// What tests see of the class registry beyond what the host needs of it. Only tests
// and benchmarks include this header.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/registry.h"

namespace quillon::host {

// Every enumeration of the registry, in the order they were registered.
std::vector<const EnumerationInfo*> Enumerations(const Registry& registry);
// The value of a member of any enumeration ("rpdtDate"); nothing when none has it.
std::optional<int32_t> EnumerationValue(const Registry& registry, const std::string& member);

}  // namespace quillon::host
