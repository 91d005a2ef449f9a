/*
 * Runs the show's page rotation through the ShowHost interface. ShowNextPage picks the next
 * address and resets the tick counters. It then either starts a HEAD probe, whose answer arrives
 * through ProbeAnswered, or finishes the step at once. FinishPageStep navigates the page browser,
 * or shows the saved copy when offline, and restarts the 100 ms clock. Timer1Timer counts ticks
 * against the load and display limits and steps on when either runs out. The cache panel covers
 * the page browser after an error answer and is hidden once the page browser reaches the current
 * address.
 */
#include "show/page_show.h"

#include "content/content_list.h"
#include "content/random.h"
#include "host/helpers.h"

namespace websaver {

bool PageShow::IsLocalAddress(const std::string& address) {
  // Besides local paths, any address that begins with "file:" counts as local.
  return IsLocalPath(address) || PosText("file:", address) == 1;
}

void PageShow::FormShow() {
  closed = false;
  CurrentPage.clear();
  PageLoading = false;
  // -1 makes the first clock tick call ShowNextPage at once, since PageLoading is false.
  DisplayTicks = -1;
  host_.SetPageClock(true);
}

void PageShow::FormClose(std::int32_t runMode, bool runsAsExe) {
  closed = true;
  host_.SetPageClock(false);
  // A probe still under way is dropped; its answer no longer counts.
  host_.AbortProbe();
  // Back to ProbeNone, so that a late answer fails the pending check in ProbeAnswered.
  if (probeState == ProbeState::ProbePending) probeState = ProbeState::ProbeNone;
  // In every run mode but 3 the page browser is cleared to about:blank.
  if (runMode != 3) host_.NavigatePageBrowser("about:blank");
  if ((runMode == 3 || runsAsExe) && s_.WebLastPage && !CurrentPage.empty()) {
    std::string address = CurrentPage;
    if (PosText("http", address) != 1 && !IsLocalAddress(address)) address = "http://" + address;
    host_.OpenInUserBrowser(address);
  }
}

void PageShow::ShowNextPage() {
  const auto count = static_cast<std::int32_t>(s_.WebList.size());
  // With an empty list, or after close, nothing changes and the clock keeps running.
  if (count == 0 || closed) return;
  // The clock stays stopped for the whole step, and FinishPageStep restarts it.
  host_.SetPageClock(false);
  if (s_.WebSequence == kSequenceShuffle) {
    PageIndex = RandomBelow(count);
  } else {
    // With 3 pages, the index runs -1, 0, 1, 2, 0. A list that has shrunk also wraps to 0.
    PageIndex = PageIndex == -1 ? 0 : PageIndex + 1;
    if (PageIndex > count - 1) PageIndex = 0;
  }
  CurrentPage = s_.WebList[static_cast<size_t>(PageIndex)];
  ResolveContentEntry(CurrentPage);
  DisplayTicks = 0;
  LoadTicks = 0;
  PageLoading = true;
  CachedCopyShown = false;
  // ProbeStatus still holds the previous page's answer here. After an error answer, the panel
  // stays up until the new probe decides.
  if (ProbeStatus >= 400)
    ShowCachedCopy();
  else
    HideCachedCopy();
  // The step goes on when the probe answers.
  if (StartProbe(CurrentPage)) return;
  FinishPageStep();
}

bool PageShow::StartProbe(const std::string& address) {
  // With no probe, probeState is ProbeNone, which lets CheckLoadedPage hide the panel.
  if (s_.WebOffline || IsLocalAddress(address)) {
    probeState = ProbeState::ProbeNone;
    return false;
  }
  // The earlier probe is aborted so that its answer is not taken for this page.
  host_.AbortProbe();
  probeState = ProbeState::ProbePending;
  ProbeStatus = 0;
  // A server that accepts and never answers costs at most the load time.
  host_.StartProbe(address, s_.WebMaxInterval > 0 ? s_.WebMaxInterval : 1);
  return true;
}

void PageShow::ProbeAnswered(int status) {
  // Answers that arrive after close, after an abort, or a second time are ignored.
  if (closed || probeState != ProbeState::ProbePending) return;
  probeState = ProbeState::ProbeAnswered;
  ProbeStatus = status;
  HandleProbeAnswer();
  FinishPageStep();
}

void PageShow::HandleProbeAnswer() {
  // 403 counts as reachable. For example, 200, 301 and 403 show the live page, while 404 and 500
  // show the saved copy.
  if (ProbeStatus < 400 || ProbeStatus == 403)
    HideCachedCopy();
  else
    ShowCachedCopy();
}

void PageShow::FinishPageStep() {
  if (closed) return;
  // Online, the live page is loaded even after an error answer, behind the panel.
  if (!s_.WebOffline || IsLocalAddress(CurrentPage))
    host_.NavigatePageBrowser(CurrentPage);
  else
    ShowCachedCopy();
  host_.SetPageClock(true);
}

void PageShow::Timer1Timer() {
  if (closed) return;
  // An error answer ends loading, so the display time starts counting at once.
  if (probeState == ProbeState::ProbeAnswered && ProbeStatus >= 400) PageLoading = false;
  if (PageLoading) {
    // One tick is 100 ms, so a WebMaxInterval of 30 allows 300 ticks, which is 30 seconds.
    if (LoadTicks < s_.WebMaxInterval * 10)
      ++LoadTicks;
    else
      ShowNextPage();
  } else if (DisplayTicks == -1 || DisplayTicks >= s_.WebInterval * 10) {
    ShowNextPage();
  } else {
    ++DisplayTicks;
  }
}

void PageShow::CheckLoadedPage(Browser sender, bool completed) {
  // Events from the cache browser count only while the saved copy is in use.
  if (!CachedCopyShown && sender == Browser::Cache) return;
  if (completed) PageLoading = false;
  if (!s_.WebOffline) {
    // The panel goes once the page browser shows the current address, unless a probe reported an
    // error.
    if (host_.PageBrowserAddress() == CurrentPage &&
        (ProbeStatus < 400 || probeState == ProbeState::ProbeNone))
      HideCachedCopy();
  }
}

void PageShow::ShowCachedCopy() {
  host_.SetCachePanelVisible(true);
  // The panel is made visible on every call, but the navigation happens once per page.
  // ShowNextPage resets CachedCopyShown.
  if (CachedCopyShown) return;
  CachedCopyShown = true;
  ApplyBrowserOptions(s_, CacheFlags);
  // Forcing offline keeps the cache browser off the network.
  CacheFlags.download |= DLCTL_OFFLINE | DLCTL_FORCEOFFLINE;
  host_.ApplyCacheBrowserOptions(CacheFlags);
  std::string address = CurrentPage;
  NormalizeUrl(address);
  // A match that ignores case is enough, and the normalized address itself is navigated.
  if (!host_.FindCachedUrl(address).empty()) {
    host_.NavigateCacheBrowser(address);
  } else {
    // The default is written into the settings themselves, so later calls find it set.
    if (s_.SubstitutePage.empty()) s_.SubstitutePage = "blackpage.html";
    if (ResolveContentEntry(s_.SubstitutePage))
      host_.NavigateCacheBrowser(s_.SubstitutePage);
    else
      host_.NavigateCacheBrowser("about:blank");
  }
  host_.NavigatePageBrowser("about:blank");
}

// CachedCopyShown stays set, so showing the panel again for the same page does not navigate again.
void PageShow::HideCachedCopy() { host_.SetCachePanelVisible(false); }

}  // namespace websaver
