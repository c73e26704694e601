// The zip package of a WordprocessingML file, held in memory: every entry's bytes in
// the order the file stored them. Read once when a template is opened (so the template
// may change or vanish afterwards), written again on save. Inside platform/docx only.
//
// Thread safety: a Package belongs to one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace quillon::docx {

struct PackageEntry {
  std::string name;  // as stored, no leading '/'
  std::string data;
};

class Package {
 public:
  // Reads every entry of the zip file. Fails with Error: 53 when the file is missing,
  // 321 when it is not a zip file (or an entry cannot be read, or the entries would
  // unpack to more than a document may hold).
  static Package Read(const std::string& path);
  // Read, with the entries of a template kept for the process: a file read before is
  // read again only once it changed (another file at the path, another size, a new
  // modification or change time). A file changed within the last seconds is read each
  // time, as a change in the same tick of the file system's clock would not show.
  // Any thread.
  static Package ReadTemplate(const std::string& path);

  // The entry of that part name (a leading '/' and letter case ignored); null when none.
  PackageEntry* Find(const std::string& part_name);
  const PackageEntry* Find(const std::string& part_name) const;
  // Adds an entry at the end.
  PackageEntry& Add(const std::string& part_name, std::string data);

  // Writes every entry, deflated, to `path`, replacing the file in one step. Fails with
  // Error: 52 for an empty name, 76 when the folder does not exist, 75 otherwise.
  void Write(const std::string& path) const;

  const std::vector<PackageEntry>& entries() const { return entries_; }

 private:
  std::vector<PackageEntry> entries_;
};

// The most a package may unpack to (a guard against files made to exhaust memory).
constexpr size_t kMaxPackageBytes = 512u << 20;

}  // namespace quillon::docx
