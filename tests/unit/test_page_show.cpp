/*
 * Unit tests for PageShow, which steps a page browser through the web list on timer ticks, probes
 * remote addresses before it shows them, and falls back to a saved copy in a cache browser.
 * FakeHost records every request the show makes through ShowHost. Each test drives FormShow,
 * Timer1Timer, CheckLoadedPage, ProbeAnswered and FormClose in the order the show needs, then
 * checks the recorded navigations, probes, flags and panel state. The fixture resets the global
 * start-up state around each test and points ExeFolder and InstallFolder at a temporary folder.
 */
#include <gtest/gtest.h>

#include "content/random.h"
#include "show/browser_options.h"
#include "show/page_show.h"
#include "test_support.h"

namespace websaver {
namespace {

// Records what the show asks of its window, browsers and network.
class FakeHost : public ShowHost {
 public:
  void SetPageClock(bool enabled) override { clock = enabled; }
  // Keeps the whole navigation history and also the last address. PageBrowserAddress hands that
  // address back, so the show can compare where the page browser really is.
  void NavigatePageBrowser(const std::string& a) override {
    page.push_back(a);
    pageAddress = a;
  }
  void NavigateCacheBrowser(const std::string& a) override { cache.push_back(a); }
  std::string PageBrowserAddress() override { return pageAddress; }
  void SetCachePanelVisible(bool v) override { panel = v; }
  void ApplyCacheBrowserOptions(const BrowserFlags& f) override { cacheFlags = f; }
  // Each probed address is kept, but only the latest timeout. The probe test expects it to equal
  // WebMaxInterval.
  void StartProbe(const std::string& a, int timeout) override {
    probes.push_back(a);
    probeTimeout = timeout;
  }
  void AbortProbe() override { ++aborts; }
  std::string FindCachedUrl(const std::string& a) override {
    for (const std::string& u : saved)
      if (SameText(u, a)) return u;
    return {};
  }
  void OpenInUserBrowser(const std::string& a) override { opened.push_back(a); }

