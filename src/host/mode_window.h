// A plain window standing in for a mode's own window: it shows what the
// mode is and closes on any key.
#pragma once

#include <string>

namespace websaver {

// Runs the window's main loop until it closes. Returns when the window has
// gone (a key, the close button, or a termination signal).
void RunModeWindow(const std::string& title, const std::string& text);

}  // namespace websaver
