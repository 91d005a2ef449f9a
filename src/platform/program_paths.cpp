/*
 * Locates the program's data and helper-library folders. Each lookup first tries an environment
 * override. It then tries the compiled-in source or build folder, when the executable runs from
 * the build folder or the install folder is missing. Otherwise it uses the install folder.
 * RunsFromBuildTree compares the resolved build folder with the path given by /proc/self/exe.
 */
#include "platform/program_paths.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "platform/files.h"

#ifndef WEBSAVER_BUILD_DIR
#define WEBSAVER_BUILD_DIR ""
#endif
#ifndef WEBSAVER_SOURCE_DIR
#define WEBSAVER_SOURCE_DIR ""
#endif
#ifndef WEBSAVER_INSTALL_DATADIR
#define WEBSAVER_INSTALL_DATADIR "/usr/local/share/websaver"
#endif
#ifndef WEBSAVER_INSTALL_LIBDIR
#define WEBSAVER_INSTALL_LIBDIR "/usr/local/lib/websaver"
#endif

namespace websaver::platform {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // One byte is held back and the returned length is used directly, because readlink does not add
  // a terminating NUL.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

namespace {
std::string RealFolder(const std::string& path) {
  char buf[PATH_MAX];
  if (path.empty() || !::realpath(path.c_str(), buf)) return {};
  return WithSlash(buf);
}
std::string FromEnvironment(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? WithSlash(v) : std::string();
}
}  // namespace

bool RunsFromBuildTree() {
  // Computed once per process. An empty build folder, the default when none is compiled in, always
  // gives false. WithSlash makes "/p/build/" the prefix, so "/p/build2/x" does not match.
  static const bool answer = [] {
    std::string build = RealFolder(WEBSAVER_BUILD_DIR);
    std::string exe = ExecutablePath();
    return !build.empty() && exe.compare(0, build.size(), build) == 0;
  }();
  return answer;
}

std::string DataFolder() {
  if (auto v = FromEnvironment("WEBSAVER_DATA_DIR"); !v.empty()) return v;
  if (RunsFromBuildTree() || !FolderExists(WEBSAVER_INSTALL_DATADIR))
    if (FolderExists(WEBSAVER_SOURCE_DIR)) return WithSlash(WEBSAVER_SOURCE_DIR);
  return WithSlash(WEBSAVER_INSTALL_DATADIR);
}

std::string LibraryFolder() {
  if (auto v = FromEnvironment("WEBSAVER_LIB_DIR"); !v.empty()) return v;
  if (RunsFromBuildTree() || !FolderExists(WEBSAVER_INSTALL_LIBDIR))
    if (FolderExists(WEBSAVER_BUILD_DIR)) return WithSlash(WEBSAVER_BUILD_DIR);
  return WithSlash(WEBSAVER_INSTALL_LIBDIR);
}

}  // namespace websaver::platform
