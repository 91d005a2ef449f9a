// The saver password: whether the show may end on an exit attempt.
#pragma once

#include "host/startup.h"

namespace websaver {

// True when the user's "ScreenSaveUsePassword" (key "Control Panel\desktop"
// of the user key store) is a non-zero number.
bool SaverPasswordSet();

// True when the show may close. A saver started for a host window never
// closes this way.
bool VerifySaverPassword(WindowId window, bool showCursor);

}  // namespace websaver
