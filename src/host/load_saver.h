// Loading a saver: settings, the user's own values and the content lists.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace websaver {

// Seeds the random generator, sets up the start-up paths, reads the settings
// file, the user's values (with a payload), and builds and shuffles the lists.
struct SettingsOverrides {
  std::optional<std::int32_t> interval;  // WebInterval
  std::optional<std::int32_t> order;     // WebSequence
  std::vector<std::string> urls;         // the page list
};
void LoadSaver(const SettingsOverrides& overrides = {});

// Prints the effective settings and every entry of the five lists resolved as
// their users resolve them. Returns 0 when every web page and music track
// resolves, 1 otherwise.
int PrintSaverCheck(std::ostream& out);

}  // namespace websaver
