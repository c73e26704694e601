/*
 * Locates the running executable through Linux's /proc and works out paths from it by text alone,
 * so a result need not exist on disk.
 */
#include "site/installed_files.h"

#include <filesystem>
#include <system_error>

namespace quillon::site {

namespace {

std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace

bool RunsFromBuildTree() {
  const std::filesystem::path program = ProgramPath();
  std::error_code ec;
  const std::filesystem::path build = std::filesystem::canonical(QUILLON_BUILD_DIR, ec);
  if (program.empty() || ec) return false;
  // Both paths are canonical, so links cannot mislead the comparison: /b/apps/x against /b gives
  // "apps/x", /usr/x gives "../usr/x".
  const std::filesystem::path inside = program.lexically_relative(build);
  return !inside.empty() && *inside.begin() != "..";
}

std::string BesideProgram(const std::string& relative) {
  const std::filesystem::path program = ProgramPath();
  if (program.empty()) return std::string();
  return (program.parent_path() / relative).lexically_normal().string();
}

}  // namespace quillon::site
