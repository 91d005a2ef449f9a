/*
 * Maps the Web settings onto a BrowserFlags by setting or clearing each named bit, so a later call
 * with other settings fully replaces an earlier one; bits not named here are left alone.
 */
#include "show/browser_options.h"

namespace websaver {

namespace {
void Set(std::uint32_t& flags, std::uint32_t flag, bool on) {
  if (on)
    flags |= flag;
  else
    flags &= ~flag;
}
}  // namespace

void ApplyBrowserOptions(const TSaverSetting& s, BrowserFlags& f) {
  Set(f.download, DLCTL_SILENT, true);
  Set(f.download, DLCTL_DLIMAGES, s.WebImage);
  Set(f.download, DLCTL_BGSOUNDS, s.WebSound);
  Set(f.download, DLCTL_VIDEOS, s.WebVideo);
  // The one WebScript setting drives both script and Java blocking.
  Set(f.download, DLCTL_NO_SCRIPTS, !s.WebScript);
  Set(f.download, DLCTL_NO_JAVA, !s.WebScript);
  Set(f.download, DLCTL_NO_RUNACTIVEXCTLS, !s.WebActiveX);
  Set(f.download, DLCTL_NO_DLACTIVEXCTLS, !s.WebActiveX);
  Set(f.download, DLCTL_FORCEOFFLINE, s.WebOffline);
  Set(f.download, DLCTL_OFFLINE, s.WebOffline);
  f.offline = s.WebOffline;
  Set(f.hostUi, DOCHOSTUIFLAG_SCROLL_NO, s.WebHideScrollBar);
  Set(f.hostUi, DOCHOSTUIFLAG_NO3DBORDER, s.WebFlatBorder);
}

}  // namespace websaver
