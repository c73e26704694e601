// dllInfo (quillon.dllInfo): for a component's programmatic identifier, the file that
// implements it and that file's version text, so a page can show which build of a
// component is installed.
//
// A component is found in two steps, identifier -> class id -> server path, read from
// the host's component registry:
//
// 1. The registration file named by QUILLON_COMPONENT_REGISTRY (default
//    /etc/quillon/components.ini), a profile file read as platform/profile_file.h
//    says (Windows-1252 unless it starts with a UTF-8 byte-order mark, names compared
//    without regard to letter case). A registry key's default value is written as an entry
//    named after the key's last component, in the section of its parent key; a named
//    value is an entry of the key's own section:
//
//      ; identifier -> class id (the key quillon.address\CLSID)
//      [quillon.address]
//      CLSID={5D0C5E0A-3B1F-3C42-9E7D-6A0F1B2C3D4E}
//
//      ; class id -> server: an in-process library and/or a local server command
//      [CLSID\{5D0C5E0A-3B1F-3C42-9E7D-6A0F1B2C3D4E}]
//      InprocServer32=/usr/lib/x86_64-linux-gnu/libquillon.so.1
//      LocalServer32=/usr/bin/quillon serve
//
//    A local server entry wins over an in-process one. Texts are returned as
//    registered (not expanded); a text of 1024 bytes or more counts as absent.
//
// 2. Built in, beneath the file (an entry of the file wins): every identifier the host
//    registered (SetRegisteredIdentifiers) has a stable class id derived from its identifier (ClassIdFor),
//    whose in-process server is the file holding this library's code.
//
// VersionInfo gives this library's build version (QUILLON_VERSION) for a path that is
// this library; for another existing file, the version in a shared-object name
// ("libfoo.so.1.2.3" gives "1.2.3"); otherwise the empty text. Every failure (an
// unregistered identifier, a missing server, a file without a version) gives the
// empty text, never an error.
//
// No state; any number of objects on any threads (the file is read on every call).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/variant.h"

namespace quillon {

class dllInfo : public Object {
 public:
  Text VersionInfo(Text& sObject);
  Text DllPath(Text& sObject);

 private:
  // The text of a value under a key path ("a\b\c"); the empty name is the default value.
  Text ReadRegistryString(const Text& keyPath, const Text& valueName) const;
  Text GetServerPath(const Text& sObject) const;
  Text FindClassServer(const Text& classId) const;
  Text GetFileVersion(const Text& path) const;
};

// The host hands over the identifiers of its classes here when it starts; without a
// source only the registration file answers.
void SetRegisteredIdentifiers(std::function<std::vector<Text>()> source);

// The class id the built-in registration gives an identifier: a name-based UUID
// (version 3) of the identifier in lower case, upper-case hexadecimal in braces.
Text ClassIdFor(TextView prog_id);

// The file holding this library's code (the shared library, or the program it is
// linked into), as an absolute path; empty when it cannot be found.
std::string LibraryPath();

}  // namespace quillon
