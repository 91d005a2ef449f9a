/*
 * Reads and sets the EWMH active window. Each call opens a short-lived display connection, which
 * DisplayPtr closes on every return path.
 */
#include "platform/x11_foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace websaver::platform {

namespace {
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
}  // namespace

std::uint64_t ActiveWindow() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  // With only_if_exists set to True, a window manager that never created the atom gives None,
  // meaning there is no active window.
  Atom active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", True);
  if (active == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::uint64_t window = 0;
  if (XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), active, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32 && count == 1)
      window = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return window;
}

void ActivateWindow(std::uint64_t window) {
  if (window == 0) return;
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
  event.xclient.window = static_cast<Window>(window);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager or similar, as the user asked for it
  event.xclient.data.l[1] = CurrentTime;
  // EWMH has the request sent to the root window with these masks, so that the window manager, not
  // the target window, receives it.
  XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display.get());
}

}  // namespace websaver::platform
