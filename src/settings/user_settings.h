// The user's own choices for a saver with payload, kept in the per-user key
// store under "Software\Halvane\" + the executable's file name.
#pragma once

#include <string>

namespace websaver {

namespace platform {
class UserKeyStore;
}

// "Software\Halvane\" + the executable's file name, extension included.
std::string UserSettingsKey();

// Applies the stored values over SaverSettings: the five exit values for
// every kind, then those of the saver's kind. A missing key or value changes
// nothing; a value of the wrong type stops the reading there.
void ReadUserSettings();
void ReadUserSettings(const platform::UserKeyStore& store);

// Writes the fourteen values that the dialog offers. Throws
// platform::KeyStoreError (naming the store) when they cannot be stored.
void WriteUserSettings();
void WriteUserSettings(platform::UserKeyStore& store);

}  // namespace websaver
