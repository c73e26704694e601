#include "platform/system_log.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "platform/testing.h"

namespace quillon::system_log {

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const std::string&)>& Destination() {
  static std::function<void(const std::string&)> destination;
  return destination;
}

// Whether the entry goes to standard error: QUILLON_OPERATOR_LOG says "stderr" or
// "syslog"; otherwise standard error when there is no system log to take it (no
// /dev/log, as in most containers), so no message is lost silently.
bool ToStandardError() {
  const char* choice = std::getenv("QUILLON_OPERATOR_LOG");
  if (choice != nullptr && std::strcmp(choice, "stderr") == 0) return true;
  if (choice != nullptr && std::strcmp(choice, "syslog") == 0) return false;
  struct stat st {};
  return stat("/dev/log", &st) != 0 || !S_ISSOCK(st.st_mode);
}

}  // namespace

void WriteOperatorMessage(const Text& caption, const Text& text) {
  std::string entry = "quillon: " + ToUtf8(caption) + " - " + ToUtf8(text);
  for (char& c : entry) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::lock_guard<std::mutex> guard(Lock());
  if (Destination()) {
    Destination()(entry);
    return;
  }
  if (ToStandardError()) {
    std::fprintf(stderr, "%s\n", entry.c_str());
    std::fflush(stderr);
    return;
  }
  syslog(LOG_USER | LOG_ERR, "%s", entry.c_str());
}

void SetDestinationForTesting(std::function<void(const std::string& entry)> destination) {
  std::lock_guard<std::mutex> guard(Lock());
  Destination() = std::move(destination);
}

}  // namespace quillon::system_log
