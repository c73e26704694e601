// quillon serve: the demo members' area (host/site) on a local port.
//
//   quillon serve [--port N] [--database PATH] [--debug]
//
// Listens on 127.0.0.1 only. --debug switches the library's debug trap on and shows
// LastError and LastSql under every save.
#include <httplib.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/serve.h"
#include "host/site/site.h"

namespace quillon::host {

namespace {

int Usage() {
  std::fprintf(stderr, "usage: quillon serve [--port N] [--database PATH] [--debug]\n");
  return 2;
}

httplib::Server* g_server = nullptr;

void Stop(int) {
  if (g_server != nullptr) g_server->stop();
}

// The folder of the files the pages reference (images, scripts, the stylesheet).
std::string StaticDirectory() {
  const char* env = std::getenv("QUILLON_SITE_DIR");
  if (env != nullptr && *env != '\0') return env;
  struct stat st {};
  if (stat(QUILLON_SITE_SOURCE_DIR, &st) == 0 && S_ISDIR(st.st_mode)) return QUILLON_SITE_SOURCE_DIR;
  return QUILLON_SITE_INSTALL_DIR;
}

}  // namespace

int Serve(const std::vector<std::string>& args) {
  int port = 8080;
  site::Site site;
  site.database = "demo/members.db";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      port = std::atoi(args[++i].c_str());
    } else if (args[i] == "--database" && i + 1 < args.size()) {
      site.database = args[++i];
    } else if (args[i] == "--debug") {
      site.debug = true;
    } else {
      return Usage();
    }
  }
  if (port <= 0 || port > 65535) return Usage();
  site.connection_string = u"Provider=SQLite;Data Source=" + FromUtf8(site.database);
  site.static_dir = StaticDirectory();
  site.report_hash_key = site::ReportHashKeyFromEnvironment();

  httplib::Server server;
  site::MountSite(server, site);
  g_server = &server;
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::printf("quillon demo members' area on http://127.0.0.1:%d/ (database %s); Ctrl-C stops it\n", port,
              site.database.c_str());
  std::fflush(stdout);
  const bool listened = server.listen("127.0.0.1", port);
  g_server = nullptr;
  if (!listened) {
    std::fprintf(stderr, "quillon serve: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  return 0;
}

}  // namespace quillon::host
