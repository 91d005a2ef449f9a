/*
 * Runs the full-screen web show as a GTK popup. An overlay holds the page browser with the cache
 * browser's black panel laid over it, and a status label sits beneath. While not hosted, every GDK
 * event passes through ApplicationEvents1Message, where the exit filter spots exit attempts and
 * TryExit consults the password verdict and prompt. FormShow places the window, grabs input,
 * builds the browsers and hands over to PageShow, which drives pages through the ShowHost methods.
 * Probe results and saved pages come back on the main loop and are dropped once g_liveForm no
 * longer names the form.
 */
#include "show/web_fullscreen_form.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstdio>

#include "host/helpers.h"
#include "host/startup.h"
#include "host/termination.h"
#include "music/music.h"
#include "platform/files.h"
#include "platform/x11_screen.h"
#include "platform/shell_open.h"
#include "settings/saver_settings.h"
#include "show/password_check.h"

namespace websaver {

namespace {

const char* const kUserAgent = "Mozilla/3.0 (compatible)";
const char* const kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

// Gives the show window and the cache panel a black background, and gives the status label its
// grey strip look.
const char* const kCss =
    "window.websaver-show, .websaver-black { background-color: #000000; }"
    ".websaver-status { background-color: #d6d3ce; color: #000000; padding: 2px 6px; "
    "border-top: 1px solid #808080; font-size: 9pt; }";

// The form that exists now, or null; probe answers and page-save callbacks check it before
// touching a form.
TWebFullscreenForm* g_liveForm = nullptr;

struct ProbeAnswer {
  TWebFullscreenForm* form;
  std::uint64_t generation;
  int status;
};

// Uses XDG_CACHE_HOME when it is set and non-empty, otherwise the home folder's .cache; with HOME
// /home/u this gives /home/u/.cache/.
std::string CacheHome() {
  const char* xdg = g_getenv("XDG_CACHE_HOME");
  if (xdg && *xdg) return platform::WithSlash(xdg);
  return platform::WithSlash(g_get_home_dir()) + ".cache/";
}

// Turns a GDK event into the exit filter's message. Escape becomes kEscapeKey, other keys keep
// their keyval, and a key pressed with Alt held is SysKeyDown. Buttons 1 and 3 are left and right
// presses, and everything else is Other with keyCode 0.
InputMessage MessageOf(const GdkEvent* event, int& keyCode) {
  keyCode = 0;
  switch (event->type) {
    case GDK_KEY_PRESS:
      keyCode = event->key.keyval == GDK_KEY_Escape ? kEscapeKey : static_cast<int>(event->key.keyval);
      return (event->key.state & GDK_MOD1_MASK) ? InputMessage::SysKeyDown : InputMessage::KeyDown;
    case GDK_MOTION_NOTIFY:
      return InputMessage::MouseMove;
    case GDK_BUTTON_PRESS:
      if (event->button.button == 1) return InputMessage::LButtonDown;
      if (event->button.button == 3) return InputMessage::RButtonDown;
      return InputMessage::Other;
    default:
      return InputMessage::Other;
  }
}

}  // namespace

// page_ reports to this form as its host, and the prompt's answer comes back through
// PasswordAnswered.
TWebFullscreenForm::TWebFullscreenForm()
    : page_(*this, SaverSettings), prompt_([this](bool accepted) { PasswordAnswered(accepted); }) {
  g_liveForm = this;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Owns the creation reference; the screen keeps its own reference to the provider, so the
  // provider outlives this scope.
  platform::GObjectPtr<GtkCssProvider> cssOwner(css);

  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(window_), "websaver show");
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), "websaver-show");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  content_ = box;
  // Connected after the default handler, so mirrors are told to refresh once the show has drawn.
  g_signal_connect_after(window_, "draw", G_CALLBACK(OnShowDrawn), this);
  overlay_ = gtk_overlay_new();
  gtk_widget_set_vexpand(overlay_, TRUE);
  gtk_box_pack_start(GTK_BOX(box), overlay_, TRUE, TRUE, 0);
  statusBar1_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(statusBar1_), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(statusBar1_), PANGO_ELLIPSIZE_END);
  gtk_style_context_add_class(gtk_widget_get_style_context(statusBar1_), "websaver-status");
  gtk_box_pack_end(GTK_BOX(box), statusBar1_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(box);
  gtk_widget_show(overlay_);

  // From here every GDK event reaches ApplicationEvents1Message instead of GTK directly; the
  // destructor restores plain dispatch.
  gdk_event_handler_set(ApplicationEvents1Message, this, nullptr);
  mouseTimer_ = g_timeout_add(3000, MouseTimerTimer, this);
}

