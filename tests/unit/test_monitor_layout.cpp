#include <gtest/gtest.h>

#include "show/monitors/monitor_layout.h"

namespace websaver {
namespace {

const Monitor kLeft{0, 0, 1280, 800, false};
const Monitor kRight{1280, 0, 1024, 768, true};

TEST(MonitorLayout, ThePrimaryMonitorComesFirst) {
  EXPECT_EQ(PrimaryFirst({kLeft, kRight}), (std::vector<Monitor>{kRight, kLeft}));
  EXPECT_EQ(TotalMonitorWidth({kLeft, kRight}), 2304);
}

TEST(MonitorLayout, MirrorsOrOneWideWindow) {
  Monitor primary = kLeft;
  primary.primary = true;
  Monitor second = kRight;
  second.primary = false;
  struct Case {
    std::vector<Monitor> monitors;
    bool same;
    Rect show;
    size_t mirrors;
  };
  const Case cases[] = {
      {{primary}, true, {0, 0, 1280, 800}, 0},
      {{primary}, false, {0, 0, 1280, 800}, 0},
      {{primary, second}, true, {0, 0, 1280, 800}, 1},
      {{primary, second}, false, {0, 0, 2304, 800}, 0},
  };
  for (const Case& c : cases) {
    ShowPlacement p = PlaceShow(c.monitors, c.same);
    EXPECT_EQ(std::tie(p.show.left, p.show.top, p.show.right, p.show.bottom),
              std::tie(c.show.left, c.show.top, c.show.right, c.show.bottom));
    ASSERT_EQ(p.mirrors.size(), c.mirrors);
    if (c.mirrors) {
      EXPECT_EQ(p.mirrors[0].left, 1280);
    }
  }
  // A monitor left of the primary one is not covered by the wide window.
  Monitor leftOfPrimary{-1024, 0, 1024, 768, false};
  EXPECT_EQ(PlaceShow({primary, leftOfPrimary}, false).show.left, 0);
}

class RecordingSystem : public SaverSystem {
 public:
  void SetScreenSaverRunning(bool running) override { this->running = running; }
  void SetCursorVisible(bool visible) override { cursor = visible; }
  bool running = false, cursor = true;
};

TEST(SaverRunning, TheCloseAlwaysRaisesTheCursorCountOnce) {
  RecordingSystem system;
  CursorCount count;
  SetSaverRunning(false, true, 0, count, system);  // show start, cursor hidden
  EXPECT_TRUE(system.running);
  EXPECT_FALSE(system.cursor);
  count.Show();  // a password prompt shows it ...
  EXPECT_TRUE(count.visible());
  count.Hide();  // ... and hides it again
  SetSaverRunning(true, true, 0, count, system);  // close
  EXPECT_FALSE(system.running);
  EXPECT_TRUE(system.cursor);
  EXPECT_EQ(count.count(), 0);

  // ShowCursor: the start leaves the count alone, the close still raises it.
  CursorCount kept;
  SetSaverRunning(false, false, 0, kept, system);
  EXPECT_TRUE(system.cursor);
  SetSaverRunning(true, true, 0, kept, system);
  EXPECT_EQ(kept.count(), 1);

  // A saver started for a host window never sets the flag.
  SetSaverRunning(false, true, 1234, kept, system);
  EXPECT_FALSE(system.running);
}

}  // namespace
}  // namespace websaver
