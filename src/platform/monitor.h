// One monitor of the screen, in screen coordinates.
#pragma once

namespace websaver {

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

}  // namespace websaver