TWebFullscreenForm::~TWebFullscreenForm() {
  // Plain dispatch comes back first so no event reaches a form being torn down. Then the timers,
  // the probe and g_liveForm go, and the mirrors and browsers go before the window that holds
  // them.
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  for (guint* source : {&timer1_, &mouseTimer_, &grabRetry_, &monitorPoll_})
    if (*source) g_source_remove(*source);
  httpCli1_.Abort();
  g_liveForm = nullptr;
  MirrorForms.clear();
  pageBrowser_.reset();
  cacheIE_.reset();
  if (window_) gtk_widget_destroy(window_);
}

bool TWebFullscreenForm::CreatePageBrowser() {
  if (pageBrowser_) return true;
  std::string cache = CacheHome() + "websaver/";
  platform::MakeFolders(cache + "filters");
  context_.reset(webkit_web_context_new_ephemeral());
  if (!context_) return false;
  // No back-forward cache and no memory cache: a show that runs for days
  // keeps only the page on screen.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  filters_ = CompileContentFilters(cache + "filters");

  BrowserView::Events pageEvents;
  // The page browser reports both the start and the end of loading to PageShow; the cache browser
  // reports only completion.
  pageEvents.documentComplete = [this] { page_.CheckLoadedPage(Browser::Page, true); };
  pageEvents.downloadBegin = [this] { page_.CheckLoadedPage(Browser::Page, false); };
  pageEvents.status = [this](const std::string& t) { IE1StatusTextChange(t); };
  pageEvents.pageSaved = [this](const std::string& url) { SavePage(url); };
  pageBrowser_ = std::make_unique<BrowserView>(context_.get(), filters_.offline.get(), filters_.media.get(),
                                               kPageBrowserStart, std::move(pageEvents));

  BrowserView::Events cacheEvents;
  cacheEvents.documentComplete = [this] { page_.CheckLoadedPage(Browser::Cache, true); };
  cacheEvents.status = [this](const std::string& t) { IE1StatusTextChange(t); };
  cacheIE_ = std::make_unique<BrowserView>(context_.get(), filters_.offline.get(), filters_.media.get(),
                                           kCacheBrowserStart, std::move(cacheEvents));

  // The page browser fills the overlay; the cache browser, inside the black event box, is laid
  // over it as an overlay child.
  gtk_container_add(GTK_CONTAINER(overlay_), pageBrowser_->widget());
  gtk_widget_show_all(pageBrowser_->widget());
  panel1_ = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(panel1_), "websaver-black");
  gtk_container_add(GTK_CONTAINER(panel1_), cacheIE_->widget());
  gtk_widget_show_all(cacheIE_->widget());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), panel1_);
  return true;
}

