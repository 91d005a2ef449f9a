// Where the running program and its installed companions lie.
#pragma once

#include <string>

namespace websaver::platform {

// Full path of the running executable ("" when the system does not say).
std::string ExecutablePath();

// True when the running executable is the one in this project's build tree.
bool RunsFromBuildTree();

// The program's data folder (sample content, read-me), with trailing "/":
// the source tree while running from the build tree, else the installed one.
// WEBSAVER_DATA_DIR overrides it.
std::string DataFolder();

// The folder from which the program loads its helper libraries, with
// trailing "/": the build folder or the installed library folder.
// WEBSAVER_LIB_DIR overrides it.
std::string LibraryFolder();

}  // namespace websaver::platform
