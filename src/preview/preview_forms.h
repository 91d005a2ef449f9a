// The preview: the saver's fixed picture (TCommercePreviewForm) or its name
// with the credit line (TOtherPreviewForm), drawn inside the host window
// that the preview switch names, or as an ordinary window without one.
#pragma once

namespace websaver {

// True when the saver's fixed preview picture is on and Build_StaticImage
// resolves (in place) to an existing file.
bool StaticPreviewAvailable();

// Shows the preview and runs until the host window goes away (or, for an
// ordinary window, until it is closed). A host window that does not exist
// is reported on standard error and nothing is shown.
void RunPreviewForm();

}  // namespace websaver