void TWebFullscreenForm::FormShow() {
  if (Hosted) {
    PlaceInHost();
    gtk_widget_show(window_);
    visible_ = true;
  } else {
    PlaceOnMonitors();
    gtk_widget_show(window_);
    visible_ = true;
    // If the window cannot be grabbed yet, RetryGrab tries again every 50 ms.
    if (!Grab()) grabRetry_ = g_timeout_add(50, RetryGrab, this);
  }

  exitFilter_.MouseMoveAllowance = ExitFilter::kAllowance;
  // If the browsers cannot be made, an error dialog is shown and setup stops here, before music
  // and PageShow start.
  if (!CreatePageBrowser()) {
    GtkWidget* box = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
        "Creating Web Explorer failed, Please use Windows 98/ME, Windows 2000/XP or higher version of Windows");
    gtk_window_set_title(GTK_WINDOW(box), "Error");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return;
  }
  // Input may already have ended the show while the browsers were made.
  if (closed_) return;
  BrowserFlags flags = pageBrowser_->flags();
  ApplyBrowserOptions(SaverSettings, flags);
  pageBrowser_->SetFlags(flags);
  pageBrowser_->SetStopPopups(SaverSettings.WebStopPopup);
  cacheIE_->SetStopPopups(SaverSettings.WebStopPopup);
  pageCache_.Load();
  StartMusic();
  gtk_widget_set_visible(statusBar1_, SaverSettings.WebShowStatus);
  if (!Hosted) SetSaverRunning(false, !SaverSettings.ShowCursor, ParentWindow, cursorCount_, *this);
  // A host is checked for size every 500 ms, and monitors are checked for changes every 2 s.
  monitorPoll_ = g_timeout_add(Hosted ? 500 : 2000, MonitorPoll, this);
  // PageShow starts last, once the browsers, options and page cache are ready.
  page_.FormShow();
}

void TWebFullscreenForm::PlaceOnMonitors() {
  GdkDisplay* display = gdk_display_get_default();
  monitors_ = platform::ScreenMonitors(GDK_DISPLAY_XDISPLAY(display));
  if (monitors_.empty()) {
    // Without XRandR: what GTK knows of the primary monitor.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 1024, 768};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    monitors_.push_back(Monitor{area.x, area.y, area.width, area.height, true});
  }
  ShowPlacement placement = PlaceShow(monitors_, SaverSettings.WebSameMonitor);
  gtk_window_move(GTK_WINDOW(window_), placement.show.left, placement.show.top);
  gtk_widget_set_size_request(window_, RectWidth(placement.show), RectHeight(placement.show));
  gtk_window_resize(GTK_WINDOW(window_), RectWidth(placement.show), RectHeight(placement.show));
  // Freed first because CreateMirrorForms does nothing while mirrors exist.
  FreeMirrorForms();
  CreateMirrorForms(placement.mirrors);
}

void TWebFullscreenForm::PlaceInHost() {
  GdkDisplay* display = gdk_display_get_default();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Without a host window id, the root window's size is followed.
  const WindowId host = HostWindow ? HostWindow : DefaultRootWindow(x);
  int width = 0, height = 0;
  if (!platform::WindowSize(x, host, width, height)) {
    // The daemon's window is gone: so is the show.
    FormClose();
    return;
  }
  // The reparent into the host's foreign window happens once, after the show window is realized so
  // that it has a GdkWindow.
  if (HostWindow && !hostWindow_) {
    gtk_widget_realize(window_);
    hostWindow_.reset(gdk_x11_window_foreign_new_for_display(display, HostWindow));
    if (hostWindow_) gdk_window_reparent(gtk_widget_get_window(window_), hostWindow_.get(), 0, 0);
  }
  // An unchanged size ends the call, so the 500 ms poll costs one size query; e.g. a host going
  // from 640x480 to 800x600 resizes the show to 800x600 at 0,0.
  if (width == hostWidth_ && height == hostHeight_) return;
  hostWidth_ = width;
  hostHeight_ = height;
  if (!HostWindow) gtk_window_move(GTK_WINDOW(window_), 0, 0);
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  if (GdkWindow* own = gtk_widget_get_window(window_)) gdk_window_move_resize(own, 0, 0, width, height);
}

void TWebFullscreenForm::CreateMirrorForms(const std::vector<Rect>& areas) {
  if (!MirrorForms.empty()) return;
  for (const Rect& area : areas)
    MirrorForms.push_back(std::make_unique<TMultiScreenForm>(area, content_, SaverSettings.ImageSameMonitor));
  // New mirror windows get the cursor state the show already has.
  SetCursorVisible(cursorCount_.visible());
}

