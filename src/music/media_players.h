// The players of the background music on the program's GLib main loop:
// the MP3 stream player with a GLib timer, and GStreamer playbin players in
// place of the MCI player and the two network controls, with the 800 ms
// poll timer that watches them for the end of their tracks.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "music/music.h"

namespace websaver {

// A GLib timeout that can be switched on and off, also from its own tick.
class GlibTimer : public PlayerTimer {
 public:
  GlibTimer(std::int32_t intervalMs, std::function<void()> tick);
  ~GlibTimer() override;
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return source_ != 0; }
  std::int32_t Interval() const override { return interval_; }

 private:
  static gboolean Fire(gpointer self);
  std::int32_t interval_;
  std::function<void()> tick_;
  guint source_ = 0;
  bool inTick_ = false, removedInTick_ = false;
};

// Makes the program's players the ones the music module uses (once; GStreamer
// is started then).
void InstallMediaPlayers();

}  // namespace websaver
