// The page browsers' options, kept as the download-control and host-UI flag
// values the saver has always used, and computed from the Web settings.
#pragma once

#include <cstdint>

#include "settings/saver_settings.h"

namespace websaver {

enum DownloadControl : std::uint32_t {
  DLCTL_DLIMAGES = 0x10,
  DLCTL_VIDEOS = 0x20,
  DLCTL_BGSOUNDS = 0x40,
  DLCTL_NO_SCRIPTS = 0x80,
  DLCTL_NO_JAVA = 0x100,
  DLCTL_NO_RUNACTIVEXCTLS = 0x200,
  DLCTL_NO_DLACTIVEXCTLS = 0x400,
  DLCTL_FORCEOFFLINE = 0x10000000,
  DLCTL_SILENT = 0x40000000,
  DLCTL_OFFLINE = 0x80000000,
};

enum HostUiFlags : std::uint32_t {
  DOCHOSTUIFLAG_NO3DBORDER = 0x4,
  DOCHOSTUIFLAG_SCROLL_NO = 0x8,
};

struct BrowserFlags {
  std::uint32_t download = 0;
  std::uint32_t hostUi = 0;
  bool offline = false;  // the browser's Offline property

  bool Has(std::uint32_t flag) const { return (download & flag) == flag; }
  bool operator==(const BrowserFlags&) const = default;
};

// A newly made page browser: images, videos and sounds, nothing else.
inline constexpr BrowserFlags kPageBrowserStart{DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS, 0, false};
// The cache browser as the show form makes it: offline from the start.
inline constexpr BrowserFlags kCacheBrowserStart{
    DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS | DLCTL_FORCEOFFLINE | DLCTL_OFFLINE, 0, false};

// Applies the Web settings to a browser's flags; flags the settings do not
// speak of keep their state.
void ApplyBrowserOptions(const TSaverSetting& settings, BrowserFlags& flags);

}  // namespace websaver
