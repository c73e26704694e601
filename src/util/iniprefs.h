// InIPrefs (quillon.InIPrefs): reads, writes and deletes entries of profile (INI)
// files, named sections of key = value lines, for pages that keep small settings in
// such files.
//
// Four effects: save an entry (creating the file, section and key as needed), read an
// entry (the default when the file, section or key is missing; a value is returned
// cut to its first 2047 characters, and so is a default), delete an entry, delete a
// section with all its entries. Failures are not reported: a file that cannot be read
// gives the default, a file that cannot be written is left as it was.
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
// Objects hold no state; any number on any threads.
#pragma once

#include "general/variant.h"

namespace quillon {

class InIPrefs : public Object {
 public:
  void ProfileSaveItem(Text& lpSectionName, Text& lpKeyName, Text& lpValue, Text& inifile);
  Text ProfileGetItem(Text& lpSectionName, Text& lpKeyName, Text& defaultValue, Text& inifile);
  void ProfileDeleteItem(Text& lpSectionName, Text& lpKeyName, Text& inifile);
  void ProfileDeleteSection(Text& lpSectionName, Text& inifile);
};

// The longest value a read returns, in characters.
constexpr size_t kProfileValueLimit = 2047;

}  // namespace quillon
