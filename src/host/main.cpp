// websaver: shows a list of web pages full screen, one after another.
//
// One start does one thing: the settings dialog, the full-screen show, the
// preview inside a host window, or the password change. Start-up is the same
// for every mode: the working folder, the single-instance lock, the command
// line, the payload, the settings and the content lists.

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
#include "platform/private_folder.h"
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
  if (RunsAsExe || Hosted) return RunShowForm();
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

  // An X screensaver daemon runs the show inside a window of its own (or on
  // the root window); xsecurelock passes the window in the environment only.
  const char* daemonWindow = std::getenv("XSCREENSAVER_WINDOW");
  if (!options.windowId.empty() || options.root || (daemonWindow && *daemonWindow && !options.check)) {
    Hosted = true;
    HostWindow = ParseWindowId(!options.windowId.empty() ? options.windowId
                               : options.root           ? std::string()
                                                        : daemonWindow);
    if (!options.root && HostWindow == 0) {
      std::fprintf(stderr, "websaver: not a window id: %s\n", daemonWindow);
      return 2;
    }
  }

  std::string reason;
  if (!SetUpWorkFolder(&reason)) {
    std::fprintf(stderr, "websaver: refusing the working folder %s\n", reason.c_str());
    return 1;
  }

  // One web saver at a time; a second start leaves the first one's working
  // folder alone. Hosted shows may run side by side, one per monitor, each
  // with a working folder of its own.
  platform::InstanceLock lock;
  if (Hosted) {
    WorkFolder = TempFolderPath() + "Trevix-hosted-" + std::to_string(::getpid()) + "/";
    if (!platform::EnsurePrivateDirectory(WorkFolder, &reason)) {
      std::fprintf(stderr, "websaver: refusing the working folder %s\n", reason.c_str());
      return 1;
    }
  } else if (lock.Acquire(TempFolderPath(), kInstanceLockName) == platform::InstanceLock::Result::HeldElsewhere) {
    if (options.check) std::fprintf(stderr, "websaver: another saver is running\n");
    return options.check ? 2 : 0;
  }

  if (Hosted) {
    RunMode = kRunShow;
  } else {
    const bool wantsShow = ParseSaverSwitches(options.saverArguments).show && !options.check;
    ParseCommandLine(options.saverArguments,
                     wantsShow ? std::function<WindowId()>(platform::ActiveWindow) : nullptr);
  }
  SaverKind = kWebSaver;
  ReadPayload();
  LoadSaver(SettingsOverrides{options.interval, options.order, options.urls});

  int status = 0;
  if (options.check) {
    status = PrintSaverCheck(std::cout);
    std::cout.flush();
  } else {
    status = RunModeWindows();
  }

  ClosePayload();
  CleanWorkFolder();
  if (Hosted) ::rmdir(WorkFolder.c_str());
  return status;
}
