// One page browser of the show: a WebKit view that keeps the saver's
// download-control and host-UI flags and applies them to WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gobject_ptr.h"
#include "show/browser_options.h"

namespace websaver {

class BrowserView {
 public:
  struct Events {
    std::function<void()> documentComplete;           // a load finished (or failed)
    std::function<void()> downloadBegin;              // a load started
    std::function<void(const std::string&)> status;   // status text or title
    std::function<void(const std::string& url)> pageSaved;  // a live page finished loading
  };

  // Makes the view in its own frame. Filters are the compiled content
  // filters shared by the show (nullptr: none available).
  BrowserView(WebKitWebContext* context, WebKitUserContentFilter* offlineFilter,
              WebKitUserContentFilter* mediaFilter, const BrowserFlags& start, Events events);
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;
  ~BrowserView();

  // The frame to place in the window (owned by the window once placed).
  GtkWidget* widget() const { return frame_; }
  WebKitWebView* view() const { return view_; }

  const BrowserFlags& flags() const { return flags_; }
  // Sets the flags and makes WebKit follow them from the next load on.
  void SetFlags(const BrowserFlags& flags);
  void SetStopPopups(bool stop) { stopPopups_ = stop; }

  // Loads an address: a web address, a local path, "about:blank", or the
  // saved copy file of a page (snapshot true).
  void Navigate(const std::string& address, bool snapshot = false);
  // The current address, in the form it was given to Navigate when the view
  // is still there.
  std::string Address() const;

 private:
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult*, guint, gpointer self);
  static void OnTitle(GObject*, GParamSpec*, gpointer self);
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void OnResponsive(GObject*, GParamSpec*, gpointer self);
  static gboolean OnLoadWatchdog(gpointer self);
  void RestartWebProcess();
  static void OnReadyToShow(WebKitWebView*, gpointer window);
  void UpdateFilters();

  GtkWidget* frame_ = nullptr;
  WebKitWebView* view_ = nullptr;
  platform::GObjectPtr<WebKitUserContentManager> content_;
  WebKitUserContentFilter* offlineFilter_;
  WebKitUserContentFilter* mediaFilter_;
  BrowserFlags flags_;
  Events events_;
  bool stopPopups_ = true;
  bool snapshotShown_ = false;
  bool loadFailed_ = false;
  bool restarting_ = false;
  guint loadWatchdog_ = 0;
  std::string address_;      // as given to Navigate
  std::string addressUri_;   // the URI it was loaded as
};

// Compiles the content filters once for the process: one that blocks every
// web load, one that blocks media. Either may stay null when WebKit cannot
// compile it.
struct FilterUnref {
  void operator()(WebKitUserContentFilter* f) const {
    if (f) webkit_user_content_filter_unref(f);
  }
};
using FilterPtr = std::unique_ptr<WebKitUserContentFilter, FilterUnref>;
struct ContentFilters {
  FilterPtr offline;
  FilterPtr media;
};
ContentFilters CompileContentFilters(const std::string& storeFolder);

}  // namespace websaver
