// The page sequence of the full-screen show and its clock: which page comes
// next, how long it may load, how long it stays, and when its saved copy is
// shown instead. Plain C++: the window, the browsers and the network are
// reached through ShowHost.
#pragma once

#include <cstdint>
#include <string>

#include "settings/saver_settings.h"
#include "show/browser_options.h"

namespace websaver {

enum class ProbeState { ProbeNone, ProbePending, ProbeAnswered };

enum class Browser { Page, Cache };

class ShowHost {
 public:
  virtual ~ShowHost() = default;
  // The 100 ms page clock.
  virtual void SetPageClock(bool enabled) = 0;
  virtual void NavigatePageBrowser(const std::string& address) = 0;
  // Shows address in the cache browser; a web address is shown from the
  // saved copy of that page.
  virtual void NavigateCacheBrowser(const std::string& address) = 0;
  // The page browser's current address, in the form it was navigated to.
  virtual std::string PageBrowserAddress() = 0;
  // Brings the cache browser's panel in front of the page browser, or hides it.
  virtual void SetCachePanelVisible(bool visible) = 0;
  virtual void ApplyCacheBrowserOptions(const BrowserFlags& flags) = 0;
  // Sends the HEAD request; the answer comes back through PageShow::ProbeAnswered.
  virtual void StartProbe(const std::string& address, int timeoutSeconds) = 0;
  virtual void AbortProbe() = 0;
  // The source address of the saved copy of address, "" when none is saved.
  virtual std::string FindCachedUrl(const std::string& address) = 0;
  // Opens the address in the user's own browser.
  virtual void OpenInUserBrowser(const std::string& address) = 0;
};

class PageShow {
 public:
  PageShow(ShowHost& host, TSaverSetting& settings) : host_(host), s_(settings) {}

  // The show starts: the page state is reset; the page clock starts.
  void FormShow();
  // The show ends: the clock stops, a pending probe is dropped, and the last
  // page may go to the user's browser.
  void FormClose(std::int32_t runMode, bool runsAsExe);

  // One page step: the next page, its probe, its navigation.
  void ShowNextPage();
  // The probe's answer (status 404 for any failure).
  void ProbeAnswered(int status);
  // One tick of the page clock.
  void Timer1Timer();
  // A browser finished a document (completed) or began a download.
  void CheckLoadedPage(Browser sender, bool completed);
  void ShowCachedCopy();
  void HideCachedCopy();

  // True for addresses that are loaded without a probe: local files.
  static bool IsLocalAddress(const std::string& address);

  // State, readable for the window and for tests.
  std::int32_t PageIndex = -1;
  std::string CurrentPage;
  std::int32_t DisplayTicks = -1;
  std::int32_t LoadTicks = 0;
  bool PageLoading = false;
  bool CachedCopyShown = false;
  ProbeState probeState = ProbeState::ProbeNone;
  std::int32_t ProbeStatus = 0;
  BrowserFlags CacheFlags = kCacheBrowserStart;
  bool closed = false;

 private:
  // Starts the probe; false when none is needed.
  bool StartProbe(const std::string& address);
  void FinishPageStep();
  void HandleProbeAnswer();

  ShowHost& host_;
  TSaverSetting& s_;
};

}  // namespace websaver
