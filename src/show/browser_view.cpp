#include "show/browser_view.h"

#include <cstring>

#include "host/helpers.h"

namespace websaver {

namespace {

const char* const kHideScrollBars =
    "html::-webkit-scrollbar, body::-webkit-scrollbar, *::-webkit-scrollbar "
    "{ display: none !important; width: 0 !important; height: 0 !important; }"
    "html, body { scrollbar-width: none !important; }";

std::string ToUri(const std::string& address) {
  if (!address.empty() && address[0] == '/') {
    platform::GCharPtr uri(g_filename_to_uri(address.c_str(), nullptr, nullptr));
    if (uri) return uri.get();
  }
  return address;
}

}  // namespace

BrowserView::BrowserView(WebKitWebContext* context, WebKitUserContentFilter* offlineFilter,
                         WebKitUserContentFilter* mediaFilter, const BrowserFlags& start,
                         Events events)
    : content_(webkit_user_content_manager_new()),
      offlineFilter_(offlineFilter),
      mediaFilter_(mediaFilter),
      flags_(start),
      events_(std::move(events)) {
  platform::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Without a GPU, accelerated compositing costs a whole core on an animated
  // page; software painting a small part of that.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                       settings.get(), "user-content-manager", content_.get(), nullptr));
  frame_ = gtk_frame_new(nullptr);
  gtk_container_add(GTK_CONTAINER(frame_), GTK_WIDGET(view_));

  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  SetFlags(flags_);
}

BrowserView::~BrowserView() {
  if (loadWatchdog_) g_source_remove(loadWatchdog_);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

void BrowserView::SetFlags(const BrowserFlags& flags) {
  flags_ = flags;
  WebKitSettings* s = webkit_web_view_get_settings(view_);
  const bool images = flags.Has(DLCTL_DLIMAGES);
  const bool videos = flags.Has(DLCTL_VIDEOS);
  const bool sounds = flags.Has(DLCTL_BGSOUNDS);
  const bool scripts = !flags.Has(DLCTL_NO_SCRIPTS) && !flags.Has(DLCTL_NO_JAVA);
  webkit_settings_set_auto_load_images(s, images);
  webkit_settings_set_enable_media(s, videos || sounds);
  webkit_settings_set_enable_javascript(s, scripts);
  webkit_web_view_set_is_muted(view_, !sounds);
  webkit_user_content_manager_remove_all_style_sheets(content_.get());
  if (flags.hostUi & DOCHOSTUIFLAG_SCROLL_NO) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(kHideScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_.get(), sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  gtk_frame_set_shadow_type(GTK_FRAME(frame_),
                            (flags.hostUi & DOCHOSTUIFLAG_NO3DBORDER) ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
  UpdateFilters();
}

void BrowserView::UpdateFilters() {
  webkit_user_content_manager_remove_all_filters(content_.get());
  // A saved copy keeps its parts under their web addresses: blocking the web
  // would block them, and such a load never goes to the network anyway.
  const bool offline = flags_.Has(DLCTL_OFFLINE) || flags_.Has(DLCTL_FORCEOFFLINE) || flags_.offline;
  if (offline && !snapshotShown_ && offlineFilter_)
    webkit_user_content_manager_add_filter(content_.get(), offlineFilter_);
  if (!flags_.Has(DLCTL_VIDEOS) && mediaFilter_)
    webkit_user_content_manager_add_filter(content_.get(), mediaFilter_);
}

void BrowserView::Navigate(const std::string& address, bool snapshot) {
  // A web process that no longer answers (a script that never ends) would
  // never load the next page: start a fresh one.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) webkit_web_view_terminate_web_process(view_);
  if (snapshot != snapshotShown_) {
    snapshotShown_ = snapshot;
    UpdateFilters();
  }
  address_ = address;
  addressUri_ = ToUri(address);
  loadFailed_ = false;
  webkit_web_view_load_uri(view_, addressUri_.c_str());
  // A web process held by a script never even starts the load: when nothing
  // has started after a moment, the page goes to a fresh process.
  if (loadWatchdog_) g_source_remove(loadWatchdog_);
  loadWatchdog_ = g_timeout_add(1500, OnLoadWatchdog, this);
}

gboolean BrowserView::OnLoadWatchdog(gpointer data) {
  auto* self = static_cast<BrowserView*>(data);
  self->loadWatchdog_ = 0;
  self->RestartWebProcess();
  return G_SOURCE_REMOVE;
}

void BrowserView::RestartWebProcess() {
  if (loadWatchdog_) {
    g_source_remove(loadWatchdog_);
    loadWatchdog_ = 0;
  }
  restarting_ = true;
  webkit_web_view_terminate_web_process(view_);
  restarting_ = false;
  loadFailed_ = false;
  if (!addressUri_.empty()) webkit_web_view_load_uri(view_, addressUri_.c_str());
}

std::string BrowserView::Address() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  std::string current = uri ? uri : "";
  if (current == addressUri_) return address_;
  // WebKit completes bare web addresses ("http://host" becomes "http://host/").
  if (current == addressUri_ + "/") return address_;
  return current;
}

void BrowserView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<BrowserView*>(data);
  if (self->loadWatchdog_) {
    g_source_remove(self->loadWatchdog_);
    self->loadWatchdog_ = 0;
  }
  if (event == WEBKIT_LOAD_STARTED) {
    if (self->events_.downloadBegin) self->events_.downloadBegin();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    std::string current = uri ? uri : "";
    // Only a page that really came from its server is worth keeping: not an
    // error page, not a failed load, not a saved copy.
    guint status = 0;
    if (WebKitWebResource* main = webkit_web_view_get_main_resource(view))
      if (WebKitURIResponse* response = webkit_web_resource_get_response(main))
        status = webkit_uri_response_get_status_code(response);
    const bool live = !self->loadFailed_ && !self->snapshotShown_ && status >= 200 && status < 300 &&
                      (PosText("http://", current) == 1 || PosText("https://", current) == 1) &&
                      (PosText("http://", self->address_) == 1 || PosText("https://", self->address_) == 1);
    if (self->events_.documentComplete) self->events_.documentComplete();
    if (live && self->events_.pageSaved) self->events_.pageSaved(self->address_);
  }
}

gboolean BrowserView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<BrowserView*>(data)->loadFailed_ = true;
  return TRUE;  // no error page of WebKit's own
}

GtkWidget* BrowserView::OnCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer data) {
  auto* self = static_cast<BrowserView*>(data);
  if (self->stopPopups_) return nullptr;
  // Allowed pop-ups get a browser window of their own.
  GtkWidget* popup = webkit_web_view_new_with_related_view(view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), popup);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(OnReadyToShow), window);
  return popup;
}

