/*
 * Finds or creates a per-user folder and vets it before use. PrivateFolder picks $XDG_RUNTIME_DIR,
 * or a folder named after the effective UID under TMPDIR or /tmp, and EnsurePrivateDirectory
 * creates it when missing and then inspects it with lstat.
 */
#include "platform/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace websaver::platform {

bool EnsurePrivateDirectory(const std::string& path, std::string* reason) {
  auto refuse = [&](const std::string& why) {
    if (reason) *reason = path + ": " + why;
    return false;
  };
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  struct stat st {};
  if (::lstat(bare.c_str(), &st) != 0) {
    if (errno != ENOENT) return refuse(std::strerror(errno));
    // EEXIST is tolerated because another process may create the folder between the two calls; the
    // second lstat then checks whatever is there.
    if (::mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST)
      return refuse(std::string("cannot create: ") + std::strerror(errno));
    if (::lstat(bare.c_str(), &st) != 0) return refuse(std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) return refuse("is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return refuse("is not a folder");
  if (st.st_uid != ::geteuid()) return refuse("belongs to another user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse("can be written by other users");
  return true;
}

std::string PrivateFolder(std::string* reason) {
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = runtime;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    folder = WithSlash(tmp && *tmp ? tmp : "/tmp") + "websaver-" + std::to_string(::geteuid());
  }
  if (!EnsurePrivateDirectory(folder, reason)) return {};
  return WithSlash(folder);
}

}  // namespace websaver::platform
