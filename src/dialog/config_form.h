// The settings dialog (TDistributeConfigForm): the saver's title, credits,
// banner and read-me text, and the options the user may change. OK stores
// them in the settings file and, for a saver with payload, in the user's key
// store; Cancel and the close button store nothing.
#pragma once

namespace websaver {

// Shows the dialog on SaverSettings and runs until it closes.
void RunConfigForm();

}  // namespace websaver
