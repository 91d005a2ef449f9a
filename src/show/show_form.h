// The full-screen show.
#pragma once

namespace websaver {

// Creates the show window, runs it until it closes.
void RunShowForm();

}  // namespace websaver
