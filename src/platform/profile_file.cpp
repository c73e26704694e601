#include "platform/profile_file.h"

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
#include <vector>

#include "platform/system.h"

namespace quillon::profile {

namespace {

std::mutex g_write_lock;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// One line of the file exactly as it stands: its bytes and the line break after them
// ("\r\n", "\n", "\r", or nothing for a last line without one).
struct Line {
  std::string bytes;
  std::string end;
};

// What a line is to the profile functions.
struct Reading {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  Text name;   // the section or key name, spaces and tabs around removed
  Text value;  // an entry's value as the read functions give it
};

// A profile held as its lines, so that a change rewrites only the lines it concerns.
struct File {
  std::vector<Line> lines;
  bool utf8 = false;                // a file that starts with a UTF-8 byte-order mark stays UTF-8
  std::string line_break = "\r\n";  // what new lines end with: the file's own, CR LF for a new file
};

Text Decode(std::string_view bytes, bool utf8) {
  if (utf8) return FromUtf8(bytes);
  Text out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) out.push_back(AnsiChar(c));
  return out;
}

std::string Encode(TextView text, bool utf8) {
  if (utf8) return ToUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(static_cast<char>(AnsiCode(c)));
  return out;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

Text Strip(TextView text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return Text(text.substr(begin, end - begin));
}

bool Quoted(TextView value) {
  return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front();
}

Reading Read(const Line& line, bool utf8) {
  Text text = Strip(Decode(line.bytes, utf8));
  if (utf8 && !text.empty() && text[0] == u'\uFEFF') text = Strip(text.substr(1));  // the byte-order mark
  Reading r;
  if (text.empty() || text[0] == u';' || text[0] == u'#') return r;
  if (text[0] == u'[') {
    const size_t close = text.find(u']');
    r.kind = Reading::kSection;
    r.name = Strip(text.substr(1, close == Text::npos ? Text::npos : close - 1));
    return r;
  }
  const size_t equals = text.find(u'=');
  if (equals == Text::npos) return r;
  r.kind = Reading::kEntry;
  r.name = Strip(text.substr(0, equals));
  r.value = Strip(text.substr(equals + 1));
  // One pair of matching quotes around a value is not part of it.
  if (Quoted(r.value)) r.value = r.value.substr(1, r.value.size() - 2);
  return r;
}

// A name as the caller gives it: spaces and tabs around are not part of it.
Text Name(const Text& name) { return Strip(name); }

bool HasLineBreak(TextView s) { return s.find_first_of(u"\r\n") != TextView::npos; }

bool WritableSection(const Text& s) { return !s.empty() && !HasLineBreak(s) && s.find(u']') == Text::npos; }

bool WritableKey(const Text& k) {
  if (k.empty() || HasLineBreak(k) || k.find(u'=') != Text::npos) return false;
  return k[0] != u';' && k[0] != u'#' && k[0] != u'[';
}

// A value as it is written after "key=": in double quotes when the read functions
// would otherwise change it (spaces or tabs at either end, or a value that is itself
// in a pair of quotes), so that it reads back exactly as saved.
Text WrittenValue(const Text& value) {
  if (value.empty()) return value;
  if (IsBlank(value.front()) || IsBlank(value.back()) || Quoted(value)) return u"\"" + value + u"\"";
  return value;
}

enum class Load { kLoaded, kMissing, kUnreadable };

// Loads the file: a missing file loads as empty; anything that is not a readable
// regular file is unreadable (and so never replaced).
Load LoadFile(const std::string& path, File& file) {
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
  if (!ok) return Load::kUnreadable;

  std::string_view rest(bytes);
  if (rest.substr(0, kUtf8Mark.size()) == kUtf8Mark) file.utf8 = true;
  bool break_seen = false;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t stop = bytes.find_first_of("\r\n", at);
    Line line;
    if (stop == std::string::npos) {
      line.bytes = bytes.substr(at);
      at = bytes.size();
    } else {
      line.bytes = bytes.substr(at, stop - at);
      const size_t length = bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
      line.end = bytes.substr(stop, length);
      at = stop + length;
      if (!break_seen) file.line_break = line.end, break_seen = true;
    }
    file.lines.push_back(std::move(line));
  }
  return Load::kLoaded;
}

std::string Serialise(const File& file) {
  std::string out;
  for (const Line& line : file.lines) out += line.bytes + line.end;
  return out;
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

// Loads the profile, lets `change` edit its lines and writes it back when it changed.
// `create` says whether a missing file may be created.
void ChangeProfile(const Text& inifile, bool create, const std::function<bool(File&)>& change) {
  const std::string path = system::FilePath(inifile);
  std::lock_guard<std::mutex> lock(g_write_lock);
  File file;
  const Load loaded = LoadFile(path, file);
  if (loaded == Load::kUnreadable || (loaded == Load::kMissing && !create)) return;
  if (!change(file)) return;
  ReplaceFile(path, Serialise(file));
}

// The lines [header, end) of every section named `section`, in file order; the header
// index is the section line itself.
struct Span {
  size_t header, end;
};

std::vector<Span> Sections(const File& file, const Text& section) {
  std::vector<Span> spans;
  bool inside = false;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const Reading r = Read(file.lines[i], file.utf8);
    if (r.kind != Reading::kSection) continue;
    if (inside) spans.back().end = i;
    inside = EqualsIgnoreCase(r.name, section);
    if (inside) spans.push_back({i, file.lines.size()});
  }
  return spans;
}

Line NewLine(const File& file, const Text& text) { return Line{Encode(text, file.utf8), file.line_break}; }

// Puts a line break after the last line, so that a line can follow it.
void EndLastLine(File& file) {
  if (!file.lines.empty() && file.lines.back().end.empty()) file.lines.back().end = file.line_break;
}

}  // namespace

