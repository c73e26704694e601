// Where the command finds its files (the site's static files and templates, the CPD
// template): in the source and build trees when the program is the one the build
// made, else beside the installed program, wherever the install was put.
#pragma once

#include <string>

namespace quillon::site {

// True when the running program is a file of the build tree it was compiled in
// (QUILLON_BUILD_DIR); an installed copy, or one moved elsewhere, is not.
bool RunsFromBuildTree();
// `relative` (a path from the folder of the running program, such as
// ../share/quillon/site) as an absolute, normal path; empty when the program's own path
// is not known.
std::string BesideProgram(const std::string& relative);

}  // namespace quillon::site
