/*
 * Passes each call on to the profile functions, which take the file name first where these methods
 * take it last.
 */
#include "util/iniprefs.h"

#include "platform/profile_file.h"

namespace quillon {

void InIPrefs::ProfileSaveItem(Text& lpSectionName, Text& lpKeyName, Text& lpValue, Text& inifile) {
  profile::WriteValue(inifile, lpSectionName, lpKeyName, lpValue);
}

Text InIPrefs::ProfileGetItem(Text& lpSectionName, Text& lpKeyName, Text& defaultValue, Text& inifile) {
  // The default replaces a missing entry only; an entry found with an empty text is returned
  // empty.
  Text out = profile::ReadValue(inifile, lpSectionName, lpKeyName).value_or(defaultValue);
  if (out.size() > kProfileValueLimit) out.resize(kProfileValueLimit);
  return out;
}

void InIPrefs::ProfileDeleteItem(Text& lpSectionName, Text& lpKeyName, Text& inifile) {
  profile::DeleteValue(inifile, lpSectionName, lpKeyName);
}

void InIPrefs::ProfileDeleteSection(Text& lpSectionName, Text& inifile) {
  profile::DeleteSection(inifile, lpSectionName);
}

}  // namespace quillon
