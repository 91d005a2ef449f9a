// Where the show and its mirrors go on the monitors, and the cursor count.
#pragma once

#include <cstdint>
#include <vector>

#include "host/helpers.h"
#include "platform/monitor.h"

namespace websaver {

// The monitors with the primary one first, the others in the system's order.
std::vector<Monitor> PrimaryFirst(std::vector<Monitor> monitors);

// The sum of the widths of all monitors.
std::int32_t TotalMonitorWidth(const std::vector<Monitor>& monitors);

struct ShowPlacement {
  Rect show;                  // the show window
  std::vector<Rect> mirrors;  // one mirror window per further monitor
};

// One monitor, or sameMonitor: the show on the first monitor and a mirror on
// every other one. Otherwise one window at 0,0 as high as the first monitor
// and as wide as all monitors together.
ShowPlacement PlaceShow(const std::vector<Monitor>& monitors, bool sameMonitor);

// The cursor's display count: shown while it is 0 or more.
class CursorCount {
 public:
  void Show() { ++count_; }
  void Hide() { --count_; }
  bool visible() const { return count_ >= 0; }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// What the show tells the system while it runs.
class SaverSystem {
 public:
  virtual ~SaverSystem() = default;
  // True while a saver runs: the system starts no other one.
  virtual void SetScreenSaverRunning(bool running) = 0;
  // The cursor over the show and its mirrors.
  virtual void SetCursorVisible(bool visible) = 0;
};

// Sets the system's saver flag and, when asked, moves the cursor count: off
// (or a saver started for a host window) clears the flag and shows the
// cursor; on sets it and hides the cursor.
void SetSaverRunning(bool off, bool cursor, std::uint64_t parentWindow, CursorCount& count,
                     SaverSystem& system);

}  // namespace websaver
