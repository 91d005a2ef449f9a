// Opening an address with the user's own program for it.
#pragma once

#include <string>

namespace websaver::platform {

// Starts "xdg-open ADDRESS" (an argument vector, never a shell) and does not
// wait for it. False when it could not be started.
bool ShellOpen(const std::string& address);

}  // namespace websaver::platform
