// The settings dialog.
#pragma once

namespace websaver {

void RunConfigForm();

}  // namespace websaver
