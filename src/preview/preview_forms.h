// The preview drawn for a host window.
#pragma once

namespace websaver {

// True when the saver's fixed preview picture is on and resolves to a file.
bool StaticPreviewAvailable();

void RunPreviewForm();

}  // namespace websaver
