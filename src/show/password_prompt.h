// The password prompt over the show: asks for the user's password and checks
// it off the UI thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/pam_check.h"

namespace websaver {

class PasswordPrompt {
 public:
  // done(true) once the right password was given; done(false) when the
  // prompt closes otherwise (wrong password, Escape, no answer, no check).
  explicit PasswordPrompt(std::function<void(bool)> done);
  ~PasswordPrompt();
  PasswordPrompt(const PasswordPrompt&) = delete;
  PasswordPrompt& operator=(const PasswordPrompt&) = delete;

  // Shows the prompt in the middle of area (x, y, width, height).
  void Open(int x, int y, int width, int height);
  bool open() const { return window_ != nullptr; }
  GtkWidget* window() const { return window_; }

  static const char* const kService;

 private:
  static void OnActivate(GtkEntry*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean OnIdle(gpointer self);
  static gboolean OnCloseLater(gpointer self);
  static gboolean OnAnswer(gpointer answer);
  void Close(bool accepted);
  void Grab();

  std::function<void(bool)> done_;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* message_ = nullptr;
  std::thread check_;
  std::uint64_t generation_ = 0;
  bool checking_ = false;
  guint idle_ = 0, closeLater_ = 0;
};

}  // namespace websaver