void TWebFullscreenForm::FreeMirrorForms() { MirrorForms.clear(); }

gboolean TWebFullscreenForm::OnShowDrawn(GtkWidget*, cairo_t*, gpointer data) {
  for (auto& mirror : static_cast<TWebFullscreenForm*>(data)->MirrorForms) mirror->SourceChanged();
  return FALSE;
}

gboolean TWebFullscreenForm::MonitorPoll(gpointer data) {
  auto* self = static_cast<TWebFullscreenForm*>(data);
  if (self->closed_) return G_SOURCE_CONTINUE;
  if (Hosted) {
    self->PlaceInHost();
    return G_SOURCE_CONTINUE;
  }
  // Monitors added or removed while the show runs: cover them all again.
  auto now = platform::ScreenMonitors(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()));
  // An empty query result is ignored, so a failed monitor read does not shrink the layout.
  if (!now.empty() && now != self->monitors_) self->PlaceOnMonitors();
  return G_SOURCE_CONTINUE;
}

void TWebFullscreenForm::SetScreenSaverRunning(bool running) {
  platform::SuspendScreenSaver(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), running);
}

void TWebFullscreenForm::SetCursorVisible(bool visible) {
  GdkDisplay* display = gdk_display_get_default();
  // Hidden means a blank cursor; visible sets none, so each window falls back to its parent's
  // cursor.
  platform::GObjectPtr<GdkCursor> blank(visible ? nullptr : gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR));
  auto apply = [&](GtkWidget* w) {
    if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_set_cursor(gw, blank.get());
  };
  apply(window_);
  for (auto& mirror : MirrorForms) apply(mirror->window());
}

bool TWebFullscreenForm::Grab() {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  // Fails until the window is realized and viewable; owner events stay TRUE so the show's own
  // widgets still get input.
  if (!gdkWindow || !gdk_window_is_viewable(gdkWindow)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr) ==
         GDK_GRAB_SUCCESS;
}

