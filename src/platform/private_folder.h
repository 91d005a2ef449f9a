// The user's private folder for the program's working files and its lock.
#pragma once

#include <string>

namespace websaver::platform {

// $XDG_RUNTIME_DIR when set, else ${TMPDIR:-/tmp}/websaver-<uid>, created
// with mode 0700 when missing. The folder is refused when it is a symbolic
// link, not a directory, owned by another user, or open to other users.
// Returns the folder with a trailing "/", or "" with reason set.
std::string PrivateFolder(std::string* reason = nullptr);

// Checks that path is a real directory (not a link) owned by the current user
// and not writable by group or others; creates it (mode 0700) when missing.
bool EnsurePrivateDirectory(const std::string& path, std::string* reason);

}  // namespace websaver::platform
