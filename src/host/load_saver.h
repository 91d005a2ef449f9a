// Loading a saver: settings, the user's own values and the content lists.
#pragma once

#include <iosfwd>

namespace websaver {

// Seeds the random generator, sets up the start-up paths, reads the settings
// file, the user's values (with a payload), and builds and shuffles the lists.
void LoadSaver();

// Prints the effective settings and every entry of the five lists resolved as
// their users resolve them. Returns 0 when every web page and music track
// resolves, 1 otherwise.
int PrintSaverCheck(std::ostream& out);

}  // namespace websaver
