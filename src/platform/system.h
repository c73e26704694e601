// The few operating-system services the subsystems need: file paths, the file that
// holds this library's code, and random numbers.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/text.h"

namespace quillon::system {

// The path of a file a caller names, in the system's encoding (UTF-8). A name holding
// U+0000 is a bad file name (Error 52): the system would read only the part before it,
// and a file of another name would be read or written.
std::string FilePath(TextView name);
// The absolute path with every symbolic link resolved; empty when the file does not exist.
std::string CanonicalPath(const std::string& path);
// True for an existing regular file (a link is followed).
bool IsRegularFile(const std::string& path);
// The file holding the code of this library (the shared library, or the program it is
// linked into), as an absolute path; empty when it cannot be found.
std::string CodeFilePath();
// True when CodeFilePath is a file of the build tree this code was compiled in
// (QUILLON_BUILD_DIR): only such a build looks for its files in the source tree.
bool RunsFromBuildTree();
// `relative` (a path from the folder of CodeFilePath) as an absolute, normal path;
// empty when CodeFilePath is not known.
std::string BesideCode(const std::string& relative);
// A number from the operating system's random source; fails with Error when the
// source cannot be read.
uint32_t RandomNumber();

}  // namespace quillon::system