std::optional<Text> ReadValue(const Text& inifile, const Text& section, const Text& key) {
  File file;
  if (LoadFile(system::FilePath(inifile), file) != Load::kLoaded) return std::nullopt;
  const Text s = Name(section), k = Name(key);
  for (const Span& span : Sections(file, s)) {
    for (size_t i = span.header + 1; i < span.end; ++i) {
      const Reading r = Read(file.lines[i], file.utf8);
      if (r.kind == Reading::kEntry && EqualsIgnoreCase(r.name, k)) return r.value;  // the first entry wins
    }
  }
  return std::nullopt;
}

void WriteValue(const Text& inifile, const Text& section, const Text& key, const Text& value) {
  const Text s = Name(section), k = Name(key);
  if (!WritableSection(s) || !WritableKey(k) || HasLineBreak(value)) return;
  ChangeProfile(inifile, true, [&](File& file) {
    const Text written = k + u"=" + WrittenValue(value);
    const std::vector<Span> spans = Sections(file, s);
    for (const Span& span : spans) {
      for (size_t i = span.header + 1; i < span.end; ++i) {
        const Reading r = Read(file.lines[i], file.utf8);
        if (r.kind == Reading::kEntry && EqualsIgnoreCase(r.name, k)) {
          const Line replaced = NewLine(file, written);
          if (file.lines[i].bytes == replaced.bytes) return false;
          file.lines[i].bytes = replaced.bytes;  // the line keeps its own line break
          return true;
        }
      }
    }
    if (!spans.empty()) {
      // A new key goes after the last line of the section that is not blank.
      const Span& span = spans.front();
      size_t after = span.header;
      for (size_t i = span.header + 1; i < span.end; ++i) {
        if (!Strip(Decode(file.lines[i].bytes, file.utf8)).empty()) after = i;
      }
      if (file.lines[after].end.empty()) file.lines[after].end = file.line_break;
      file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, NewLine(file, written));
      return true;
    }
    EndLastLine(file);
    file.lines.push_back(NewLine(file, u"[" + s + u"]"));
    file.lines.push_back(NewLine(file, written));
    return true;
  });
}

void DeleteValue(const Text& inifile, const Text& section, const Text& key) {
  const Text s = Name(section), k = Name(key);
  ChangeProfile(inifile, false, [&](File& file) {
    bool changed = false;
    const std::vector<Span> spans = Sections(file, s);
    for (size_t n = spans.size(); n-- > 0;) {  // the last first: erasing keeps the earlier spans
      const Span& span = spans[n];
      for (size_t i = span.end; i-- > span.header + 1;) {
        const Reading r = Read(file.lines[i], file.utf8);
        if (r.kind == Reading::kEntry && EqualsIgnoreCase(r.name, k)) {
          file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(i));
          changed = true;
        }
      }
    }
    return changed;
  });
}

void DeleteSection(const Text& inifile, const Text& section) {
  const Text s = Name(section);
  ChangeProfile(inifile, false, [&](File& file) {
    const std::vector<Span> spans = Sections(file, s);
    for (size_t n = spans.size(); n-- > 0;) {  // the last first: erasing keeps the earlier spans
      const Span& span = spans[n];
      file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(span.header),
                       file.lines.begin() + static_cast<std::ptrdiff_t>(span.end));
    }
    return !spans.empty();
  });
}

}  // namespace quillon::profile