void BrowserView::OnReadyToShow(WebKitWebView*, gpointer window) {
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_widget_show_all(GTK_WIDGET(window));
}

gboolean BrowserView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
  return TRUE;  // dismissed as if closed: the page goes on
}

void BrowserView::OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  auto* self = static_cast<BrowserView*>(data);
  if (!self->events_.status) return;
  const gchar* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  self->events_.status(link ? link : "");
}

void BrowserView::OnTitle(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<BrowserView*>(data);
  if (!self->events_.status) return;
  const gchar* title = webkit_web_view_get_title(self->view_);
  self->events_.status(title ? title : "");
}

void BrowserView::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // The page clock moves on by itself; the next Navigate starts a new web
  // process. Count the load as failed so that nothing of it is saved.
  auto* self = static_cast<BrowserView*>(data);
  if (!self->restarting_) self->loadFailed_ = true;
}

void BrowserView::OnResponsive(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<BrowserView*>(data);
  if (webkit_web_view_get_is_web_process_responsive(self->view_)) return;
  // A script that never ends holds the web process: end that process and
  // load what the view was last asked for in a fresh one.
  self->RestartWebProcess();
}

namespace {

struct CompileWait {
  bool done = false;
  WebKitUserContentFilter* filter = nullptr;
};

void OnFilterSaved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<CompileWait*>(data);
  wait->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
  wait->done = true;
}

FilterPtr Compile(WebKitUserContentFilterStore* store, const char* id, const char* json) {
  CompileWait wait;
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new_static(json, strlen(json)), g_bytes_unref);
  webkit_user_content_filter_store_save(store, id, bytes.get(), nullptr, OnFilterSaved, &wait);
  // Compiling takes a moment, once, before the show appears.
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!wait.done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  return FilterPtr(wait.filter);
}

}  // namespace

ContentFilters CompileContentFilters(const std::string& storeFolder) {
  ContentFilters filters;
  platform::GObjectPtr<WebKitUserContentFilterStore> store(
      webkit_user_content_filter_store_new(storeFolder.c_str()));
  filters.offline = Compile(store.get(), "websaver-offline",
                            R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
                            R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}}])");
  filters.media = Compile(store.get(), "websaver-media",
                          R"([{"trigger":{"url-filter":".*","resource-type":["media"]},"action":{"type":"block"}}])");
  return filters;
}

}  // namespace websaver
