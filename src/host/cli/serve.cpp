#include "host/serve.h"

#include <cstdio>

namespace quillon::host {

int Serve(const std::vector<std::string>&) {
  std::fprintf(stderr, "quillon serve: the demo site is not part of this build yet\n");
  return 1;
}

}  // namespace quillon::host
