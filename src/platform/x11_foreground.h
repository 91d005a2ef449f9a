// The desktop's active window (EWMH _NET_ACTIVE_WINDOW).
#pragma once

#include <cstdint>

namespace websaver::platform {

// The window the window manager reports as active; 0 when there is none or
// no display can be opened.
std::uint64_t ActiveWindow();

// Asks the window manager to make the window active again.
void ActivateWindow(std::uint64_t window);

}  // namespace websaver::platform
