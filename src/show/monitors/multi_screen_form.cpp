/*
 * Mirrors a GTK widget onto a popup window that covers a given screen area. SourceChanged marks
 * the copy stale and starts a 25 ms GLib timer. Each tick of that timer snapshots the source
 * widget into a cairo image surface and queues a redraw of the mirror, whose draw handler scales
 * the snapshot to the window's size over black. After the first two seconds, the timer removes
 * itself on the first tick that finds nothing stale, so only a later SourceChanged starts it
 * again.
 */
#include "show/monitors/multi_screen_form.h"

namespace websaver {

TMultiScreenForm::TMultiScreenForm(const Rect& area, GtkWidget* source, bool copying)
    : source_(source), copying_(copying) {
  // A popup window is not placed by a window manager, so the move and size request below alone put
  // it on the target monitor.
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(window_), "websaver mirror");
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_window_move(GTK_WINDOW(window_), area.left, area.top);
  gtk_widget_set_size_request(window_, RectWidth(area), RectHeight(area));
  // The handler receives this object. The destructor destroys the window, so no draw arrives after
  // the object is gone.
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  gtk_widget_show(window_);
  // The start of the two-second settling period that Timer1Timer measures against.
  created_ = g_get_monotonic_time();
  // With copying off this only sets stale_, and no timer ever runs.
  SourceChanged();
}

void TMultiScreenForm::SourceChanged() {
  stale_ = true;
  // The 25 ms repaint runs only while there is something new to copy: a
  // still page wakes nothing.
  if (copying_ && !timer1_) timer1_ = g_timeout_add(25, Timer1Timer, this);
}

TMultiScreenForm::~TMultiScreenForm() {
  // The source is removed before the window, so a pending tick cannot reach a destroyed object.
  if (timer1_) g_source_remove(timer1_);
  gtk_widget_destroy(window_);
}

gboolean TMultiScreenForm::Timer1Timer(gpointer data) {
  auto* self = static_cast<TMultiScreenForm*>(data);
  // Right after the mirror is made the show itself may still be settling
  // into a new size: copy on every tick for a moment, whatever it says.
  if (g_get_monotonic_time() - self->created_ < 2 * G_USEC_PER_SEC) self->stale_ = true;
  if (!self->stale_) {
    // Cleared so that the next SourceChanged starts a new timer.
    self->timer1_ = 0;
    return G_SOURCE_REMOVE;
  }
  // A source that is not realized cannot draw. stale_ stays true, so the copy is tried again on
  // the next tick.
  if (!gtk_widget_get_realized(self->source_)) return G_SOURCE_CONTINUE;
  self->stale_ = false;
  const int width = gtk_widget_get_allocated_width(self->source_);
  const int height = gtk_widget_get_allocated_height(self->source_);
  if (width <= 0 || height <= 0) return G_SOURCE_CONTINUE;
  // The surface is kept across ticks and made again only when the source's size changes, for
  // example from 1920x1080 to 1280x720.
  if (!self->copy_ || cairo_image_surface_get_width(self->copy_.get()) != width ||
      cairo_image_surface_get_height(self->copy_.get()) != height)
    self->copy_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  cairo_t* cr = cairo_create(self->copy_.get());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // Renders the source widget and its children into the copy, over the black just painted.
  gtk_widget_draw(self->source_, cr);
  cairo_destroy(cr);
  ++self->copies_;
  gtk_widget_queue_draw(self->window_);
  return G_SOURCE_CONTINUE;
}

gboolean TMultiScreenForm::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<TMultiScreenForm*>(data);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // With copying off, or before the first copy exists, the mirror stays plain black.
  if (!self->copying_ || !self->copy_) return TRUE;
  // For example, a 1920x1080 copy in a 1280x720 window gives sx = sy = 2/3, so the whole show fits
  // the mirror.
  const double sx = static_cast<double>(gtk_widget_get_allocated_width(widget)) /
                    cairo_image_surface_get_width(self->copy_.get());
  const double sy = static_cast<double>(gtk_widget_get_allocated_height(widget)) /
                    cairo_image_surface_get_height(self->copy_.get());
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, self->copy_.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  // TRUE stops any further draw handlers.
  return TRUE;
}

}  // namespace websaver
