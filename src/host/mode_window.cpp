/*
 * Shows a titled window with a wrapped label and blocks in the GTK main loop until a key, the
 * close button or a termination signal ends it.
 */
#include "host/mode_window.h"

#include <gtk/gtk.h>

#include "host/termination.h"

namespace websaver {

namespace {
gboolean OnKey(GtkWidget* window, GdkEventKey*, gpointer) {
  gtk_widget_destroy(window);
  return TRUE;
}
void OnDestroy(GtkWidget*, gpointer data) {
  *static_cast<GtkWidget**>(data) = nullptr;
  // The destroy may come from RunModeWindow itself with no loop running, and gtk_main_quit must
  // not be called then.
  if (gtk_main_level() > 0) gtk_main_quit();
}
}  // namespace

void RunModeWindow(const std::string& title, const std::string& text) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 200);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), &window);
  gtk_widget_show_all(window);
  // A signal that came before this point found no loop to quit, so entering the loop now would
  // wait for a quit that never comes.
  if (!TerminationRequested()) gtk_main();
  if (window) gtk_widget_destroy(window);
}

}  // namespace websaver
