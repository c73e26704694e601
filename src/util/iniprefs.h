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
// The file rules are those of platform/profile_file.h.
//
// Objects hold no state; any number on any threads.
#pragma once

#include "core/variant.h"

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
