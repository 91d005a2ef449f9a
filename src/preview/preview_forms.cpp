/*
 * Shows the saver's preview: either its name on black with an optional credit line, or a fixed
 * picture stretched to fit. RunPreviewForm builds one PreviewForm and fills it. It then either
 * reparents the form into the host X window named by ParentWindow or leaves it as its own window
 * that Escape closes. Finally it runs the GTK main loop until the window or the host goes away.
 * While the form is embedded, a GDK filter on the host follows its resizes and quits on its
 * destruction, and an X error trap stays pushed until the form is destroyed.
 */
#include "preview/preview_forms.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "dialog/form_support.h"
#include "dialog/program_credit.h"
#include "host/startup.h"
#include "host/termination.h"
#include "platform/gobject_ptr.h"
#include "settings/saver_settings.h"

namespace websaver {

namespace {

using platform::GObjectPtr;

constexpr const char* kTitle = "websaver preview";
constexpr const char* kStyle =
    ".websaver-preview-name { color: white; font-weight: bold; }\n"
    ".websaver-preview-picture-name { font-size: 13px; }\n"
    ".websaver-preview-credit { color: rgb(216,216,216); font-size: 8pt; }\n";

// Design sizes of the two windows when they stand alone.
constexpr int kTextWidth = 517, kTextHeight = 392;
constexpr int kPictureWidth = 696, kPictureHeight = 480;

// Pins a label at (left, top) within the overlay by aligning it to the start and setting margins.
// It carries the shared name class plus an optional extra class.
GtkWidget* PlacedLabel(const std::string& text, const char* style, int left, int top) {
  GtkWidget* label = gtk_label_new(DisplayText(text).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "websaver-preview-name");
  if (style) gtk_style_context_add_class(gtk_widget_get_style_context(label), style);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_widget_set_margin_start(label, left);
  gtk_widget_set_margin_top(label, top);
  return label;
}

class PreviewForm {
 public:
  PreviewForm() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The weak pointer sets window_ to null when GTK destroys the window, whether through Escape
    // or along with the host, so later code can test it.
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    gtk_window_set_title(GTK_WINDOW(window_), kTitle);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    style_.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style_.get(), kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(style_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    overlay_ = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                       static_cast<PreviewForm*>(self)->Draw(w, cr);
                       return TRUE;
                     }), this);
    gtk_container_add(GTK_CONTAINER(overlay_), area);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    // Destroying the window ends the loop that Run entered. The level check skips the quit when no
    // loop is running, as when the destructor destroys the window.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }), nullptr);
  }
  PreviewForm(const PreviewForm&) = delete;
  PreviewForm& operator=(const PreviewForm&) = delete;
  ~PreviewForm() {
    // The filter is removed first because it holds a pointer to this form and would otherwise be
    // called after the form is gone.
    if (host_) gdk_window_remove_filter(host_.get(), OnHostEvent, this);
    if (window_) {
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
      gtk_widget_destroy(window_);
    }
    // Pops the trap that EmbedInto pushed, keeping pushes and pops balanced.
    if (trapping_) gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  }

  // TOtherPreviewForm: the saver's name, white on black, and the credit line.
  void MakeTextPreview() {
    GtkWidget* name = PlacedLabel(SaverBaseName, nullptr, 8, 12);
    gtk_label_set_line_wrap(GTK_LABEL(name), TRUE);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_label_set_yalign(GTK_LABEL(name), 0);
    gtk_widget_set_size_request(name, 143, 79);
    gtk_label_set_max_width_chars(GTK_LABEL(name), 1);  // wraps to the label's own width
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), name);
    if (ShowsCredit(SaverSettings)) {
      GtkWidget* credit = gtk_event_box_new();
      // An event box without a visible window adds no window of its own, yet it still receives the
      // clicks that a bare label cannot.
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(credit), FALSE);
      GtkWidget* label = gtk_label_new((std::string("- Powered by ") + kCreditName).c_str());
      gtk_style_context_add_class(gtk_widget_get_style_context(label), "websaver-preview-credit");
      gtk_container_add(GTK_CONTAINER(credit), label);
      gtk_widget_set_halign(credit, GTK_ALIGN_START);
      gtk_widget_set_valign(credit, GTK_ALIGN_START);
      gtk_widget_set_margin_start(credit, 8);
      // The credit starts at 95, four pixels below the name box, which ends at 12 + 79 = 91.
      gtk_widget_set_margin_top(credit, 95);
      gtk_widget_set_tooltip_text(credit, (std::string("Visit ") + kCreditAddress).c_str());
      UseHandCursor(credit);
      // Only a primary-button press opens the address, but every press is reported as handled.
      g_signal_connect(credit, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer) {
                         if (e->button == GDK_BUTTON_PRIMARY) OpenAddress(kCreditAddress);
                         return gboolean(TRUE);
                       }), nullptr);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), credit);
    }
    gtk_window_set_default_size(GTK_WINDOW(window_), kTextWidth, kTextHeight);
  }

  // TCommercePreviewForm: the fixed picture stretched over the window; the
  // saver's name when the file is no picture.
  void MakePicturePreview(const std::string& file) {
    GError* error = nullptr;
    picture_.reset(gdk_pixbuf_new_from_file(file.c_str(), &error));
    // A load error is freed and not reported; a null picture_ then selects the name label here and
    // a plain black fill in Draw.
    if (error) g_error_free(error);
    if (!picture_)
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay_),
                              PlacedLabel(SaverBaseName, "websaver-preview-picture-name", 8, 8));
    gtk_window_set_default_size(GTK_WINDOW(window_), kPictureWidth, kPictureHeight);
  }

  // Puts the window inside the host and keeps it at the host's size. False
  // when the host window does not exist.
  bool EmbedInto(WindowId host) {
    GdkDisplay* display = gdk_display_get_default();
    // Embedding needs an X11 display because the host is an X window id; under any other backend
    // it fails.
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    // From here on the host may vanish at any moment, taking the preview's
    // window with it: the X errors that follow are expected, not fatal.
    gdk_x11_display_error_trap_push(display);
    trapping_ = true;
    host_.reset(gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(host)));
    if (!host_) return false;
    // Adding structure events to the host's event mask makes the server send the ConfigureNotify
    // and DestroyNotify events that OnHostEvent watches for.
    gdk_window_set_events(host_.get(), static_cast<GdkEventMask>(gdk_window_get_events(host_.get()) |
                                                                  GDK_STRUCTURE_MASK));
    gdk_window_add_filter(host_.get(), OnHostEvent, this);
    // The form's GDK window must exist before it can be reparented, so the widget is realized
    // first.
    gtk_widget_realize(window_);
    gdk_window_reparent(gtk_widget_get_window(window_), host_.get(), 0, 0);
    FollowHost(gdk_window_get_width(host_.get()), gdk_window_get_height(host_.get()));
    // The sync lets any error caused by the host vanishing during these steps arrive before the
    // check on whether the host still exists.
    gdk_display_sync(display);
    return !gdk_window_is_destroyed(host_.get());
  }

  void MakeStandalone() {
    g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventKey* e, gpointer) {
                       if (e->keyval != GDK_KEY_Escape) return gboolean(FALSE);
                       gtk_widget_destroy(w);
                       return gboolean(TRUE);
                     }), nullptr);
  }

  void Run() {
    gtk_widget_show_all(window_);
    // If termination was requested, or the window was already destroyed and window_ cleared, no
    // loop is entered and Run returns at once.
    if (!TerminationRequested() && window_) gtk_main();
  }

 private:
  void FollowHost(int width, int height) {
    if (!window_ || width <= 0 || height <= 0) return;
    // Sets both GTK's size and the GDK window's geometry, keeping the window at the host's
    // top-left corner and matching the host's size.
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    gdk_window_move_resize(gtk_widget_get_window(window_), 0, 0, width, height);
  }

  static GdkFilterReturn OnHostEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<PreviewForm*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    // Only events of the host window itself count, and GDK_FILTER_CONTINUE lets GDK go on handling
    // every event.
    if (event->type == ConfigureNotify && event->xconfigure.window == GDK_WINDOW_XID(self->host_.get())) {
      self->FollowHost(event->xconfigure.width, event->xconfigure.height);
    } else if (event->type == DestroyNotify && event->xdestroywindow.window == GDK_WINDOW_XID(self->host_.get())) {
      if (gtk_main_level() > 0) gtk_main_quit();
    }
    return GDK_FILTER_CONTINUE;
  }

  void Draw(GtkWidget* area, cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (!picture_) return;
    const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
    const int pw = gdk_pixbuf_get_width(picture_.get()), ph = gdk_pixbuf_get_height(picture_.get());
    if (width <= 0 || height <= 0 || pw <= 0 || ph <= 0) return;
    // Each axis is scaled separately, so the picture fills the area without keeping its aspect
    // ratio. For a 696 by 480 area and a 348 by 240 picture, both factors are 2.
    cairo_scale(cr, double(width) / pw, double(height) / ph);
    gdk_cairo_set_source_pixbuf(cr, picture_.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD extension repeats the edge pixels, so the filtered edges do not fade into the black
    // beneath.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
  }

  GtkWidget* window_ = nullptr;  // a toplevel: GTK owns it; destroyed here or when the host goes
  // overlay_ holds the drawing area at the bottom and the labels on top; GTK owns it through
  // window_.
  GtkWidget* overlay_ = nullptr;
  GObjectPtr<GtkCssProvider> style_;
  GObjectPtr<GdkPixbuf> picture_;
  GObjectPtr<GdkWindow> host_;
  bool trapping_ = false;
};

}  // namespace

void RunPreviewForm() {
  PreviewForm form;
  if (StaticPreviewAvailable())
    form.MakePicturePreview(SaverSettings.Build_StaticImage);
  else
    form.MakeTextPreview();
  if (ParentWindow != 0) {
    if (!form.EmbedInto(ParentWindow)) {
      // When embedding fails, the form is never shown: the message goes to standard error, and the
      // destructor cleans up.
      std::fprintf(stderr, "websaver: the host window %llu does not exist\n",
                   static_cast<unsigned long long>(ParentWindow));
      return;
    }
  } else {
    form.MakeStandalone();
  }
  form.Run();
}

}  // namespace websaver
