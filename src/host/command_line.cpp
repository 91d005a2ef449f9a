/*
 * Reads the command line two ways. ParseProgramOptions takes the "--" options and the daemon flags
 * and keeps every other argument, in order, in saverArguments. ParseSaverSwitches reads a
 * Windows-style switch list, and ParseCommandLine stores its result in the shared RunMode,
 * ParentWindow and PreviousForegroundWindow. kUsage is the help text covering both.
 */
#include "host/command_line.h"

#include "settings/ini_document.h"

namespace websaver {

const char* const kUsage =
    "Usage: websaver [OPTION]... [SWITCH [WINDOW]]\n"
    "Shows a list of web pages full screen, one after another.\n"
    "\n"
    "Switches (the first character, / or -, is ignored; case does not matter):\n"
    "  /s          run the full-screen show\n"
    "  /c          open the settings dialog (also with no switch at all)\n"
    "  /p WINDOW   draw the preview inside the X window WINDOW\n"
    "  /a WINDOW   change the saver password (nothing to do on Linux)\n"
    "\n"
    "Options:\n"
    "  --check            load the saver as a start would and print its settings\n"
    "                     and content; exit 1 when a web page or a music track is\n"
    "                     missing, 2 when another instance runs\n"
    "  --settings FILE    use this settings file instead of the saver's own\n"
    "  --interval N       seconds each loaded page stays (overrides the settings)\n"
    "  --order N          0 list order, 1 random, 2 shuffled once (overrides the settings)\n"
    "  --url ADDRESS      show this page; give it again for more (replaces the page list)\n"
    "\n"
    "Hosted by an X screensaver daemon (xscreensaver, xsecurelock):\n"
    "  -root              show on the root window\n"
    "  -window-id ID      show inside the window ID (decimal or 0x hex); also\n"
    "  --window-id ID     taken from XSCREENSAVER_WINDOW, even without a switch\n"
    "\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

WindowId ParseWindowId(const std::string& text) {
  auto v = ParseSettingsInteger(text);
  // Text that ParseSettingsInteger rejects, or a negative value, gives 0, which
  // ParseProgramOptions reports as not a window id.
  if (!v || *v < 0) return 0;
  return static_cast<WindowId>(*v);
}

SaverSwitches ParseSaverSwitches(const std::vector<std::string>& args) {
  SaverSwitches s;
  if (args.empty()) return s;
  std::string first = args[0];
  // Only ASCII letters are uppercased, and only in a copy, so "/s", "-S" and "/S" reach the same
  // case.
  for (char& c : first)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // A switch of one character leaves nothing to decide on: the dialog.
  if (first.size() < 2) return s;
  const bool second = args.size() >= 2;
  // Only the second character decides, so "/scr" runs the show like "/s", and any unknown letter
  // falls to the show as well.
  switch (first[1]) {
    case 'A':
      // Without a window argument, "/a" and "/p" leave the default mode, kRunDialogNoArgument.
      if (second) {
        s.runMode = kRunPasswordChange;
        s.parentWindow = ParseWindowId(args[1]);
      }
      break;
    case 'C':
      s.runMode = kRunDialog;
      break;
    case 'P':
      if (second) {
        s.runMode = kRunPreview;
        s.parentWindow = ParseWindowId(args[1]);
      }
      break;
    default:
      s.runMode = kRunShow;
      s.show = true;
  }
  return s;
}

void ParseCommandLine(const std::vector<std::string>& args,
                      const std::function<WindowId()>& activeWindow) {
  SaverSwitches s = ParseSaverSwitches(args);
  RunMode = s.runMode;
  ParentWindow = s.parentWindow;
  // The foreground window is asked for only for the show, and an empty activeWindow is never
  // called.
  if (s.show && activeWindow) PreviousForegroundWindow = activeWindow();
}

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions o;
  // Takes the value from the next argument ("--url X", moving i past it) or from after "="
  // ("--url=X"); a missing or empty value sets error and returns false.
  auto value = [&](size_t& i, const std::string& a, const std::string& name, std::string& into) {
    if (a == name) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        o.error = name + " needs a value";
        return false;
      }
      into = args[++i];
    } else {
      into = a.substr(name.size() + 1);
      if (into.empty()) {
        o.error = name + " needs a value";
        return false;
      }
    }
    return true;
  };
  // into becomes empty when the text is not an integer, and error then quotes the text.
  auto number = [&](const std::string& name, const std::string& text, std::optional<std::int32_t>& into) {
    into = ParseSettingsInteger(text);
    if (!into) o.error = name + " needs a number, not \"" + text + "\"";
    return into.has_value();
  };
  auto is = [](const std::string& a, const std::string& name) {
    // Exact name or a "name=" prefix, so "--urls" is not taken for "--url".
    return a == name || a.rfind(name + "=", 0) == 0;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The options X screensaver daemons give their savers.
    if (a == "-root") {
      o.root = true;
      continue;
    }
    if (a == "-window-id" || is(a, "--window-id")) {
      if (!value(i, a, a == "-window-id" ? "-window-id" : "--window-id", o.windowId)) return o;
      if (ParseWindowId(o.windowId) == 0) {
        o.error = "not a window id: " + o.windowId;
        return o;
      }
      continue;
    }
    // Any argument not starting with "--", such as "/s" or a window number, is kept in order for
    // the switches.
    if (a.rfind("--", 0) != 0) {
      o.saverArguments.push_back(a);
      continue;
    }
    std::string text;
    if (is(a, "--interval")) {
      // Each failure returns at once, with error set and the options read up to that point.
      if (!value(i, a, "--interval", text) || !number("--interval", text, o.interval)) return o;
      continue;
    }
    if (is(a, "--order")) {
      if (!value(i, a, "--order", text) || !number("--order", text, o.order)) return o;
      // "--order=3" or "--order -1" is refused here, after parsing succeeds.
      if (*o.order < 0 || *o.order > 2) {
        o.error = "--order is 0 (list order), 1 (random) or 2 (shuffled once)";
        return o;
      }
      continue;
    }
    if (is(a, "--url")) {
      if (!value(i, a, "--url", text)) return o;
      o.urls.push_back(text);
      continue;
    }
    // These take no value, so "--help=1" ends as an unknown option.
    if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--settings" || a.rfind("--settings=", 0) == 0) {
      if (a == "--settings") {
        if (i + 1 >= args.size()) {
          o.error = "--settings needs a file name";
          return o;
        }
        o.settingsFile = args[++i];
      } else {
        // 11 is the length of "--settings=".
        o.settingsFile = a.substr(11);
      }
      if (o.settingsFile.empty()) o.error = "--settings needs a file name";
    } else {
      o.error = "unknown option " + a;
      return o;
    }
  }
  return o;
}

}  // namespace websaver
