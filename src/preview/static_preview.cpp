// Which preview a saver shows: the decision, apart from the windows.
#include "content/content_list.h"
#include "preview/preview_forms.h"
#include "settings/saver_settings.h"

namespace websaver {

bool StaticPreviewAvailable() {
  return SaverSettings.Build_UseStaticPreview && ResolveContentEntry(SaverSettings.Build_StaticImage);
}

}  // namespace websaver
