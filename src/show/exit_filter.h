// Which input ends the show: the input filter that sees every input event of
// the process before it is dispatched.
#pragma once

#include <cstdint>

#include "settings/saver_settings.h"

namespace websaver {

enum class InputMessage {
  KeyDown,      // a key press
  SysKeyDown,   // a key press with Alt held
  MouseMove,
  LButtonDown,
  RButtonDown,
  ScreenSave,   // a request to start a screensaver
  Other,        // other buttons, the wheel, key releases, ...
};

inline constexpr int kEscapeKey = 27;

struct FilterResult {
  bool exitAttempt = false;
  bool handled = false;  // the event stops here and is not dispatched
};

// True when none of MouseMove, MousePress, KeyboardPress, OnlyEscKeyExit is set.
bool NoExitConditionSet(const TSaverSetting& s);

class ExitFilter {
 public:
  static constexpr std::int32_t kAllowance = 20;

  // Decides on one input event. Nothing happens while the show is hidden.
  FilterResult ApplicationEvents1Message(InputMessage message, int keyCode, bool showVisible,
                                         const TSaverSetting& s);

  // Every 3000 ms, and after every exit attempt.
  void MouseTimerTimer() { MouseMoveAllowance = kAllowance; }

  std::int32_t MouseMoveAllowance = kAllowance;
};

}  // namespace websaver
