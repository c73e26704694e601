#include "platform/system_log.h"

#include <syslog.h>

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
  syslog(LOG_USER | LOG_ERR, "%s", entry.c_str());
}

void SetDestinationForTesting(std::function<void(const std::string& entry)> destination) {
  std::lock_guard<std::mutex> guard(Lock());
  Destination() = std::move(destination);
}

}  // namespace quillon::system_log
