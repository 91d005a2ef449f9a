// websaver: shows a list of web pages full screen, one after another.
//
// One start does one thing: the settings dialog, the full-screen show, the
// preview inside a host window, or the password change. Start-up is the same
// for every mode: the working folder, the single-instance lock, the command
// line, the payload, the settings and the content lists.

#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dialog/config_form.h"
#include "host/command_line.h"
#include "host/helpers.h"
#include "host/load_saver.h"
#include "host/payload.h"
#include "host/startup.h"
#include "host/termination.h"
#include "platform/instance_lock.h"
#include "platform/x11_foreground.h"
#include "preview/preview_forms.h"
#include "show/show_form.h"

using namespace websaver;

namespace {

// On Linux the account password is the saver password: there is nothing to
// change, as when the password library is missing.
int ChangeSaverPassword() { return -1; }

// Runs the window of the mode. Returns the process's exit status.
int RunModeWindows() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "websaver: cannot open the display\n");
    return 1;
  }
  RouteTerminationSignalsToMainLoop();
  if (RunsAsExe) return RunShowForm();
  if (RunMode == kRunPasswordChange && ParentWindow != 0) {
    ChangeSaverPassword();
    return 0;
  }
  switch (RunMode) {
    case kRunDialogNoArgument:
    case kRunDialog:
      RunConfigForm();
      break;
    case kRunShow: {
      int status = RunShowForm();
      if (PreviousForegroundWindow != 0) platform::ActivateWindow(PreviousForegroundWindow);
      return status;
    }
    case kRunPreview:
      RunPreviewForm();
      break;
    default:
      break;  // the password change without a window: nothing to show
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  BlockTerminationSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  ProgramOptions options = ParseProgramOptions(args);
  if (!options.error.empty()) {
    std::fprintf(stderr, "websaver: %s\n%s", options.error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("websaver %s\n", WEBSAVER_VERSION);
    return 0;
  }
  SettingsFileOverride = options.settingsFile;

  std::string reason;
  if (!SetUpWorkFolder(&reason)) {
    std::fprintf(stderr, "websaver: refusing the working folder %s\n", reason.c_str());
    return 1;
  }

  // One web saver at a time; a second start leaves the first one's working
  // folder alone.
  platform::InstanceLock lock;
  if (lock.Acquire(TempFolderPath(), kInstanceLockName) == platform::InstanceLock::Result::HeldElsewhere) {
    if (options.check) std::fprintf(stderr, "websaver: another saver is running\n");
    return options.check ? 2 : 0;
  }

  const bool wantsShow = ParseSaverSwitches(options.saverArguments).show && !options.check;
  ParseCommandLine(options.saverArguments,
                   wantsShow ? std::function<WindowId()>(platform::ActiveWindow) : nullptr);
  SaverKind = kWebSaver;
  ReadPayload();
  LoadSaver();

  int status = 0;
  if (options.check) {
    status = PrintSaverCheck(std::cout);
    std::cout.flush();
  } else {
    status = RunModeWindows();
  }

  ClosePayload();
  CleanWorkFolder();
  return status;
}
