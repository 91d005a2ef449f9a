/*
 * Orders monitors, computes the show and mirror rectangles from a monitor list, and keeps the
 * system's saver flag and cursor visibility in step with a CursorCount.
 */
#include "show/monitors/monitor_layout.h"

#include <algorithm>

namespace websaver {

std::vector<Monitor> PrimaryFirst(std::vector<Monitor> monitors) {
  std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  return monitors;
}

std::int32_t TotalMonitorWidth(const std::vector<Monitor>& monitors) {
  std::int32_t total = 0;
  for (const Monitor& m : monitors) total += m.width;
  return total;
}

namespace {
// Rect holds the right and bottom edges, not the size: a 1280x1024 monitor at 1920,0 gives
// {1920,0,3200,1024}.
Rect RectOf(const Monitor& m) { return Rect{m.x, m.y, m.x + m.width, m.y + m.height}; }
}  // namespace

ShowPlacement PlaceShow(const std::vector<Monitor>& monitors, bool sameMonitor) {
  ShowPlacement p;
  if (monitors.empty()) {
    p.show = Rect{0, 0, 1024, 768};
    return p;
  }
  if (monitors.size() == 1 || sameMonitor) {
    p.show = RectOf(monitors[0]);
    for (size_t i = 1; i < monitors.size(); ++i) p.mirrors.push_back(RectOf(monitors[i]));
  } else {
    // Two monitors 1920 and 1280 wide give a window 3200 wide.
    p.show = Rect{0, 0, TotalMonitorWidth(monitors), monitors[0].height};
  }
  return p;
}

void SetSaverRunning(bool off, bool cursor, std::uint64_t parentWindow, CursorCount& count,
                     SaverSystem& system) {
  if (off || parentWindow != 0) {
    system.SetScreenSaverRunning(false);
    if (cursor) count.Show();
  } else {
    system.SetScreenSaverRunning(true);
    if (cursor) count.Hide();
  }
  // Visibility follows the count, not the last call: from 0, one Hide gives -1 and hides the
  // cursor.
  system.SetCursorVisible(count.visible());
}

}  // namespace websaver
