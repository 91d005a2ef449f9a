/*
 * Turns SIGTERM, SIGINT and SIGHUP into a quit of the GTK main loop. The signals stay blocked from
 * the start of main until a mode's loop is about to run, so one that arrives earlier waits as
 * pending. TerminationRequested and TerminationSignal check both the recorded signal and the
 * pending set.
 */
#include "host/termination.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

namespace websaver {

namespace {
int g_signal = 0;
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Returning G_SOURCE_CONTINUE keeps the handler installed for later signals. With no loop running,
// only the signal is recorded.
gboolean OnSignal(gpointer data) {
  g_signal = GPOINTER_TO_INT(data);
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}
}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSet();
  // Threads created later inherit this mask, so none of them receives the three signals.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void RouteTerminationSignalsToMainLoop() {
  // The GLib handlers are installed before unblocking, so a pending signal reaches them and not
  // the default action, which ends the process.
  for (int s : kSignals) g_unix_signal_add(s, OnSignal, GINT_TO_POINTER(s));
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // A signal that came while blocked has run its handler by now, or does so
  // on the loop's first turn.
  while (g_main_context_pending(nullptr) && g_signal == 0) g_main_context_iteration(nullptr, FALSE);
}

bool TerminationRequested() {
  if (g_signal != 0) return true;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (int s : kSignals)
    if (sigismember(&pending, s)) return true;
  return false;
}

int TerminationSignal() {
  if (g_signal != 0) return g_signal;
  sigset_t pending;
  sigemptyset(&pending);
  // Pending signals are checked in the order of kSignals, so SIGTERM wins when several wait.
  sigpending(&pending);
  for (int s : kSignals)
    if (sigismember(&pending, s)) return s;
  return 0;
}

}  // namespace websaver