gboolean TWebFullscreenForm::RetryGrab(gpointer data) {
  auto* self = static_cast<TWebFullscreenForm*>(data);
  if (self->closed_ || self->Grab()) {
    self->grabRetry_ = 0;
    return G_SOURCE_REMOVE;
  }
  // 40 tries at 50 ms each, about two seconds; after that, retrying stops.
  if (++self->grabAttempts_ > 40) {  // two seconds
    self->grabRetry_ = 0;
    // Without a saver password the show goes on ungrabbed; with one the show ends and RunWebShow
    // returns 1.
    if (SaverPasswordSet()) {
      // A lock that input can pass by is no lock.
      std::fprintf(stderr, "websaver: cannot grab the keyboard and mouse; not showing a password lock that is not one\n");
      self->grabFailed_ = true;
      self->FormClose();
    }
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void TWebFullscreenForm::FormClose() {
  // Runs once; later calls, such as the one RunWebShow makes after the main loop, return here.
  if (closed_) return;
  closed_ = true;
  // The window is hidden only in these modes; input is released unless hosted, since only an
  // unhosted show grabs it.
  if (RunMode == kRunShow || RunsAsExe || Hosted) {
    if (!Hosted) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    gtk_widget_hide(window_);
    visible_ = false;
  }
  FreeMirrorForms();
  if (!Hosted) SetSaverRunning(true, true, ParentWindow, cursorCount_, *this);
  try {
    ClearPlaylist();
    StopAllPlayers(true);
    page_.FormClose(RunMode, RunsAsExe);
  } catch (const std::exception&) {
  }
  // Quit is asked only inside a running main loop; FormClose can also run before gtk_main starts
  // or after it returns.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void TWebFullscreenForm::SetPageClock(bool enabled) {
  // A 100 ms page tick; enabling twice or disabling twice changes nothing.
  if (enabled && !timer1_) timer1_ = g_timeout_add(100, Timer1Timer, this);
  if (!enabled && timer1_) {
    g_source_remove(timer1_);
    timer1_ = 0;
  }
}

gboolean TWebFullscreenForm::Timer1Timer(gpointer data) {
  auto* self = static_cast<TWebFullscreenForm*>(data);
  if (!self->pageBrowser_) return G_SOURCE_CONTINUE;
  try {
    self->page_.Timer1Timer();
  } catch (const std::exception&) {
    // A failed tick changes nothing; the next one decides afresh.
  }
  // If the tick turned the clock off, timer1_ is 0 and this source ends.
  return self->timer1_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean TWebFullscreenForm::MouseTimerTimer(gpointer data) {
  static_cast<TWebFullscreenForm*>(data)->exitFilter_.MouseTimerTimer();
  return G_SOURCE_CONTINUE;
}

void TWebFullscreenForm::ApplicationEvents1Message(GdkEvent* event, gpointer data) {
  auto* self = static_cast<TWebFullscreenForm*>(data);
  if (Hosted) {
    // The daemon decides when the show ends.
    gtk_main_do_event(event);
    return;
  }
  if (self->prompt_.open()) {
    // The prompt has the input; clicks elsewhere reach nothing.
    bool onPrompt = gdk_window_get_toplevel(event->any.window) ==
                    gtk_widget_get_window(self->prompt_.window());
    // Only button presses outside the prompt are dropped; keys and motion still go to GTK, and the
    // exit filter is bypassed.
    if (event->type == GDK_BUTTON_PRESS && !onPrompt) return;
    gtk_main_do_event(event);
    return;
  }
  int keyCode = 0;
  InputMessage message = MessageOf(event, keyCode);
  // The filter decides both whether this event was an exit attempt and whether the event is
  // consumed.
  FilterResult r = self->exitFilter_.ApplicationEvents1Message(message, keyCode, self->visible_, SaverSettings);
  if (r.exitAttempt) self->TryExit();
  if (!r.handled) gtk_main_do_event(event);
}

void TWebFullscreenForm::TryExit() {
  switch (VerifySaverPassword()) {
    case PasswordVerdict::Close:
      FormClose();
      break;
    case PasswordVerdict::Keep:
      break;
    case PasswordVerdict::Ask: {
      // The cursor shows for the prompt when the show hides it.
      promptShowedCursor_ = !SaverSettings.ShowCursor;
      if (promptShowedCursor_) {
        cursorCount_.Show();
        SetCursorVisible(cursorCount_.visible());
      }
      // The prompt is centred on the first monitor, or on 1024x768 at the origin when no monitor
      // is known.
      const Monitor& m = monitors_.empty() ? Monitor{0, 0, 1024, 768, true} : monitors_.front();
      prompt_.Open(m.x, m.y, m.width, m.height);
      break;
    }
  }
  // The mouse-move allowance is refilled after every exit attempt, whatever the verdict.
  exitFilter_.MouseMoveAllowance = ExitFilter::kAllowance;
}

// Reached through the prompt's done callback. The cursor shown for the prompt is hidden again, and
// an accepted password ends the show; otherwise the input grab returns from the prompt to the
// show.
void TWebFullscreenForm::PasswordAnswered(bool accepted) {
  if (promptShowedCursor_) {
    cursorCount_.Hide();
    SetCursorVisible(cursorCount_.visible());
    promptShowedCursor_ = false;
  }
  if (accepted) {
    FormClose();
  } else if (!closed_) {
    Grab();  // the input belongs to the show again
  }
  exitFilter_.MouseMoveAllowance = ExitFilter::kAllowance;
}

void TWebFullscreenForm::NavigatePageBrowser(const std::string& address) {
  if (pageBrowser_) pageBrowser_->Navigate(address);
}

void TWebFullscreenForm::NavigateCacheBrowser(const std::string& address) {
  if (!cacheIE_) return;
  // Only http and https addresses are looked up in the page cache; an entry that SameText matches
  // is touched and its saved file is loaded from the cache folder.
  if (PosText("http://", address) == 1 || PosText("https://", address) == 1) {
    for (const CacheEntry& e : pageCache_.Entries()) {
      if (SameText(e.url, address)) {
        pageCache_.Touch(e.url);
        cacheIE_->Navigate(pageCache_.folder() + e.fileName, true);
        return;
      }
    }
  }
  cacheIE_->Navigate(address);
}

std::string TWebFullscreenForm::PageBrowserAddress() { return pageBrowser_ ? pageBrowser_->Address() : ""; }

void TWebFullscreenForm::SetCachePanelVisible(bool visible) {
  if (!panel1_) return;
  gtk_widget_set_visible(panel1_, visible);
  if (visible) gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), panel1_, -1);
}

void TWebFullscreenForm::ApplyCacheBrowserOptions(const BrowserFlags& flags) {
  if (cacheIE_) cacheIE_->SetFlags(flags);
}

void TWebFullscreenForm::StartProbe(const std::string& address, int timeoutSeconds) {
  // Each probe gets a new generation, so answers to earlier probes are dropped on delivery.
  const std::uint64_t generation = ++probeGeneration_;
  platform::HeadRequest request{address, kUserAgent, kAccept, timeoutSeconds};
  httpCli1_.Start(request, [this, generation](int status) {
    // On the probe's thread: hand the answer to the main loop.
    auto answer = std::make_unique<ProbeAnswer>(ProbeAnswer{this, generation, status});
    g_idle_add(DeliverProbeAnswer, answer.release());  // DeliverProbeAnswer owns it
  });
}

gboolean TWebFullscreenForm::DeliverProbeAnswer(gpointer data) {
  std::unique_ptr<ProbeAnswer> answer(static_cast<ProbeAnswer*>(data));
  TWebFullscreenForm* form = answer->form;
  // Dropped when the form is gone or when a newer probe or an AbortProbe has come since.
  if (form != g_liveForm || answer->generation != form->probeGeneration_) return G_SOURCE_REMOVE;
  try {
    form->page_.ProbeAnswered(answer->status);
  } catch (const std::exception&) {
    // If PageShow fails on the answer, the page clock restarts so the show keeps moving.
    form->SetPageClock(true);
  }
  return G_SOURCE_REMOVE;
}

void TWebFullscreenForm::AbortProbe() {
  ++probeGeneration_;
  httpCli1_.Abort();
}

std::string TWebFullscreenForm::FindCachedUrl(const std::string& address) {
  return websaver::FindCachedUrl(ieCache1_, address);
}

void TWebFullscreenForm::OpenInUserBrowser(const std::string& address) { platform::ShellOpen(address); }

void TWebFullscreenForm::IE1StatusTextChange(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(statusBar1_), text.c_str());
}