  bool clock = false, panel = false;
  std::vector<std::string> page, cache, probes, opened, saved;
  std::string pageAddress;
  BrowserFlags cacheFlags;
  int probeTimeout = 0, aborts = 0;
};

class PageShowTest : public ::testing::Test {
 protected:
  // Members are declared in the order dir, s, host, show, so host and s already exist when show is
  // built on them. The tests still change s after construction, before FormShow.
  PageShowTest() : show(host, s) {
    testing::ResetStartupState();
    ExeFolder = dir.path();
    InstallFolder = dir.path();
    s.WebInterval = 10;
    s.WebMaxInterval = 20;
    s.WebHideScrollBar = s.WebFlatBorder = s.WebImage = s.WebSound = s.WebVideo = s.WebScript =
        s.WebActiveX = true;
  }
  ~PageShowTest() override { testing::ResetStartupState(); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) show.Timer1Timer();
  }
  // Ticks until the page browser is sent somewhere new; returns the count.
  int TicksUntilNextPage(int limit = 1000) {
    size_t before = host.page.size();
    for (int i = 1; i <= limit; ++i) {
      show.Timer1Timer();
      if (host.page.size() != before || host.probes.size() != probesBefore) return i;
    }
    return -1;
  }
  testing::TempDir dir;
  TSaverSetting s;
  FakeHost host;
  PageShow show;
  size_t probesBefore = 0;
};

// FormShow only switches the clock on. The first tick shows item 0, and each completed load
// followed by ticks moves to the next item, wrapping after the last: 0, 1, 2, 0, 1.
TEST_F(PageShowTest, NormalizeStepsThroughTheListAndStartsOnTheFirstTick) {
  s.WebList = {"/p/0.html", "/p/1.html", "/p/2.html"};
  show.FormShow();
  EXPECT_TRUE(host.clock);
  EXPECT_TRUE(host.page.empty());
  show.Timer1Timer();
  ASSERT_EQ(host.page, std::vector<std::string>{"/p/0.html"});
  for (int i = 0; i < 4; ++i) {
    show.CheckLoadedPage(Browser::Page, true);
    EXPECT_GT(TicksUntilNextPage(), 0);
  }
  EXPECT_EQ(host.page, (std::vector<std::string>{"/p/0.html", "/p/1.html", "/p/2.html", "/p/0.html", "/p/1.html"}));
  EXPECT_TRUE(host.probes.empty());  // local pages are not probed
}

// Worked cases. A completed load stays interval×10 ticks and moves on the following tick, so 10
// gives 101. An unfinished load waits for the max interval instead, so 20 gives 201. Interval 0
// moves on at once, and so does a max interval of 0 with no completion. FormShow restarts the show
// for each case.
TEST_F(PageShowTest, LoadedPagesStayTheirIntervalSlowOnesTheirLoadTime) {
  struct Case {
    int interval, maxInterval;
    bool completes;
    int ticks;
  };
  for (Case c : {Case{10, 20, true, 101}, Case{10, 20, false, 201}, Case{0, 20, true, 1},
                 Case{3, 0, false, 1}}) {
    s.WebInterval = c.interval;
    s.WebMaxInterval = c.maxInterval;
    s.WebList = {"/a.html"};
    show.FormShow();
    show.Timer1Timer();
    if (c.completes) show.CheckLoadedPage(Browser::Page, true);
    EXPECT_EQ(TicksUntilNextPage(), c.ticks) << c.interval << "/" << c.maxInterval << "/" << c.completes;
  }
}

// With no entries, PageIndex stays -1 and ticks never navigate.
TEST_F(PageShowTest, AnEmptyListShowsNothing) {
  show.FormShow();
  Ticks(50);
  EXPECT_TRUE(host.page.empty());
  EXPECT_EQ(show.PageIndex, -1);
}

// A remote address is not shown on the tick. A probe starts with WebMaxInterval as its timeout and
// the clock is switched off. Only the answer navigates the page browser and restarts the clock.
TEST_F(PageShowTest, TheStepWaitsForTheProbeWithTheClockOff) {
  s.WebList = {"http://host/a.html"};
  show.FormShow();
  show.Timer1Timer();
  EXPECT_EQ(host.probes, std::vector<std::string>{"http://host/a.html"});
  EXPECT_EQ(host.probeTimeout, 20);
  EXPECT_EQ(show.probeState, ProbeState::ProbePending);
  EXPECT_FALSE(host.clock);
  EXPECT_TRUE(host.page.empty());
  show.ProbeAnswered(200);
  EXPECT_EQ(host.page, std::vector<std::string>{"http://host/a.html"});
  EXPECT_TRUE(host.clock);
  EXPECT_FALSE(host.panel);
}

// A status below 400 shows the live page and keeps the copy panel hidden. A status of 400 or more
// raises the panel. The cache browser then goes to the page's own address when a saved copy
// matches, and to sample/blackpage.html in the test folder when none does.
TEST_F(PageShowTest, ProbeAnswersDecideBetweenLivePageAndSavedCopy) {
  dir.Write("sample/blackpage.html", "black");
  host.saved = {"HTTP://HOST/SAVED.HTML"};
  struct Case {
    std::string page;
    int status;
    bool panel;
    std::string cache;  // where the cache browser went ("" none)
  };
  const Case cases[] = {
      {"http://host/saved.html", 200, false, ""},
      {"http://host/saved.html", 301, false, ""},
      {"http://host/saved.html", 403, false, ""},
      {"http://host/saved.html", 404, true, "http://host/saved.html"},
      {"http://HOST/saved.html", 500, true, "http://HOST/saved.html"},
      {"http://host", 404, true, dir / "sample/blackpage.html"},
      {"http://host/never.html", 404, true, dir / "sample/blackpage.html"},
  };
  for (const Case& c : cases) {
    s.WebList = {c.page};
    s.SubstitutePage.clear();
    // A fresh FakeHost for each case clears the recorded calls; the saved list has to be restored
    // afterwards.
    host = FakeHost{};
    host.saved = {"HTTP://HOST/SAVED.HTML"};
    show.FormShow();
    // ProbeStatus is cleared so that the previous case's answer cannot decide the copy view here.
    show.ProbeStatus = 0;
    show.Timer1Timer();
    show.ProbeAnswered(c.status);
    EXPECT_EQ(host.panel, c.panel) << c.page << " " << c.status;
    EXPECT_EQ(host.cache.empty() ? "" : host.cache.front(), c.cache) << c.page << " " << c.status;
    // 400 and above count as loaded from the next tick on.
    show.Timer1Timer();
    EXPECT_EQ(show.PageLoading, c.status < 400) << c.page << " " << c.status;
  }
}

// Here no sample/blackpage.html exists and SubstitutePage is empty, so the cache browser gets
// about:blank. The live page is still navigated.
TEST_F(PageShowTest, WithoutASubstitutePageTheCopyIsBlank) {
  s.WebList = {"http://host/x.html"};
  show.FormShow();
  show.Timer1Timer();
  show.ProbeAnswered(404);
  EXPECT_EQ(host.cache, std::vector<std::string>{"about:blank"});
  EXPECT_EQ(host.page.back(), "http://host/x.html");
}

// The cache browser's flags are compared as whole words. The offline bool is a separate field and
// stays false.
TEST_F(PageShowTest, TheCacheBrowserIsAlwaysOffline) {
  s.WebList = {"http://host/x.html"};
  show.FormShow();
  show.Timer1Timer();
  show.ProbeAnswered(500);
  EXPECT_EQ(host.cacheFlags.download, 0xD0000070u);
  EXPECT_EQ(host.cacheFlags.hostUi, 0xCu);
  EXPECT_FALSE(host.cacheFlags.offline);
}

// In offline mode nothing is probed. A remote entry raises the copy panel and blanks the page
// browser. A local path or file URL goes live after a completed load and 101 ticks.
TEST_F(PageShowTest, OfflineShowsSavedCopiesAndLocalPagesLive) {
  s.WebOffline = true;
  s.WebList = {"http://host/a.html", "/local/b.html", "file:///local/c.html"};
  show.FormShow();
  show.Timer1Timer();
  EXPECT_TRUE(host.probes.empty());
  EXPECT_EQ(show.probeState, ProbeState::ProbeNone);
  EXPECT_TRUE(host.panel);
  EXPECT_EQ(host.page, std::vector<std::string>{"about:blank"});  // the page browser is blanked
  host.page.clear();
  show.CheckLoadedPage(Browser::Page, true);
  Ticks(101);
  EXPECT_EQ(host.page, std::vector<std::string>{"/local/b.html"});
  show.CheckLoadedPage(Browser::Page, true);
  Ticks(101);
  EXPECT_EQ(host.page.back(), "file:///local/c.html");
  EXPECT_TRUE(host.probes.empty());
}

// The copy panel stays as the last probe left it until the next probe answers. The extra tick lets
// the 404 count as loaded, and the 101 ticks are the stay of an interval of 10.
TEST_F(PageShowTest, TheCopyViewFollowsThePreviousProbeUntilTheNextAnswers) {
  s.WebList = {"http://host/down.html", "http://host/up.html", "/local/page.html"};
  show.FormShow();
  show.Timer1Timer();
  show.ProbeAnswered(404);
  ASSERT_TRUE(host.panel);
  Ticks(1 + 101);  // the next step starts with the copy view up
  EXPECT_TRUE(host.panel);
  show.ProbeAnswered(200);
  EXPECT_FALSE(host.panel);
  show.CheckLoadedPage(Browser::Page, true);

  // A local page after an unreachable one: no probe; the view comes down when
  // the page browser reaches exactly that page.
  show.ProbeStatus = 404;
  Ticks(101);
  EXPECT_EQ(host.page.back(), "/local/page.html");
  host.panel = true;
  show.CheckLoadedPage(Browser::Page, true);
  EXPECT_FALSE(host.panel);
}

// While no copy is up, a completed load in the cache browser is ignored. A page-browser event with
// false, a download beginning, also leaves PageLoading set; only a completed page load clears it.
TEST_F(PageShowTest, CacheBrowserEventsCountOnlyWhileItsCopyIsUp) {
  s.WebList = {"/a.html"};
  show.FormShow();
  show.Timer1Timer();
  show.CheckLoadedPage(Browser::Cache, true);
  EXPECT_TRUE(show.PageLoading);
  show.CheckLoadedPage(Browser::Page, false);  // a download beginning
  EXPECT_TRUE(show.PageLoading);
  show.CheckLoadedPage(Browser::Page, true);
  EXPECT_FALSE(show.PageLoading);
}

// Closing aborts the pending probe. A late answer afterwards neither navigates nor restarts the
// clock.
TEST_F(PageShowTest, ClosingDuringAProbeDropsItsAnswer) {
  s.WebList = {"http://host/a.html"};
  show.FormShow();
  show.Timer1Timer();
  show.FormClose(3, false);
  EXPECT_GE(host.aborts, 1);
  show.ProbeAnswered(200);
  EXPECT_TRUE(host.page.empty());
  EXPECT_FALSE(host.clock);
}

TEST_F(PageShowTest, TheLastPageGoesToTheUsersBrowser) {
  struct Case {
    std::string page;
    int runMode;
    bool runsAsExe, lastPage;
    std::string opened;
  };
  const Case cases[] = {
      {"server/page.html", 3, false, true, "http://server/page.html"},
      {"HTTPS://server/", 3, false, true, "HTTPS://server/"},
      {"C:\\pages\\a.html", 3, false, true, "C:\\pages\\a.html"},
      {"/home/u/a.html", 1, true, true, "/home/u/a.html"},
      {"http://server/", 3, false, false, ""},
      {"http://server/", 2, false, true, ""},
      {"", 3, false, true, ""},
  };
  for (const Case& c : cases) {
    host = FakeHost{};
    s.WebLastPage = c.lastPage;
    show.CurrentPage = c.page;
    show.FormClose(c.runMode, c.runsAsExe);
    EXPECT_EQ(host.opened.empty() ? "" : host.opened.front(), c.opened) << c.page;
    // The page browser is navigated on close exactly when runMode is not 3.
    EXPECT_EQ(!host.page.empty(), c.runMode != 3) << "blanked on close";
  }
}

// With seed 3 and interval 0, 60 steps reach all four pages and show the same page twice in a row
// at least once. Each draw is therefore independent rather than a pass through a shuffled order.
TEST_F(PageShowTest, ShuffleDrawsEveryPageAtRandom) {
  RandomSeed(3);
  s.WebSequence = kSequenceShuffle;
  for (int i = 0; i < 4; ++i) s.WebList.push_back("/p" + std::to_string(i));
  s.WebInterval = 0;
  show.FormShow();
  bool repeated = false;
  std::set<std::string> seen;
  for (int i = 0; i < 60; ++i) {
    show.Timer1Timer();
    show.CheckLoadedPage(Browser::Page, true);
    if (host.page.size() >= 2 && host.page.back() == host.page[host.page.size() - 2]) repeated = true;
    seen.insert(host.page.back());
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_TRUE(repeated);
}

// The same flags are applied twice, so the second call must also clear the bits the first call
// set, not only add new ones.
TEST(BrowserOptions, FlagsFollowTheSettings) {
  TSaverSetting s;
  IniDocument empty;
  ReadSettings(empty, "/", s);  // every setting at its default
  BrowserFlags page = kPageBrowserStart;
  ApplyBrowserOptions(s, page);
  EXPECT_EQ(page.download, 0x40000070u);
  EXPECT_EQ(page.hostUi, 0xCu);
  EXPECT_FALSE(page.offline);

  s.WebScript = s.WebActiveX = s.WebImage = false;
  s.WebOffline = true;
  s.WebHideScrollBar = false;
  ApplyBrowserOptions(s, page);
  EXPECT_EQ(page.download, 0x40000060u | 0x80 | 0x100 | 0x200 | 0x400 | 0x10000000 | 0x80000000);
  EXPECT_EQ(page.hostUi, 0x4u);
  EXPECT_TRUE(page.offline);

  // Offline off clears all three, on the cache browser too.
  s.WebOffline = false;
  // The cache browser starts from its own defaults. Switching offline off removes both offline
  // bits but keeps the silent bit.
  BrowserFlags cache = kCacheBrowserStart;
  ApplyBrowserOptions(s, cache);
  EXPECT_FALSE(cache.Has(DLCTL_OFFLINE));
  EXPECT_FALSE(cache.Has(DLCTL_FORCEOFFLINE));
  EXPECT_TRUE(cache.Has(DLCTL_SILENT));
}

}  // namespace
}  // namespace websaver
