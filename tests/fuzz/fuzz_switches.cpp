// Command lines: the input split at NUL bytes into arguments, read as the
// program's long options and as screensaver switches.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "host/command_line.h"

using namespace websaver;
using fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      size == 0 ? std::vector<std::string>{}
                : fuzzing::Split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');

  ProgramOptions options = ParseProgramOptions(args);
  Check(options.saverArguments.size() <= args.size(), "more saver arguments than arguments");
  for (const std::string& a : options.saverArguments)
    Check(a.rfind("--", 0) != 0, "a long option left to the switches: " + a);
  if (options.error.empty()) {
    // Without an error every argument is an option, the value after an
    // option that takes one, a daemon option, or a saver argument, in order.
    std::size_t next = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--settings" || a == "--interval" || a == "--order" || a == "--url" || a == "--window-id" ||
          a == "-window-id") {
        ++i;
      } else if (a == "-root") {
        continue;
      } else if (a.rfind("--", 0) != 0) {
        Check(next < options.saverArguments.size() && options.saverArguments[next] == args[i],
              "saver arguments out of order");
        ++next;
      }
    }
    Check(next == options.saverArguments.size(), "a saver argument from nowhere");
  }

  for (const std::vector<std::string>* list : {&args, &std::as_const(options.saverArguments)}) {
    SaverSwitches s = ParseSaverSwitches(*list);
    Check(s.runMode >= kRunDialogNoArgument && s.runMode <= kRunPasswordChange,
          "run mode out of range: " + std::to_string(s.runMode));
    Check(s.show == (s.runMode == kRunShow), "show flag disagrees with the run mode");
    Check(s.parentWindow == 0 || s.runMode == kRunPreview || s.runMode == kRunPasswordChange,
          "a parent window without /p or /a");
    if (s.parentWindow != 0)
      Check(ParseWindowId(std::to_string(s.parentWindow)) == s.parentWindow,
            "window id does not read back from its decimal form");
  }
  return 0;
}
