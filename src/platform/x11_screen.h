// The X server's view of the screen: its monitors (XRandR, which also sees
// monitors made with "xrandr --setmonitor") and the screensaver of the server.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/monitor.h"

namespace websaver::platform {

// The monitors of the display's default screen, primary first. Empty when
// XRandR cannot tell.
std::vector<Monitor> ScreenMonitors(Display* display);

// The size of a window of any client; false when the window is gone.
bool WindowSize(Display* display, unsigned long window, int& width, int& height);

// Keeps the X server from starting its own screensaver while suspended. The
// server lifts it by itself when this process's connection ends.
void SuspendScreenSaver(Display* display, bool suspend);

}  // namespace websaver::platform
