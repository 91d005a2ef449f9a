/*
 * Turns settings-file bytes into text the windows can show, opens an address only after
 * OpenableAddress lets it through, and gives link labels a hand cursor by hooking their enter and
 * leave events.
 */
#include "dialog/form_support.h"

#include "dialog/config_model.h"
#include "platform/gobject_ptr.h"
#include "platform/shell_open.h"

namespace websaver {

std::string DisplayText(const std::string& bytes) {
  // Everything from the first NUL on is dropped before any check or conversion.
  std::string text = bytes.substr(0, bytes.find('\0'));
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gsize written = 0;
  // Text that is not valid UTF-8 is decoded as Windows-1252; written receives the converted
  // length, which the returned string uses.
  platform::GCharPtr converted(
      g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "WINDOWS-1252", nullptr, &written, nullptr));
  if (converted) return std::string(converted.get(), written);
  // Bytes that even Windows-1252 does not define: shown as replacement marks.
  platform::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid ? std::string(valid.get()) : std::string();
}

void OpenAddress(const std::string& address) {
  const std::string openable = OpenableAddress(address);
  if (!openable.empty()) platform::ShellOpen(openable);
}

namespace {
gboolean OnEnter(GtkWidget* widget, GdkEventCrossing*, gpointer) {
  // The cursor is set on the toplevel's window and stays until OnLeave resets it; returning FALSE
  // lets other handlers still see the event.
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  if (!window) return FALSE;
  platform::GObjectPtr<GdkCursor> hand(gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer"));
  gdk_window_set_cursor(window, hand.get());
  return FALSE;
}
gboolean OnLeave(GtkWidget* widget, GdkEventCrossing*, gpointer) {
  if (GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget)))
    gdk_window_set_cursor(window, nullptr);
  return FALSE;
}
}  // namespace

void UseHandCursor(GtkWidget* widget) {
  // Without these event masks the widget would not receive the crossing signals connected below.
  gtk_widget_add_events(widget, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(widget, "enter-notify-event", G_CALLBACK(OnEnter), nullptr);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnLeave), nullptr);
}

}  // namespace websaver
