/*
 * Follows a component identifier to its class id, then to its server path, and reads a version for
 * that path. GetServerPath makes both steps through ReadRegistryString, which asks the
 * registration file first and the built-in answers second; GetFileVersion then works on the path
 * found. An empty class id or path ends the chain and becomes the result. The one piece of shared
 * state is the host's identifier source, kept behind a mutex.
 */
#include "util/dllinfo.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/profile_file.h"
#include "platform/system.h"
#include "util/cmd5.h"

namespace quillon {

namespace {

constexpr char kRegistrySetting[] = "QUILLON_COMPONENT_REGISTRY";
constexpr char kDefaultRegistryFile[] = "/etc/quillon/components.ini";
constexpr size_t kRegistryValueBuffer = 1024;  // bytes, with the terminating NUL
constexpr size_t kVersionTextLimit = 254;

// The host's identifiers: set once the host starts (possibly during static
// initialisation, hence the function-local storage).
struct IdentifierSource {
  std::mutex lock;
  std::function<std::vector<Text>()> source;
};

// The object is created on first use and never deleted, so it can be used from static initialisers
// and from destructors that run at exit.
IdentifierSource& Identifiers() {
  static IdentifierSource* identifiers = new IdentifierSource();
  return *identifiers;
}

// Copies the source under the lock and calls it after release, so a source that itself calls
// SetRegisteredIdentifiers does not deadlock.
std::vector<Text> RegisteredIdentifiers() {
  std::function<std::vector<Text>()> source;
  {
    std::lock_guard<std::mutex> lock(Identifiers().lock);
    source = Identifiers().source;
  }
  return source ? source() : std::vector<Text>();
}

std::string RegistryFile() {
  const char* path = std::getenv(kRegistrySetting);
  return path != nullptr && *path != '\0' ? path : kDefaultRegistryFile;
}

// The entry of the registration file, when the file has it.
std::optional<Text> ReadRegistrationFile(const std::string& section, const std::string& key) {
  std::optional<Text> value = profile::ReadValue(FromUtf8(RegistryFile()), FromUtf8(section), FromUtf8(key));
  // The buffer size counts the terminating NUL: 1023 UTF-8 bytes pass, 1024 do not. A rejected
  // entry falls through to the built-in answer.
  if (value && ToUtf8(*value).size() + 1 > kRegistryValueBuffer) return std::nullopt;
  return value;
}

// The built-in registration of the host's own classes.
Text ReadBuiltIn(const std::string& section, const std::string& key) {
  const std::vector<Text> identifiers = RegisteredIdentifiers();
  if (EqualsIgnoreCase(FromUtf8(key), u"CLSID")) {
    for (const Text& prog_id : identifiers) {
      if (EqualsIgnoreCase(prog_id, FromUtf8(section))) return ClassIdFor(prog_id);
    }
    return Text();
  }
  const Text sec = FromUtf8(section);
  if (EqualsIgnoreCase(FromUtf8(key), u"InprocServer32") && sec.size() > 6 &&
      EqualsIgnoreCase(sec.substr(0, 6), u"CLSID\\")) {
    const Text id = sec.substr(6);
    // A class id cannot be turned back into its identifier, so the id of each identifier is
    // computed and compared until one matches.
    for (const Text& prog_id : identifiers) {
      if (EqualsIgnoreCase(ClassIdFor(prog_id), id)) return FromUtf8(LibraryPath());
    }
  }
  return Text();
}

// "libfoo.so.1.2.3" -> "1.2.3"; empty when the name carries no version.
Text SharedObjectVersion(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t so = name.rfind(".so.");
  if (so == std::string::npos) return Text();
  const std::string version = name.substr(so + 4);
  // "libfoo.so." leaves nothing after the marker and "libfoo.so.1." ends in a point; both give the
  // empty text.
  if (version.empty() || version.front() == '.' || version.back() == '.') return Text();
  for (char c : version) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return Text();
  }
  return FromUtf8(version.substr(0, kVersionTextLimit));
}

}  // namespace

void SetRegisteredIdentifiers(std::function<std::vector<Text>()> source) {
  std::lock_guard<std::mutex> lock(Identifiers().lock);
  Identifiers().source = std::move(source);
}

Text ClassIdFor(TextView prog_id) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // The prefix and the lower-casing are part of the identity: changing the prefix changes every
  // class id, and without the lower-casing two spellings of one identifier would get different
  // ids.
  const std::string name = "quillon component:" + ToUtf8(LowerCase(prog_id));
  Md5Digest d = Md5(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x30);  // version 3: name-based, MD5
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  Text out = u"{";
  for (size_t i = 0; i < d.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back(u'-');
    out.push_back(kHex[d[i] >> 4]);
    out.push_back(kHex[d[i] & 0xF]);
  }
  out.push_back(u'}');
  return out;
}

std::string LibraryPath() { return system::CodeFilePath(); }

Text dllInfo::ReadRegistryString(const Text& keyPath, const Text& valueName) const {
  std::string section = ToUtf8(keyPath), key = ToUtf8(valueName);
  if (key.empty()) {  // the default value lives in the parent's section
    const size_t slash = section.rfind('\\');
    // "quillon.address\CLSID" with an empty value name becomes section "quillon.address" and entry
    // "CLSID"; a path without a backslash leaves the section empty and finds nothing.
    key = section.substr(slash == std::string::npos ? 0 : slash + 1);
    section = slash == std::string::npos ? std::string() : section.substr(0, slash);
  }
  if (section.empty() || key.empty()) return Text();
  // The optional is tested, not its text, so an entry present with an empty text would also hide
  // the built-in answer.
  if (std::optional<Text> registered = ReadRegistrationFile(section, key)) return *registered;
  return ReadBuiltIn(section, key);
}

Text dllInfo::GetServerPath(const Text& sObject) const {
  const Text class_id = ReadRegistryString(sObject + u"\\CLSID", Text());
  if (class_id.empty()) return Text();
  return FindClassServer(class_id);
}

Text dllInfo::FindClassServer(const Text& classId) const {
  Text path;
  Text inproc = ReadRegistryString(u"CLSID\\" + classId + u"\\InprocServer32", Text());
  if (!inproc.empty()) path = inproc;
  Text local = ReadRegistryString(u"CLSID\\" + classId + u"\\LocalServer32", Text());
  if (!local.empty()) path = local;  // a local server wins
  return path;
}

Text dllInfo::GetFileVersion(const Text& path) const {
  if (path.empty()) return Text();
  const std::string file = system::CanonicalPath(ToUtf8(path));
  if (file.empty()) return Text();
  // This test comes before the name is parsed, so this library reports its build version whatever
  // its file is called.
  if (file == LibraryPath()) return FromUtf8(QUILLON_VERSION);
  if (!system::IsRegularFile(file)) return Text();
  return SharedObjectVersion(file);
}

Text dllInfo::VersionInfo(Text& sObject) { return GetFileVersion(GetServerPath(sObject)); }

Text dllInfo::DllPath(Text& sObject) { return GetServerPath(sObject); }

}  // namespace quillon
