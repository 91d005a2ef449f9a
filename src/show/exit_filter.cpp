/*
 * Decides, for each input event while the show is visible, whether it is an exit attempt and
 * whether it is swallowed. Its one piece of state is MouseMoveAllowance, which mouse moves use up
 * and MouseTimerTimer refills.
 */
#include "show/exit_filter.h"

namespace websaver {

bool NoExitConditionSet(const TSaverSetting& s) {
  return !s.MouseMove && !s.MousePress && !s.KeyboardPress && !s.OnlyEscKeyExit;
}

FilterResult ExitFilter::ApplicationEvents1Message(InputMessage message, int keyCode, bool showVisible,
                                                   const TSaverSetting& s) {
  FilterResult r;
  if (!showVisible) return r;
  const bool mouseIgnored = s.ShowCursor || s.OnlyEscKeyExit;
  switch (message) {
    case InputMessage::KeyDown:
    case InputMessage::SysKeyDown:
      r.exitAttempt = s.OnlyEscKeyExit ? keyCode == kEscapeKey
                                       : (s.ShowCursor || s.KeyboardPress || NoExitConditionSet(s));
      break;
    case InputMessage::MouseMove:
      if (!mouseIgnored && s.MouseMove) {
        // With the allowance at 20, twenty moves count it down to 0 and the twenty-first is an
        // exit attempt.
        if (MouseMoveAllowance <= 0)
          r.exitAttempt = true;
        else
          --MouseMoveAllowance;
      }
      break;
    case InputMessage::LButtonDown:
    case InputMessage::RButtonDown:
      r.exitAttempt = !mouseIgnored && s.MousePress;
      r.handled = r.exitAttempt;
      break;
    case InputMessage::ScreenSave:
      r.handled = true;
      break;
    case InputMessage::Other:
      break;
  }
  return r;
}

}  // namespace websaver
