// A mirror of the show on a further monitor: a black window that, when asked
// to, shows a copy of the show scaled to its size.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <memory>

#include "host/helpers.h"

namespace websaver {

class TMultiScreenForm {
 public:
  // source: the show's content, drawn into the copy; copying: repaint from
  // the source at all (off: the mirror stays black).
  TMultiScreenForm(const Rect& area, GtkWidget* source, bool copying);
  ~TMultiScreenForm();
  TMultiScreenForm(const TMultiScreenForm&) = delete;
  TMultiScreenForm& operator=(const TMultiScreenForm&) = delete;

  GtkWidget* window() const { return window_; }
  // The show changed: it is copied within 25 ms, at most 40 times a second.
  void SourceChanged();
  int copies() const { return copies_; }

 private:
  static gboolean Timer1Timer(gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* source_;
  bool copying_;
  bool stale_ = true;
  int copies_ = 0;
  gint64 created_ = 0;
  guint timer1_ = 0;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> copy_{nullptr, cairo_surface_destroy};
};

}  // namespace websaver
