// What tests see of platform's own services beyond their interfaces. Only tests and
// benchmarks include this header.
#pragma once

#include <functional>
#include <string>

namespace quillon::system_log {

// Sends the entries (as the system log would get them) to `destination` instead of the
// system log; an empty function sends them to the system log again.
void SetDestinationForTesting(std::function<void(const std::string& entry)> destination);

}  // namespace quillon::system_log
