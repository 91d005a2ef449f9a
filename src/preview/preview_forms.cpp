#include "preview/preview_forms.h"

#include "content/content_list.h"
#include "host/mode_window.h"
#include "settings/saver_settings.h"

namespace websaver {

bool StaticPreviewAvailable() {
  return SaverSettings.Build_UseStaticPreview && ResolveContentEntry(SaverSettings.Build_StaticImage);
}

void RunPreviewForm() {
  if (StaticPreviewAvailable()) {
    RunModeWindow("websaver preview", "Preview picture: " + SaverSettings.Build_StaticImage);
  } else {
    RunModeWindow("websaver preview", SaverSettings.ScrName);
  }
}

}  // namespace websaver
