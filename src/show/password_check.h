// The saver password: whether the show may end on an exit attempt.
#pragma once

#include "host/startup.h"

namespace websaver {

// True when the user's "ScreenSaveUsePassword" (key "Control Panel\desktop"
// of the user key store) is a non-zero number.
bool SaverPasswordSet();

enum class PasswordVerdict {
  Close,  // the show may end now
  Keep,   // the show goes on
  Ask,    // the user's password decides: ask for it
};

// What an exit attempt leads to. A saver started for a host window never
// ends this way; without a password the show ends at once.
PasswordVerdict VerifySaverPassword();

}  // namespace websaver
