/*
 * Wraps X server queries for the show's screen. It reads the monitor layout through XRandR, reads
 * the size of another client's window with X errors muted, and suspends or resumes the server's
 * own screensaver.
 */
#include "platform/x11_screen.h"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>

namespace websaver::platform {

std::vector<Monitor> ScreenMonitors(Display* display) {
  std::vector<Monitor> monitors;
  if (!display) return monitors;
  int event = 0, error = 0;
  if (!XRRQueryExtension(display, &event, &error)) return monitors;
  int count = 0;
  // Passing True asks for active monitors only.
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (!info) return monitors;
  for (int i = 0; i < count; ++i)
    monitors.push_back(Monitor{info[i].x, info[i].y, info[i].width, info[i].height, info[i].primary != 0});
  XRRFreeMonitors(info);
  // Primary first; a screen without one marked primary keeps its order.
  std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  return monitors;
}

namespace {
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool WindowSize(Display* display, unsigned long window, int& width, int& height) {
  if (!display || window == 0) return false;
  // The first sync flushes errors from earlier requests, so the temporary handler mutes only this
  // query's error. The second sync makes that error arrive before the previous handler is
  // restored.
  XSync(display, False);
  auto previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes{};
  Status ok = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!ok) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

void SuspendScreenSaver(Display* display, bool suspend) {
  if (!display) return;
  int event = 0, error = 0;
  // Suspension needs the screensaver extension; without it, only the reset below takes place.
  if (XScreenSaverQueryExtension(display, &event, &error)) XScreenSaverSuspend(display, suspend ? True : False);
  // The show takes over the screen from a server screensaver already on.
  if (suspend) XForceScreenSaver(display, ScreenSaverReset);
  XFlush(display);
}

}  // namespace websaver::platform
