/*
 * Loads a zip archive into an ordered list of named byte strings and writes such a list back out
 * as a new archive. Reading takes in every entry before returning, so no archive handle outlives
 * the call, and lookups and additions work purely on memory. Template reads go through a
 * process-wide map keyed by path, guarded by one mutex and checked against the file's stat data.
 * Callers get their own copy of a kept package, so editing it leaves the map's copy alone.
 * Failures in reading and writing surface as thrown Error values.
 */
#include "platform/docx/package.h"

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/error.h"

namespace quillon::docx {

namespace {

// Drops at most one leading slash from each name and folds only A-Z, so "/word/Document.xml"
// equals "word/document.xml", while bytes outside ASCII must match exactly.
bool SamePartName(std::string_view a, std::string_view b) {
  if (!a.empty() && a[0] == '/') a.remove_prefix(1);
  if (!b.empty() && b[0] == '/') b.remove_prefix(1);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Error NotADocument(const std::string& path, const std::string& why) {
  return Error(errors::kInvalidFileFormat, u"Invalid file format: " + FromUtf8(path) + u" (" + FromUtf8(why) + u")");
}

// Discarding drops pending changes instead of writing them, so an exception during Write leaves
// the target as it was.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// What tells one state of a file from another.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// Returns false, with the stamp untouched, for a path that cannot be examined or is not a regular
// file.
bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// A file changed this recently may change again within the same clock tick unseen.
constexpr time_t kSettledSeconds = 2;

// Both times must be old enough: a file modified at second 100 is unsettled at 101 and settled at
// 102. A time in the future gives a negative age and counts as unsettled.
bool Settled(const FileStamp& stamp) {
  const time_t now = std::time(nullptr);
  return now - stamp.modified.tv_sec >= kSettledSeconds && now - stamp.changed.tv_sec >= kSettledSeconds;
}

struct CachedTemplate {
  FileStamp stamp;
  Package package;
};

constexpr size_t kMaxCachedTemplates = 16;

std::mutex& TemplatesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Use only while holding TemplatesMutex().
std::map<std::string, CachedTemplate>& Templates() {
  static std::map<std::string, CachedTemplate> templates;
  return templates;
}

}  // namespace

Package Package::ReadTemplate(const std::string& path) {
  FileStamp before;
  if (!StampOf(path, &before)) return Read(path);  // with the reason it cannot be read
  {
    std::lock_guard<std::mutex> lock(TemplatesMutex());
    auto it = Templates().find(path);
    // The copy is made before the lock is released, so another thread cannot clear the map in the
    // middle of it.
    if (it != Templates().end() && it->second.stamp == before) return it->second.package;
  }
  // Read without the lock, so a slow file does not hold up other threads. Two threads may read the
  // same file at once; the later store replaces the earlier.
  Package package = Read(path);
  FileStamp after;
  // The second stamp catches a file changed during the read, whose bytes would otherwise be kept
  // under the wrong stamp.
  if (Settled(before) && StampOf(path, &after) && after == before) {
    std::lock_guard<std::mutex> lock(TemplatesMutex());
    std::map<std::string, CachedTemplate>& templates = Templates();
    // A new path arriving at a full map empties it, so the 17th path leaves just itself.
    // Refreshing a path already present adds nothing and clears nothing.
    if (templates.size() >= kMaxCachedTemplates && templates.count(path) == 0) templates.clear();
    templates[path] = CachedTemplate{before, package};
  }
  return package;
}

Package Package::Read(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    throw Error(errors::kFileNotFound, u"File not found: " + FromUtf8(path));
  }
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string because the text belongs to the error object finished on the next line.
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw NotADocument(path, why);
  }
  Package package;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  size_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      throw NotADocument(path, zip_strerror(archive.get()));
    }
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // a folder entry holds nothing
    // An entry without a recorded size counts as empty, and is rejected below if it turns out to
    // have content.
    const size_t size = (st.valid & ZIP_STAT_SIZE) ? static_cast<size_t>(st.size) : 0;
    // Subtracting avoids overflow in the sum, and total never exceeds the limit, so the difference
    // cannot wrap. With 500 MiB read, a 13 MiB entry fails against the 12 MiB left.
    if (size > kMaxPackageBytes - total) throw NotADocument(path, "too large");
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) throw NotADocument(path, zip_strerror(archive.get()));
    std::string data(size, '\0');
    zip_int64_t got = size == 0 ? 0 : zip_fread(file.get(), data.data(), size);
    char extra = 0;
    // The additional one-byte read must return 0: a positive result means more data than declared,
    // a negative one a read error.
    if (got != static_cast<zip_int64_t>(size) || zip_fread(file.get(), &extra, 1) != 0) {
      throw NotADocument(path, "damaged entry " + name);
    }
    total += size;
    package.entries_.push_back({std::move(name), std::move(data)});
  }
  return package;
}

// The first match in stored order wins. The pointer goes into the vector, so a later Add may
// invalidate it.
PackageEntry* Package::Find(const std::string& part_name) {
  for (auto& e : entries_) {
    if (SamePartName(e.name, part_name)) return &e;
  }
  return nullptr;
}

const PackageEntry* Package::Find(const std::string& part_name) const {
  return const_cast<Package*>(this)->Find(part_name);
}

// Existing names are not checked: after adding a duplicate, Find still returns the earlier entry.
// The reference holds until the next Add.
PackageEntry& Package::Add(const std::string& part_name, std::string data) {
  std::string name = part_name;
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  entries_.push_back({std::move(name), std::move(data)});
  return entries_.back();
}

void Package::Write(const std::string& path) const {
  if (path.empty()) throw Error(errors::kBadFileName, u"Bad file name or number");
  std::error_code ec;
  const std::filesystem::path target(path);
  // A bare file name has no parent path and is checked against the current folder.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(errors::kPathNotFound, u"Path not found: " + FromUtf8(path));
  }
  const auto access_error = [&](const std::string& why) {
    return Error(errors::kPathFileAccess, u"Path/File access error: " + FromUtf8(path) + u" (" + FromUtf8(why) + u")");
  };
  if (std::filesystem::is_directory(target, ec)) throw access_error("a folder of that name exists");
  int code = 0;
  // libzip writes a temporary file beside the target and renames it on close.
  zip_t* raw = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (raw == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw access_error(why);
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(raw);
  const time_t now = std::time(nullptr);
  for (const auto& e : entries_) {
    // The final 0 leaves the buffer owned by the entry; libzip reads it during zip_close, so
    // entries_ must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive.get(), e.data.data(), e.data.size(), 0);
    if (source == nullptr) throw access_error(zip_strerror(archive.get()));
    const zip_int64_t index = zip_file_add(archive.get(), e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when adding succeeds, so here it must be freed by
      // hand.
      zip_source_free(source);
      throw access_error(zip_strerror(archive.get()));
    }
    // The fastest deflate: documents are small and mostly markup, which it packs well.
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), now, 0);
  }
  // The compressing and writing happen here. On failure the archive stays open and its owner
  // discards it; on success it is already freed, so ownership must be given up.
  if (zip_close(archive.get()) != 0) throw access_error(zip_strerror(archive.get()));
  static_cast<void>(archive.release());  // closed and freed by zip_close
}

}  // namespace quillon::docx
