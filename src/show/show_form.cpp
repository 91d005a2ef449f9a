#include "show/show_form.h"

#include "host/mode_window.h"
#include "settings/saver_settings.h"

namespace websaver {

void RunShowForm() {
  std::string text = SaverSettings.ScrName + "\n\n" + std::to_string(SaverSettings.WebList.size()) +
                     " pages. Press any key to end.";
  RunModeWindow("websaver show", text);
}

}  // namespace websaver
