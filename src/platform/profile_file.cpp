#include "platform/profile_file.h"

#include <SimpleIni.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

namespace quillon::profile {

namespace {

std::mutex g_write_lock;

// A profile as this unit reads and writes it: UTF-8, one value per key, single-line
// values, quotes kept around values with spaces at either end.
struct Profile {
  CSimpleIniA ini{/*a_bIsUtf8=*/true, /*a_bAllowMultiKey=*/false, /*a_bAllowMultiLine=*/false};
  Profile() { ini.SetQuotes(true); }
};

enum class Load { kLoaded, kMissing, kUnreadable };

// Loads the file into `ini`: a missing file loads as empty; anything that is not a
// readable regular file is unreadable (and so never replaced).
Load LoadProfile(const std::string& path, CSimpleIniA& ini) {
  if (path.empty()) return Load::kUnreadable;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Load::kMissing : Load::kUnreadable;
  std::string bytes;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[16384];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok || ini.LoadData(bytes.data(), bytes.size()) < 0) return Load::kUnreadable;
  return Load::kLoaded;
}

// A section or key name as the file holds it: UTF-8, spaces at either end removed.
std::string Name(const Text& name) { return ToUtf8(Trim(name)); }

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool WritableSection(const std::string& s) { return !HasLineBreak(s) && s.find(']') == std::string::npos; }

bool WritableKey(const std::string& k) {
  if (HasLineBreak(k) || k.find('=') != std::string::npos) return false;
  const size_t first = k.find_first_not_of(" \t");
  return first == std::string::npos || (k[first] != ';' && k[first] != '#' && k[first] != '[');
}

// The file a write must replace: the target of a symbolic link, else the path itself.
std::string ReplacedFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

// Writes `data` beside `path` and renames it over `path`. Nothing is changed on failure.
bool ReplaceFile(const std::string& path, const std::string& data) {
  static std::atomic<unsigned> counter{0};
  const std::string target = ReplacedFile(path);
  struct stat old;
  const bool existed = stat(target.c_str(), &old) == 0;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = !existed || fchmod(fd, old.st_mode & 07777) == 0;
  for (size_t written = 0; ok && written < data.size();) {
    const ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      written += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Loads the profile, lets `change` edit it and writes it back when it changed.
// `create` says whether a missing file may be created.
void ChangeProfile(const Text& inifile, bool create, const std::function<bool(CSimpleIniA&)>& change) {
  const std::string path = ToUtf8(inifile);
  std::lock_guard<std::mutex> lock(g_write_lock);
  Profile profile;
  const Load loaded = LoadProfile(path, profile.ini);
  if (loaded == Load::kUnreadable || (loaded == Load::kMissing && !create)) return;
  if (!change(profile.ini)) return;
  std::string data;
  if (profile.ini.Save(data) < 0) return;
  ReplaceFile(path, data);
}

}  // namespace

std::optional<Text> ReadValue(const Text& inifile, const Text& section, const Text& key) {
  Profile profile;
  if (LoadProfile(ToUtf8(inifile), profile.ini) != Load::kLoaded) return std::nullopt;
  const char* value = profile.ini.GetValue(Name(section).c_str(), Name(key).c_str(), nullptr);
  if (value == nullptr) return std::nullopt;
  return FromUtf8(value);
}

void WriteValue(const Text& inifile, const Text& section, const Text& key, const Text& value) {
  const std::string s = Name(section), k = Name(key), v = ToUtf8(value);
  if (!WritableSection(s) || !WritableKey(k) || HasLineBreak(v)) return;
  ChangeProfile(inifile, true, [&](CSimpleIniA& ini) { return ini.SetValue(s.c_str(), k.c_str(), v.c_str()) >= 0; });
}

void DeleteValue(const Text& inifile, const Text& section, const Text& key) {
  const std::string s = Name(section), k = Name(key);
  ChangeProfile(inifile, false, [&](CSimpleIniA& ini) { return ini.Delete(s.c_str(), k.c_str()); });
}

void DeleteSection(const Text& inifile, const Text& section) {
  const std::string s = Name(section);
  ChangeProfile(inifile, false, [&](CSimpleIniA& ini) { return ini.Delete(s.c_str(), nullptr); });
}

}  // namespace quillon::profile
