// The screensaver switches and the program's own long options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/startup.h"

namespace websaver {

struct SaverSwitches {
  std::int32_t runMode = kRunDialogNoArgument;
  WindowId parentWindow = 0;
  bool show = false;  // the switch asks for the full-screen show
};

// Reads the screensaver switches: only the first two arguments count.
SaverSwitches ParseSaverSwitches(const std::vector<std::string>& args);

// Reads a window id as the switches give it: decimal, or hexadecimal after
// "0x" or "$"; 0 when it is not a valid window id.
WindowId ParseWindowId(const std::string& text);

// Sets RunMode, ParentWindow and, for the show, PreviousForegroundWindow
// (asked of activeWindow, which may be empty).
void ParseCommandLine(const std::vector<std::string>& args,
                      const std::function<WindowId()>& activeWindow);

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool check = false;
  std::string settingsFile;
  bool root = false;                 // -root: on the root window, for a daemon
  std::string windowId;              // -window-id ID: inside that window
  std::optional<std::int32_t> interval, order;  // --interval N, --order N
  std::vector<std::string> urls;     // --url ADDRESS, again and again
  std::vector<std::string> saverArguments;  // everything else, in order
  std::string error;                        // a long option that is not ours
};

// Arguments that begin with "--" are the program's own options; every other
// argument is left to the screensaver switches.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace websaver
