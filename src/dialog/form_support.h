// Small pieces of window glue shared by the settings dialog and the preview.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace websaver {

// Text from a settings file as the windows show it: UTF-8 as it is, other
// bytes read as Windows-1252 (settings files written on Windows); stops at
// a NUL byte.
std::string DisplayText(const std::string& bytes);

// Opens a web or mail address with the user's own program; anything else
// is refused (see OpenableAddress). Failures are not reported.
void OpenAddress(const std::string& address);

// Shows the hand cursor while the pointer is over widget (an event box or
// any widget that gets enter and leave events).
void UseHandCursor(GtkWidget* widget);

}  // namespace websaver
