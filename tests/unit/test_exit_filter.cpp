/*
 * Checks ExitFilter, which takes one input message, a key code, whether the show is visible and
 * the saver settings, and returns a FilterResult telling whether the input tries to end the show
 * and whether the message was handled. A table test runs each case on a new filter with
 * MouseMoveAllowance set to 0 and compares both flags. A second test feeds mouse moves between
 * MouseTimerTimer calls to show how many moves the allowance takes before the show ends.
 */
#include <gtest/gtest.h>

#include "show/exit_filter.h"

namespace websaver {
namespace {

// The arguments are in the order move, press, key, cursor, esc-only, and the tables below rely on
// that order.
TSaverSetting Settings(bool move, bool press, bool key, bool cursor, bool esc) {
  TSaverSetting s;
  s.MouseMove = move;
  s.MousePress = press;
  s.KeyboardPress = key;
  s.ShowCursor = cursor;
  s.OnlyEscKeyExit = esc;
  return s;
}

TEST(ExitFilter, DecidesByInputAndSettings) {
  using M = InputMessage;
  struct Case {
    const char* what;
    TSaverSetting s;
    M message;
    int key;
    bool attempt, handled;
  };
  const TSaverSetting defaults = Settings(false, true, true, false, false);
  const TSaverSetting cursor = Settings(true, true, false, true, false);
  const TSaverSetting esc = Settings(true, true, true, false, true);
  const TSaverSetting none = Settings(false, false, false, false, false);
  // The cases show that a key press is an exit attempt even with KeyboardPress off, unless only
  // Escape may exit. A click counts only when MousePress is on and both ShowCursor and
  // OnlyEscKeyExit are off.
  const Case cases[] = {
      {"default: a key", defaults, M::KeyDown, 'A', true, false},
      {"default: alt+key", defaults, M::SysKeyDown, 'A', true, false},
      {"default: left click", defaults, M::LButtonDown, 0, true, true},
      {"default: right click", defaults, M::RButtonDown, 0, true, true},
      {"default: a move", defaults, M::MouseMove, 0, false, false},
      {"default: wheel", defaults, M::Other, 0, false, false},
      {"cursor: a click", cursor, M::LButtonDown, 0, false, false},
      {"cursor: a key", cursor, M::KeyDown, 'A', true, false},
      {"esc only: a key", esc, M::KeyDown, 'A', false, false},
      {"esc only: escape", esc, M::KeyDown, kEscapeKey, true, false},
      {"esc only: alt+escape", esc, M::SysKeyDown, kEscapeKey, true, false},
      {"esc only: a click", esc, M::LButtonDown, 0, false, false},
      {"nothing set: a key", none, M::KeyDown, 'A', true, false},
      {"nothing set: a click", none, M::LButtonDown, 0, false, false},
      {"screensaver request", none, M::ScreenSave, 0, false, true},
  };
  for (const Case& c : cases) {
    // A new filter for each case keeps move counts from carrying over between cases.
    ExitFilter filter;
    filter.MouseMoveAllowance = 0;
    FilterResult r = filter.ApplicationEvents1Message(c.message, c.key, true, c.s);
    EXPECT_EQ(r.exitAttempt, c.attempt) << c.what;
    EXPECT_EQ(r.handled, c.handled) << c.what;
  }
  // Nothing happens while the show is hidden.
  ExitFilter filter;
  EXPECT_FALSE(filter.ApplicationEvents1Message(M::KeyDown, 'A', false, defaults).exitAttempt);
}

// Each MouseTimerTimer call refills the allowance. Three rounds of 20 moves, each followed by a
// refill, never end the show, while the 21st move after the last refill does.
TEST(ExitFilter, TheTwentyFirstMoveWithinARefillEndsTheShow) {
  TSaverSetting s = Settings(true, true, true, false, false);
  ExitFilter filter;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i)
      ASSERT_FALSE(filter.ApplicationEvents1Message(InputMessage::MouseMove, 0, true, s).exitAttempt);
    filter.MouseTimerTimer();  // slow movement never ends it
  }
  for (int i = 0; i < 20; ++i) filter.ApplicationEvents1Message(InputMessage::MouseMove, 0, true, s);
  EXPECT_TRUE(filter.ApplicationEvents1Message(InputMessage::MouseMove, 0, true, s).exitAttempt);
}

}  // namespace
}  // namespace websaver
