#include "dialog/config_form.h"

#include "host/mode_window.h"
#include "settings/saver_settings.h"

namespace websaver {

void RunConfigForm() {
  RunModeWindow("Web Saver Setting - " + SaverSettings.ScrName,
                "Settings of " + SaverSettings.ScrName + ". Press any key to close.");
}

}  // namespace websaver
