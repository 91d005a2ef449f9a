// The full-screen show.
#pragma once

namespace websaver {

// Creates the show window, runs it until it closes. Returns the process's
// exit status.
int RunShowForm();

}  // namespace websaver
