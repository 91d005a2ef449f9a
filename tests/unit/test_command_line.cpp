/*
 * Pins the command-line grammar with table and example tests. ParseSaverSwitches turns screensaver
 * switches into a run mode and a parent window. ParseCommandLine also asks a callback for the
 * foreground window, and only in the show mode. ParseProgramOptions takes the long options and
 * daemon options and passes the rest on as saverArguments. Each row names its arguments and the
 * exact fields expected, so a change in the grammar fails on a row labelled with its first
 * argument.
 */
#include <gtest/gtest.h>

#include "host/command_line.h"

namespace websaver {
namespace {

// One row of the switch table: the arguments, the run mode expected, and the parent window
// expected, which is 0 where none is read.
struct SwitchCase {
  std::vector<std::string> args;
  std::int32_t runMode;
  WindowId parent;
};

TEST(SaverSwitches, ReadEveryFormOfTheGrammar) {
  // The rows fix the rules. Only the character after the first counts, so "/C:2490" and "xc" both
  // give 2. "/p" and "/a" take the window from the next argument, where "abc" or "-7" keep the
  // mode but leave 0. Without a next argument, or with the number joined as in "/p:1234", the mode
  // falls back to 1, as with no arguments.
  const SwitchCase cases[] = {
      {{}, 1, 0},
      {{"/c"}, 2, 0},
      {{"/C:2490"}, 2, 0},
      {{"-c"}, 2, 0},
      {{"xc"}, 2, 0},  // the first character is dropped, whatever it is
      {{"/s"}, 3, 0},
      {{"-s"}, 3, 0},
      {{"/S"}, 3, 0},
      {{"/x"}, 3, 0},
      {{"/save"}, 3, 0},
      {{"/q"}, 3, 0},
      {{"/p", "1234"}, 4, 1234},
      {{"/P", "0x4a0000b"}, 4, 0x4a0000b},
      {{"/p", "0"}, 4, 0},
      {{"/p", "abc"}, 4, 0},
      {{"/p"}, 1, 0},
      {{"/p:1234"}, 1, 0},
      {{"/a", "1234"}, 5, 1234},
      {{"/a"}, 1, 0},
      {{"/a", "xyz"}, 5, 0},
      {{"/a", "-7"}, 5, 0},
      {{"/"}, 1, 0},  // nothing left after the dropped character
      {{"/s", "extra", "more"}, 3, 0},
  };
  for (const SwitchCase& c : cases) {
    SaverSwitches s = ParseSaverSwitches(c.args);
    // Several rows share a mode, so failures are labelled with the first argument, or "(none)" for
    // the empty row.
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(s.runMode, c.runMode) << shown;
    EXPECT_EQ(s.parentWindow, c.parent) << shown;
    // show is derived and true for mode 3 alone, so every row checks it without a column of its
    // own.
    EXPECT_EQ(s.show, c.runMode == 3) << shown;
  }
}

TEST(SaverSwitches, OnlyTheShowAsksForTheForegroundWindow) {
  int asked = 0;
  // Counts its calls so the test can prove the callback is skipped outside the show mode.
  auto active = [&] {
    ++asked;
    return WindowId{77};
  };
  // PreviousForegroundWindow and RunMode are shared globals; resetting before and after keeps
  // other tests from seeing 77.
  PreviousForegroundWindow = 0;
  ParseCommandLine({"/c"}, active);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(PreviousForegroundWindow, 0u);
  // Upper-case "-S" still selects the show mode, the one case here that calls active and stores
  // its result.
  ParseCommandLine({"-S"}, active);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(RunMode, kRunShow);
  EXPECT_EQ(PreviousForegroundWindow, 77u);
  PreviousForegroundWindow = 0;
}

TEST(ProgramOptions, LongOptionsAreOursTheRestGoesToTheSwitches) {
  ProgramOptions o = ParseProgramOptions({"--check", "/p", "--settings", "a.002", "12"});
  EXPECT_TRUE(o.check);
  EXPECT_EQ(o.settingsFile, "a.002");
  // "--settings" consumes "a.002", so "12" is passed on after "/p" as its window, with the saver
  // arguments kept in order.
  EXPECT_EQ(o.saverArguments, (std::vector<std::string>{"/p", "12"}));
  EXPECT_TRUE(o.error.empty());

  EXPECT_EQ(ParseProgramOptions({"--settings=b.002"}).settingsFile, "b.002");
  // "--settings" with nothing after it, or with an empty value after "=", is an error, as is an
  // unknown long option.
  EXPECT_FALSE(ParseProgramOptions({"--settings"}).error.empty());
  EXPECT_FALSE(ParseProgramOptions({"--settings="}).error.empty());
  EXPECT_FALSE(ParseProgramOptions({"--bogus"}).error.empty());
  EXPECT_TRUE(ParseProgramOptions({"--help"}).help);
}

TEST(ProgramOptions, DaemonOptionsAndOverrides) {
  ProgramOptions o = ParseProgramOptions(
      {"-root", "--interval", "30", "--order=2", "--url", "http://a/", "--url=http://b/?q=1"});
  EXPECT_TRUE(o.error.empty()) << o.error;
  EXPECT_TRUE(o.root);
  EXPECT_EQ(o.interval, 30);
  EXPECT_EQ(o.order, 2);
  EXPECT_EQ(o.urls, (std::vector<std::string>{"http://a/", "http://b/?q=1"}));
  // "-root" is consumed as a daemon option and never passed on, so the switch parser never reads
  // its "r".
  EXPECT_TRUE(o.saverArguments.empty());  // -root is not the switch "r"

  EXPECT_EQ(ParseProgramOptions({"-window-id", "0x4a0000b"}).windowId, "0x4a0000b");
  EXPECT_EQ(ParseProgramOptions({"--window-id=123"}).windowId, "123");
  // Each row must fail: a missing, non-numeric or zero window id, a non-numeric interval, order 3,
  // or a missing or empty url.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-window-id"}, {"-window-id", "abc"}, {"--window-id=0"}, {"--interval", "x"},
        {"--order", "3"}, {"--url"}, {"--url="}})
    EXPECT_FALSE(ParseProgramOptions(bad).error.empty()) << bad[0];
}

}  // namespace
}  // namespace websaver
