// Profile files: any file content reads without failing other than with an Error; an
// entry saved reads back as saved (when the file format can hold it); and saving one
// entry leaves another entry's value as it was.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "fuzz_support.h"
#include "platform/profile_file.h"

using namespace quillon;

namespace {

// The path is built once per process and reused by each input; the process id in it keeps parallel
// runs off each other's file.
const Text& ProfilePath() {
  static const Text path = [] {
    const std::string dir = "/tmp/quillon-fuzz-profile-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return FromUtf8(dir + "/profile.ini");
  }();
  return path;
}

// A name or value of characters every profile file encoding holds.
Text Printable(const Text& t) {
  Text out;
  for (char16_t c : t) {
    // 63 is the code of "?", so a character that maps to it is dropped unless it really is a
    // question mark. Control characters, line breaks among them, go too.
    if (c >= 0x20 && (AnsiCode(c) != 63 || c == u'?') && !(c >= 0x7F && c < 0xA0)) out.push_back(c);
  }
  return out;
}

// Names are judged trimmed: key " ;x" becomes ";x" and is refused. The empty test must come first,
// since k[0] is read later.
bool Holdable(const Text& section, const Text& key) {
  const Text s = Trim(section), k = Trim(key);
  if (s.empty() || k.empty()) return false;
  if (s.find(u']') != Text::npos || k.find(u'=') != Text::npos) return false;
  return k[0] != u';' && k[0] != u'#' && k[0] != u'[';
}

// Only Error becomes false; any other exception escapes and ends the run.
template <typename Fn>
bool Try(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Text section = Printable(fuzz::TakeText(in, 24));
  const Text key = Printable(fuzz::TakeText(in, 24));
  const Text value = Printable(fuzz::TakeText(in, 64));
  const Text other_section = Printable(fuzz::TakeText(in, 24));
  const Text other_key = Printable(fuzz::TakeText(in, 24));
  const std::string content = in.ConsumeRemainingBytesAsString();
  const Text& path = ProfilePath();
  {
    // The inner block closes the stream, so the content is on disk before the first read.
    std::ofstream out(ToUtf8(path), std::ios::binary | std::ios::trunc);
    out << content;
  }

  std::optional<Text> other_before;
  // This value must be taken before the save, as the baseline for the last check.
  if (!Try([&] { other_before = profile::ReadValue(path, other_section, other_key); })) return 0;
  Try([&] { profile::ReadValue(path, section, key); });

  if (!Try([&] { profile::WriteValue(path, section, key, value); })) return 0;
  // Tested after the save, so that WriteValue also meets names that cannot be read back.
  if (!Holdable(section, key)) return 0;
  std::optional<Text> back;
  QUILLON_FUZZ_CHECK(Try([&] { back = profile::ReadValue(path, section, key); }), "read after save failed");
  // An empty value must come back present and empty, not missing.
  QUILLON_FUZZ_CHECK(back && *back == value,
                     fuzz::Show(value) + " came back as " + (back ? fuzz::Show(*back) : "nothing"));

  // "Key" and " key " count as one entry, which the save may change.
  const bool same_entry =
      EqualsIgnoreCase(Trim(section), Trim(other_section)) && EqualsIgnoreCase(Trim(key), Trim(other_key));
  if (!same_entry && Holdable(other_section, other_key)) {
    std::optional<Text> other_after;
    QUILLON_FUZZ_CHECK(Try([&] { other_after = profile::ReadValue(path, other_section, other_key); }), "read failed");
    // Comparing optionals also catches an entry that appears or vanishes.
    QUILLON_FUZZ_CHECK(other_after == other_before,
                       "[" + fuzz::Show(other_section) + "] " + fuzz::Show(other_key) + " was " +
                           (other_before ? fuzz::Show(*other_before) : "missing") + ", now " +
                           (other_after ? fuzz::Show(*other_after) : "missing"));
  }
  return 0;
}
