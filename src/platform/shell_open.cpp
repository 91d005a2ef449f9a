/*
 * Launches xdg-open on an address in the background through GLib, searching PATH and discarding
 * its output. A spawn error is freed and reported only as false.
 */
#include "platform/shell_open.h"

#include <glib.h>

namespace websaver::platform {

bool ShellOpen(const std::string& address) {
  if (address.empty()) return false;
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(address.c_str()), nullptr};
  GError* error = nullptr;
  gboolean ok = g_spawn_async(nullptr, argv, nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                              nullptr, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

}  // namespace websaver::platform
