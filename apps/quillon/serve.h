// The demo members' area served by `quillon serve`.
#pragma once

#include <string>
#include <vector>

namespace quillon::host {

// Runs the demo site until interrupted; returns the process exit status.
int Serve(const std::vector<std::string>& args);

}  // namespace quillon::host