void TWebFullscreenForm::SavePage(const std::string& url) {
  // Nothing is saved in offline mode, and the page cache is keyed by the normalized url.
  if (!pageBrowser_ || SaverSettings.WebOffline) return;
  std::string key = url;
  NormalizeUrl(key);
  std::string path = pageCache_.NewSnapshotPath();
  if (path.empty()) return;
  struct Pending {
    TWebFullscreenForm* form;
    std::string url, path;
  };
  platform::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  webkit_web_view_save_to_file(
      pageBrowser_->view(), file.get(), WEBKIT_SAVE_MODE_MHTML, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        gboolean ok = webkit_web_view_save_to_file_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) g_error_free(error);
        // The snapshot enters the cache only if it was written and the form still lives; otherwise
        // the file is removed.
        if (ok && pending->form == g_liveForm) {
          pending->form->pageCache_.Add(pending->url, pending->path);
        } else {
          ::unlink(pending->path.c_str());
        }
      },
      std::make_unique<Pending>(Pending{this, key, path}).release());  // the callback owns it
}

int RunWebShow() {
  TWebFullscreenForm form;
  form.FormShow();
  // The main loop runs only if the show has not already ended and no termination was requested.
  if (!TerminationRequested() && !form.closed()) gtk_main();
  form.FormClose();
  // Exit status is 1 only when input could not be grabbed under a password lock.
  return form.grabFailed() ? 1 : 0;
}

}  // namespace websaver
