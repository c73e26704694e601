// Profile (INI) files: named sections of key=value lines, read and written for the
// profile-file class and the component registration file. Our own line-based reader
// and writer: a general INI library rewrites whole files, which the site's other
// programs would not recognise as theirs.
//
// File rules, those of the platform's profile functions:
//   - files are in the host's single-byte code page, Windows-1252, as the files the
//     site's other programs write: bytes are read as Windows-1252 characters and values
//     written in it (a character the code page cannot hold is written as "?"); a file
//     that starts with a UTF-8 byte-order mark is read and written as UTF-8;
//   - a change rewrites only the lines it concerns: every other line, comment and
//     blank line stays byte for byte, and so do the file's line breaks (a new line ends
//     as the file's first line does; a new file uses CR LF);
//   - an entry is written "key=value"; a new key goes after the last line of its
//     section, a new section at the end of the file;
//   - section and key names compare without regard to letter case, and spaces and tabs
//     at either end of a name are not part of it; a key that appears twice reads as
//     its first entry, and deleting it removes every entry;
//   - spaces and tabs around a value are not part of it, nor is one pair of matching
//     quotes (" or ') around it; a value that would otherwise read back changed (spaces
//     at either end, or itself in quotes) is written in double quotes, so every value
//     reads back exactly as saved;
//   - lines beginning with ';' or '#' are comments;
//   - a relative path is taken from the process's working directory;
//   - an entry that the file format cannot hold is not written: a line break in a
//     section, key or value, an empty name, a ']' in a section name, a '=' in a key
//     name or a key beginning with ';', '#' or '[' (such an entry could add or change
//     other entries).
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
