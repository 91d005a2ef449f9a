// The full-screen show window: a black override-redirect window over the
// primary monitor holding the page browser, the panel of the cache browser
// in front of it, and a status line.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gobject_ptr.h"
#include "platform/http_head.h"
#include "show/browser_view.h"
#include "show/exit_filter.h"
#include "show/password_prompt.h"
#include "show/monitors/monitor_layout.h"
#include "show/monitors/multi_screen_form.h"
#include "show/page_show.h"
#include "show/pagecache/ie_cache.h"
#include "show/pagecache/page_cache.h"

namespace websaver {

class TWebFullscreenForm : public ShowHost, public SaverSystem {
 public:
  TWebFullscreenForm();
  ~TWebFullscreenForm() override;
  TWebFullscreenForm(const TWebFullscreenForm&) = delete;
  TWebFullscreenForm& operator=(const TWebFullscreenForm&) = delete;

  // Shows the window and starts the show.
  void FormShow();
  // Ends the show (once): the window goes, the clock stops, the last page may
  // open in the user's browser, and the main loop ends.
  void FormClose();
  bool visible() const { return visible_; }
  bool closed() const { return closed_; }
  // The input could not be grabbed while a password locks the show.
  bool grabFailed() const { return grabFailed_; }

  // ShowHost
  void SetPageClock(bool enabled) override;
  void NavigatePageBrowser(const std::string& address) override;
  void NavigateCacheBrowser(const std::string& address) override;
  std::string PageBrowserAddress() override;
  void SetCachePanelVisible(bool visible) override;
  void ApplyCacheBrowserOptions(const BrowserFlags& flags) override;
  void StartProbe(const std::string& address, int timeoutSeconds) override;
  void AbortProbe() override;
  std::string FindCachedUrl(const std::string& address) override;
  void OpenInUserBrowser(const std::string& address) override;

  // SaverSystem
  void SetScreenSaverRunning(bool running) override;
  void SetCursorVisible(bool visible) override;

 private:
  static gboolean Timer1Timer(gpointer self);
  static gboolean MouseTimerTimer(gpointer self);
  static gboolean RetryGrab(gpointer self);
  static void ApplicationEvents1Message(GdkEvent* event, gpointer self);
  static gboolean DeliverProbeAnswer(gpointer answer);
  static gboolean MonitorPoll(gpointer self);
  // Hosted: inside the daemon's window, following its size.
  void PlaceInHost();
  platform::GObjectPtr<GdkWindow> hostWindow_;
  int hostWidth_ = 0, hostHeight_ = 0;
  static gboolean OnShowDrawn(GtkWidget*, cairo_t*, gpointer self);
  // Places the show over the monitors and makes the mirrors.
  void PlaceOnMonitors();
  void CreateMirrorForms(const std::vector<Rect>& areas);
  void FreeMirrorForms();
  bool CreatePageBrowser();
  void IE1StatusTextChange(const std::string& text);
  void SavePage(const std::string& url);
  void TryExit();
  bool Grab();

  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* panel1_ = nullptr;
  GtkWidget* statusBar1_ = nullptr;
  platform::GObjectPtr<WebKitWebContext> context_;
  ContentFilters filters_;
  std::unique_ptr<BrowserView> pageBrowser_;
  std::unique_ptr<BrowserView> cacheIE_;
  PageShow page_;
  ExitFilter exitFilter_;
  PageCache pageCache_;
  TIECache ieCache1_;
  platform::HttpHeadProbe httpCli1_;
  std::uint64_t probeGeneration_ = 0;
  guint timer1_ = 0;
  guint mouseTimer_ = 0;
  guint grabRetry_ = 0;
  int grabAttempts_ = 0;
  bool visible_ = false;
  bool closed_ = false;
  bool grabFailed_ = false;
  GtkWidget* content_ = nullptr;
  std::vector<Monitor> monitors_;
  std::vector<std::unique_ptr<TMultiScreenForm>> MirrorForms;
  CursorCount cursorCount_;
  guint monitorPoll_ = 0;
  PasswordPrompt prompt_;
  bool promptShowedCursor_ = false;
  void PasswordAnswered(bool accepted);
};

// Runs the show until it ends. Returns the process's exit status.
int RunWebShow();

}  // namespace websaver
