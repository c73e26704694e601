// Profile (INI) files: named sections of key = value lines, read and written for
// the profile-file class and the component registration file.
//
// File rules:
//   - files are UTF-8 on disk (a UTF-8 byte-order mark is accepted and kept out);
//   - section and key names compare without regard to ASCII letter case, and spaces
//     at either end of a name are not part of it;
//   - spaces around a value in the file are not part of it; a value saved with spaces
//     at either end is written in double quotes so they survive, and a value read in
//     double quotes has them removed (as the Windows profile functions do);
//   - lines beginning with ';' or '#' are comments and are kept;
//   - a relative path is taken from the process's working directory;
//   - an entry that the file format cannot hold is not written: a line break in a
//     section, key or value, a ']' in a section name, a '=' in a key name or a key
//     beginning with ';', '#' or '[' (such an entry could add or change other entries).
//
// Writes are safe: the new content goes to a temporary file in the same folder,
// which then replaces the profile in one rename (a symbolic link is followed and the
// file it names is replaced, with its permissions kept), so a crash never leaves a
// half-written profile. A profile that exists but cannot be read is never replaced.
// Read-modify-write runs under one process-wide lock, so two threads saving entries
// of the same file both keep their entry (other processes are not locked out).
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>

#include "core/text.h"

namespace quillon::profile {

// The value of the entry; nullopt when the file, the section or the key is missing.
std::optional<Text> ReadValue(const Text& inifile, const Text& section, const Text& key);
// Sets the entry, creating the file, the section and the key as needed.
void WriteValue(const Text& inifile, const Text& section, const Text& key, const Text& value);
// Removes the entry; a missing file stays missing.
void DeleteValue(const Text& inifile, const Text& section, const Text& key);
// Removes the section with all its entries.
void DeleteSection(const Text& inifile, const Text& section);

}  // namespace quillon::profile
