/*
 * Wraps the Linux calls behind file paths, the location of the library's own code and random
 * numbers. Path lookups answer failure with an empty string or false, while FilePath and
 * RandomNumber throw Error. RunsFromBuildTree and BesideCode both start from CodeFilePath, which
 * looks the path up again on each call.
 */
#include "platform/system.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/error.h"

namespace quillon::system {

std::string FilePath(TextView name) {
  if (name.find(u'\0') != TextView::npos) throw Error(errors::kBadFileName, u"Bad file name or number");
  return ToUtf8(name);
}

std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CodeFilePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CodeFilePath), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    std::string path = CanonicalPath(info.dli_fname);
    if (!path.empty()) return path;
  }
  // The library is linked into the program itself.
  return CanonicalPath("/proc/self/exe");
}

bool RunsFromBuildTree() {
  const std::string code = CodeFilePath();
  const std::string build = CanonicalPath(QUILLON_BUILD_DIR);
  // With a build folder of /q/build, /q/build/x.so matches and /q/build2/x.so does not, because a
  // slash must follow the prefix. The size test keeps that index in range.
  return !code.empty() && !build.empty() && code.size() > build.size() && code.compare(0, build.size(), build) == 0 &&
         code[build.size()] == '/';
}

std::string BesideCode(const std::string& relative) {
  const std::string code = CodeFilePath();
  if (code.empty()) return std::string();
  // Works on the text alone, without touching the disk: /q/lib/x.so with ../share gives /q/share.
  return (std::filesystem::path(code).parent_path() / relative).lexically_normal().string();
}

uint32_t RandomNumber() {
  uint32_t value = 0;
  for (;;) {
    const ssize_t n = getrandom(&value, sizeof value, 0);
    if (n == static_cast<ssize_t>(sizeof value)) return value;
    // A signal can interrupt the call before it delivers a byte, so try again.
    if (n < 0 && errno == EINTR) continue;
    throw Error::InvalidProcedureCall(u"cannot read the random source: " +
                                      FromUtf8(n < 0 ? std::strerror(errno) : "short read"));
  }
}

}  // namespace quillon::system
