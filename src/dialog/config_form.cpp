/*
 * Shows the saver's settings dialog, built from a GtkBuilder resource, and runs a nested GTK main
 * loop until its window is destroyed. Run styles the window, connects the handlers, fills the
 * controls from SaverSettings through the config model helpers, and then blocks. OK reads the
 * controls back into a ConfigChoices, stores it and writes the settings file (and the user
 * settings when there is a payload); the window closes only when every write succeeds. The header
 * shows author, web site and credit labels as clickable links, plus an optional banner picture.
 * Handlers reach the form through its this pointer or Link records, so the form must outlive the
 * window, which its destructor ensures.
 */
#include "dialog/config_form.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <list>
#include <string>

#include "content/content_list.h"
#include "dialog/config_model.h"
#include "dialog/form_support.h"
#include "dialog/program_credit.h"
#include "host/startup.h"
#include "host/termination.h"
#include "platform/files.h"
#include "platform/gobject_ptr.h"
#include "settings/saver_settings.h"
#include "settings/user_settings.h"

namespace websaver {

namespace {

using platform::GCharPtr;
using platform::GObjectPtr;

constexpr const char* kFormResource = "/org/websaver/dialog/config_form.ui";
constexpr int kSiteLineTop = 37;  // the second header line

// Loaded screen-wide at application priority by ApplyStyle.
constexpr const char* kStyle =
    ".websaver-header { border: 1px solid rgb(64,128,128); }\n"
    ".websaver-title { font-family: \"Comic Sans MS\", cursive; font-size: 19px; }\n"
    ".websaver-credit { color: rgb(143,143,143); }\n";

// Pango markup of a link label: the web site's blue, or the credit's grey.
std::string LinkMarkup(const std::string& text, const char* colour) {
  // g_markup_printf_escaped escapes the text, so a name holding '<' or '&' shows literally instead
  // of breaking the markup. GCharPtr frees the string once it is copied out.
  GCharPtr markup(g_markup_printf_escaped("<span foreground=\"%s\" underline=\"single\" size=\"9216\">%s</span>",
                                          colour, text.c_str()));
  return markup.get();
}
constexpr const char* kSiteBlue = "#3737ff";
constexpr const char* kCreditGrey = "#8f8f8f";

class ConfigForm {
 public:
  // gtk_builder_new_from_resource aborts the program when the resource is missing or malformed.
  // The weak pointer sets window_ to null when GTK destroys the window (Cancel, Escape, OK or the
  // window's close), so the destructor never destroys it twice.
  ConfigForm() : builder_(gtk_builder_new_from_resource(kFormResource)) {
    window_ = Get<GtkWidget>("TDistributeConfigForm");
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  ConfigForm(const ConfigForm&) = delete;
  ConfigForm& operator=(const ConfigForm&) = delete;
  ~ConfigForm() {
    if (window_) {
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
      gtk_widget_destroy(window_);
    }
  }

  // Handlers are connected before FormShow, so its Check calls already fire the toggled handlers.
  // No loop is entered when termination was requested before the window appeared; otherwise
  // gtk_main returns once the destroy handler quits it.
  void Run() {
    ApplyStyle();
    Connect();
    FormShow();
    gtk_widget_show(window_);
    gtk_widget_grab_focus(Get<GtkWidget>("Button1"));  // Cancel has the focus, OK is the default
    if (!TerminationRequested()) gtk_main();
  }

 private:
  // Unchecked cast of the builder object. The result is null when the id is absent from the
  // resource.
  template <class T>
  T* Get(const char* id) {
    return reinterpret_cast<T*>(gtk_builder_get_object(builder_.get(), id));
  }
  GtkToggleButton* Toggle(const char* id) { return Get<GtkToggleButton>(id); }
  bool Checked(const char* id) { return gtk_toggle_button_get_active(Toggle(id)); }
  void Check(const char* id, bool on) { gtk_toggle_button_set_active(Toggle(id), on); }

  void ApplyStyle() {
    style_.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style_.get(), kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(style_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  void Connect() {
    // Quits only inside a running loop, so a destroy from the destructor after the loop has ended
    // does nothing here.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }), nullptr);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventKey* e, gpointer) -> gboolean {
                       if (e->keyval != GDK_KEY_Escape) return FALSE;
                       gtk_widget_destroy(w);  // as Cancel
                       return TRUE;
                     }), nullptr);
    g_signal_connect(Get<GObject>("_BtnOK"), "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<ConfigForm*>(self)->OkClick();
                     }), this);
    g_signal_connect(Get<GObject>("Button1"), "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       gtk_widget_destroy(static_cast<ConfigForm*>(self)->window_);
                     }), this);
    // Any of these five boxes re-evaluates which exit boxes are enabled.
    for (const char* id : {"MouseMoveCheck", "MousePressCheck", "KeyboardCheck", "ShowCursorCheck", "EscKeyCheck"})
      g_signal_connect(Get<GObject>(id), "toggled", G_CALLBACK(+[](GtkToggleButton*, gpointer self) {
                         static_cast<ConfigForm*>(self)->ShowCursorCheckClick();
                       }), this);
    // A typed interval that is not a whole number counts as 1.
    g_signal_connect(Get<GObject>("WebIntervalSpin"), "input",
                     G_CALLBACK(+[](GtkSpinButton* spin, gdouble* value, gpointer) -> gint {
                       *value = IntervalFromText(gtk_entry_get_text(GTK_ENTRY(spin)));
                       // TRUE tells GTK that value holds the converted number.
                       return TRUE;
                     }), nullptr);
    // The addresses are members that ShowHeader fills later. Handlers read them at click time, so
    // a click on a link that is still empty does nothing.
    ConnectLink("WebsiteBox", &siteHint_);
    ConnectLink("_TextWebsiteBox", &creditAddress_);
    ConnectLink("AuthorBox", &authorHint_);
    // Clicks in the header that no link label takes are the banner's.
    g_signal_connect(Get<GObject>("HeaderBox"), "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       // Acts only on the primary button and only once a banner picture has
                       // loaded.
                       if (e->button != GDK_BUTTON_PRIMARY || !static_cast<ConfigForm*>(self)->banner_) return FALSE;
                       OpenAddress(BannerAddress(SaverSettings.Build_BannerURL));
                       return TRUE;
                     }), this);
  }

  // A click on the label opens *address, when it is set then. A banner
  // in front of the header labels takes their clicks.
  void ConnectLink(const char* box, std::string* address) {
    // std::list never moves its elements, so the &links_.back() handed to GTK as user data stays
    // valid as more links are added.
    links_.push_back({this, address});
    g_signal_connect(Get<GObject>(box), "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                       const auto* link = static_cast<const Link*>(data);
                       // Returning FALSE lets the click propagate to the header box, where the
                       // banner handler may take it.
                       if (e->button != GDK_BUTTON_PRIMARY || link->address->empty() || link->form->BannerInFront())
                         return FALSE;
                       OpenAddress(*link->address);
                       return TRUE;
                     }), &links_.back());
  }
  // With the title hidden the banner is drawn over the whole header, labels included.
  bool BannerInFront() const { return banner_ && SaverSettings.Build_HideTitle; }

  void FormShow() {
    const TSaverSetting& s = SaverSettings;
    GtkNotebook* pages = Get<GtkNotebook>("PageControl1");
    // Page 0 is selected first. The final page is chosen below, once the visibility of the pages
    // is known.
    gtk_notebook_set_current_page(pages, 0);

    const HeaderTexts h = MakeHeaderTexts(s);
    gtk_window_set_title(GTK_WINDOW(window_), DisplayText(h.windowTitle).c_str());
    gtk_label_set_text(Get<GtkLabel>("title_label"), DisplayText(h.title).c_str());
    ShowHeader(h);

    const std::string readme = ReadmeText();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(Get<GtkTextView>("memo1")), readme.c_str(), -1);

    const ConfigChoices c = ChoicesFromSettings(s);
    const char* radios[] = {"WebNormalizeRadio", "WebShuffleRadio", "IntelliRadio"};
    // A non-negative sequence code indexes the three radios. A negative one selects
    // NoSequenceRadio.
    Check(c.sequence >= 0 ? radios[c.sequence] : "NoSequenceRadio", true);
    Check("WebOfflineCheck", c.webOffline);
    Check("WebHideScrollBarCheck", c.webHideScrollBar);
    Check("WebFlatBorderCheck", c.webFlatBorder);
    Check("WebStopPopupCheck", c.webStopPopup);
    Check("WebStatusCheck", c.webShowStatus);
    Check("WebLastPageCheck", c.webLastPage);
    gtk_spin_button_set_value(Get<GtkSpinButton>("WebIntervalSpin"), c.webInterval);
    gtk_widget_set_visible(Get<GtkWidget>("PlayMusicCheck"), c.playMusicShown);
    Check("PlayMusicCheck", c.playMusic);
    Check("MouseMoveCheck", c.mouseMove);
    Check("MousePressCheck", c.mousePress);
    Check("KeyboardCheck", c.keyboardPress);
    Check("ShowCursorCheck", c.showCursor);
    Check("EscKeyCheck", c.onlyEscKeyExit);
    // Called directly because setting a box to the state it already has emits no toggled signal.
    ShowCursorCheckClick();

    // A read-me page is counted only when the read-me text is not empty.
    const PageVisibility v = MakePageVisibility(s.NoUserSetting, !readme.empty());
    gtk_widget_set_visible(Get<GtkWidget>("TabSheet1"), v.options);
    gtk_widget_set_visible(Get<GtkWidget>("TabSheet4"), v.exitConditions);
    // A page without its tab still shows when it is the selected one.
    gtk_notebook_set_show_tabs(pages, v.options || v.exitConditions || v.readme);
    gtk_notebook_set_current_page(pages, v.selected);

    ShowBanner();
  }

  void ShowHeader(const HeaderTexts& h) {
    GtkLabel* author = Get<GtkLabel>("AuthorLabel");
    GtkWidget* authorBox = Get<GtkWidget>("AuthorBox");
    // Only a linked author gets a click address. Otherwise authorHint_ stays empty and its handler
    // passes clicks on.
    if (h.authorIsLink) {
      gtk_label_set_markup(author, LinkMarkup(DisplayText(h.author), kSiteBlue).c_str());
      gtk_widget_set_tooltip_text(authorBox, DisplayText(h.authorHint).c_str());
      UseHandCursor(authorBox);
      authorHint_ = h.authorHint;
    } else {
      gtk_label_set_text(author, DisplayText(h.author).c_str());
    }
    // Moves the author down to the web-site line of the header.
    if (h.authorOnSiteLine) gtk_widget_set_margin_top(authorBox, kSiteLineTop);

    GtkWidget* siteBox = Get<GtkWidget>("WebsiteBox");
    gtk_label_set_markup(Get<GtkLabel>("WebsiteLabel"), LinkMarkup(DisplayText(h.site), kSiteBlue).c_str());
    // The markup is set even for an empty site, but the box is hidden then.
    gtk_widget_set_visible(siteBox, !h.site.empty());
    gtk_widget_set_tooltip_text(siteBox, DisplayText(h.siteHint).c_str());
    UseHandCursor(siteBox);
    siteHint_ = h.siteHint;

    gtk_label_set_markup(Get<GtkLabel>("_TextWebsite"), LinkMarkup(kCreditName, kCreditGrey).c_str());
    GtkWidget* creditBox = Get<GtkWidget>("_TextWebsiteBox");
    gtk_widget_set_tooltip_text(creditBox, kCreditAddress);
    UseHandCursor(creditBox);
    creditAddress_ = kCreditAddress;
    // The credit text and its link box are shown or hidden together.
    gtk_widget_set_visible(Get<GtkWidget>("_TextTrevix"), h.showCredit);
    gtk_widget_set_visible(creditBox, h.showCredit);
  }

  // The saver's read-me: the one it carries, or for a saver without payload
  // the one in the install folder.
  static std::string ReadmeText() {
    std::string path;
    if (HasPayload) {
      // Resolving the entry unpacks readme.txt into the working folder when it is not there yet.
      std::string entry = "readme.txt";
      if (ResolveContentEntry(entry)) path = entry;
    } else if (platform::FileExists(InstallFolder + "readme.txt")) {
      path = InstallFolder + "readme.txt";
    }
    std::string bytes;
    if (path.empty() || !platform::ReadWholeFile(path, bytes)) return "";
    return DisplayText(bytes);
  }

  void ShowBanner() {
    TSaverSetting& s = SaverSettings;
    // Resolution runs first and rewrites Build_BannerImage in SaverSettings to the resolved path,
    // even when the banner is off.
    if (!ResolveContentEntry(s.Build_BannerImage) || !s.Build_UseBanner) return;
    GError* error = nullptr;
    banner_.reset(gdk_pixbuf_new_from_file(s.Build_BannerImage.c_str(), &error));
    // Only a missing pixbuf matters. The error object is simply freed.
    if (error) g_error_free(error);
    if (!banner_) return;  // not a picture: the banner stays hidden
    // Drawn over the header box and under its labels, or over everything
    // in the header.
    GObject* below = Get<GObject>(s.Build_HideTitle ? "HeaderOverlay" : "Shape1");
    // Connected after the default handler, so the banner is painted on top of what the widget
    // draws itself.
    g_signal_connect_after(below, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) {
                             static_cast<ConfigForm*>(self)->DrawBanner(w, cr);
                             return gboolean(FALSE);
                           }), this);
    GtkWidget* header = Get<GtkWidget>("HeaderBox");
    if (!s.Build_BannerTips.empty()) gtk_widget_set_tooltip_text(header, DisplayText(s.Build_BannerTips).c_str());
    if (!s.Build_BannerURL.empty()) UseHandCursor(header);
    gtk_widget_queue_draw(header);
  }

  // The banner, stretched over the header box.
  void DrawBanner(GtkWidget* area, cairo_t* cr) {
    const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    const int pw = gdk_pixbuf_get_width(banner_.get()), ph = gdk_pixbuf_get_height(banner_.get());
    if (width <= 0 || height <= 0 || pw <= 0 || ph <= 0) return;
    // Width and height scale separately, so the aspect ratio is not kept: a 400×60 picture in a
    // 500×90 header scales by 1.25 and 1.5.
    cairo_scale(cr, double(width) / pw, double(height) / ph);
    gdk_cairo_set_source_pixbuf(cr, banner_.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels, so filtering near the borders does not fade to transparent.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
  }

  // The enabling rule of the exit conditions; disabled boxes keep their state.
  void ShowCursorCheckClick() {
    // Only the three movement and key boxes change sensitivity. Their checked state is left alone.
    const bool enabled = ExitBoxesEnabled(Checked("ShowCursorCheck"), Checked("EscKeyCheck"));
    for (const char* id : {"MouseMoveCheck", "MousePressCheck", "KeyboardCheck"})
      gtk_widget_set_sensitive(Get<GtkWidget>(id), enabled);
  }

  ConfigChoices ReadChoices() {
    ConfigChoices c;
    GtkSpinButton* spin = Get<GtkSpinButton>("WebIntervalSpin");
    // Commits text typed but not yet confirmed, through the input handler, before the value is
    // read.
    gtk_spin_button_update(spin);
    // The first checked radio wins. With none checked the code is -1.
    c.sequence = Checked("WebNormalizeRadio") ? kSequenceNormalize
                 : Checked("WebShuffleRadio") ? kSequenceShuffle
                 : Checked("IntelliRadio")    ? kSequenceIntelligentRandom
                                              : -1;
    c.webOffline = Checked("WebOfflineCheck");
    c.webHideScrollBar = Checked("WebHideScrollBarCheck");
    c.webFlatBorder = Checked("WebFlatBorderCheck");
    c.webStopPopup = Checked("WebStopPopupCheck");
    c.webInterval = gtk_spin_button_get_value_as_int(spin);
    c.webShowStatus = Checked("WebStatusCheck");
    c.webLastPage = Checked("WebLastPageCheck");
    // Read back from the visibility that FormShow set, so StoreChoices gets the same flag.
    c.playMusicShown = gtk_widget_get_visible(Get<GtkWidget>("PlayMusicCheck"));
    c.playMusic = Checked("PlayMusicCheck");
    c.mouseMove = Checked("MouseMoveCheck");
    c.mousePress = Checked("MousePressCheck");
    c.keyboardPress = Checked("KeyboardCheck");
    c.showCursor = Checked("ShowCursorCheck");
    c.onlyEscKeyExit = Checked("EscKeyCheck");
    return c;
  }

  // Stores and saves; a save that fails is told, and the dialog stays open
  // with the user's choices so that they can try again.
  void OkClick() {
    // SaverSettings already holds the choices before anything is written, so a failed save still
    // leaves them in memory.
    StoreChoices(ReadChoices(), SaverSettings);
    std::string error;
    // The user settings are written only after the main file is saved.
    if (!WriteSettingsFile(&error)) return ShowSaveError(error);
    if (HasPayload) {
      try {
        WriteUserSettings();
      } catch (const std::exception& e) {
        return ShowSaveError(e.what());
      }
    }
    // Destroying the window fires the destroy handler, which ends the main loop in Run.
    gtk_widget_destroy(window_);
  }

  void ShowSaveError(const std::string& why) {
    std::fprintf(stderr, "websaver: %s\n", why.c_str());
    // The box is shown without blocking and is destroyed on any response. It also goes when the
    // dialog window is destroyed.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "Your settings were not saved.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", DisplayText(why).c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Settings not saved");
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
  }

  GObjectPtr<GtkBuilder> builder_;
  GObjectPtr<GtkCssProvider> style_;
  GObjectPtr<GdkPixbuf> banner_;
  GtkWidget* window_ = nullptr;  // owned by GTK as a toplevel; destroyed here or by its close
  std::string siteHint_, authorHint_, creditAddress_;
  // Pairs the form with the member string its link label opens. One record is kept per connected
  // label.
  struct Link {
    ConfigForm* form;
    std::string* address;
  };
  std::list<Link> links_;  // stable addresses for the signal handlers
};

}  // namespace

// The form lives on the stack for the whole main loop, so every handler's pointer to it stays
// valid. Its destructor destroys the window if it is still there.
void RunConfigForm() {
  ConfigForm form;
  form.Run();
}

}  // namespace websaver
