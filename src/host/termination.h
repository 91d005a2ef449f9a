// SIGTERM, SIGINT and SIGHUP end every mode through its normal close, so the
// working folder is always emptied.
#pragma once

namespace websaver {

// Blocks the three signals; call first thing in main, before any thread.
void BlockTerminationSignals();

// Routes the three signals into the GLib main loop: each one quits the loop
// that runs the mode's window, then unblocks them.
void RouteTerminationSignalsToMainLoop();

// True once a termination signal has arrived (or is pending while blocked).
bool TerminationRequested();

// The signal that asked for the end, 0 when none.
int TerminationSignal();

}  // namespace websaver
