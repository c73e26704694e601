// quillon_page_statements: the database statements one page of the demo site sends.
//
//   quillon_page_statements CONNECTION_STRING [--requests N] PATH...
//
// Each PATH is answered in process (the site's routes, pages and the library, no
// socket) once to warm up, then N times (default 20); one line per path gives the
// answer's status, its size, the time a request took (the mean, on one thread) and the
// statements the library sent per request
// (db::ThreadStatementCount: every statement of the library and of the page's own
// queries, on the thread that answers). QUILLON_LABEL_CACHE=off serves without the
// site's settings and labels cache (apps/site/label_cache.h), for the figure before it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/testing.h"
#include "site/http.h"
#include "site/site.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: quillon_page_statements CONNECTION_STRING [--requests N] PATH...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  namespace http = quillon::site::http;
  quillon::site::Site site;
  site.connection_string = argv[1];
  site.static_dir = QUILLON_SITE_SOURCE_DIR;
  site.port = 8080;
  int requests = 20;
  std::vector<std::string> paths;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--requests" && i + 1 < argc) {
      requests = std::atoi(argv[++i]);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty() || requests < 1) return Usage();
  http::Router router;
  quillon::site::MountSite(router, site);
  int failures = 0;
  std::printf("%-28s %6s %8s %10s %12s\n", "page", "status", "bytes", "ms/page", "statements");
  for (const std::string& path : paths) {
    auto answer = [&](http::Response& response) {
      http::Request request;
      request.remote_addr = "127.0.0.1";
      request.method = "GET";
      request.SetTarget(path);
      request.headers.Add("Host", "127.0.0.1:8080");
      if (router.Admit(request, response)) router.Dispatch(request, response);
    };
    http::Response warm;
    answer(warm);
    const int64_t before = quillon::db::ThreadStatementCount();
    const auto start = std::chrono::steady_clock::now();
    http::Response response;
    for (int i = 0; i < requests; ++i) {
      response = http::Response();
      answer(response);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double per_page =
        static_cast<double>(quillon::db::ThreadStatementCount() - before) / static_cast<double>(requests);
    if (response.status != 200) ++failures;
    std::printf("%-28s %6d %8zu %10.3f %12.1f\n", path.c_str(), response.status, response.body.size(),
                ms / static_cast<double>(requests), per_page);
  }
  return failures == 0 ? 0 : 1;
}
