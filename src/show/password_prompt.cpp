/*
 * Asks for the user's password to end the show. Open builds a popup with a hidden-text entry,
 * centres it, grabs input for it and starts a 30-second idle timer. Enter passes the text to a
 * worker thread, and the thread's verdict reaches OnAnswer on the main loop through g_idle_add.
 * Every close goes through Close, which reports once to done_; generation_ and g_livePrompt let
 * OnAnswer drop verdicts that arrive too late.
 */
#include "show/password_prompt.h"

#include <cstring>
#include <memory>

namespace websaver {

const char* const PasswordPrompt::kService = "websaver";

namespace {

// The prompt that is open now, or null; OnAnswer compares against it so a verdict queued for a
// destroyed prompt is ignored.
PasswordPrompt* g_livePrompt = nullptr;

// Carries one check's verdict from the worker thread to OnAnswer, tagged with the generation it
// was started under.
struct Answer {
  PasswordPrompt* prompt;
  std::uint64_t generation;
  platform::PasswordCheck result;
};

}  // namespace

PasswordPrompt::PasswordPrompt(std::function<void(bool)> done) : done_(std::move(done)) {}

// Clears g_livePrompt first so queued verdicts are dropped, removes pending timers, then waits for
// a running check before destroying the window.
PasswordPrompt::~PasswordPrompt() {
  g_livePrompt = nullptr;
  for (guint* source : {&idle_, &closeLater_})
    if (*source) g_source_remove(*source);
  if (check_.joinable()) check_.join();
  if (window_) gtk_widget_destroy(window_);
}

void PasswordPrompt::Open(int x, int y, int width, int height) {
  if (window_) return;
  g_livePrompt = this;
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(window_), "websaver password");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  GtkWidget* title = gtk_label_new("Enter your password to end the screensaver");
  entry_ = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry_), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(entry_), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 28);
  message_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), message_, FALSE, FALSE, 0);
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
  gtk_container_add(GTK_CONTAINER(frame), box);
  gtk_container_add(GTK_CONTAINER(window_), frame);
  g_signal_connect(entry_, "activate", G_CALLBACK(OnActivate), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  gtk_widget_show_all(window_);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  // Centres the window in the area; e.g. a 400x150 prompt over 0,0,1920,1080 goes to 760,465.
  gtk_window_move(GTK_WINDOW(window_), x + (width - w) / 2, y + (height - h) / 2);
  gtk_widget_grab_focus(entry_);
  Grab();
  // No answer for half a minute: the show goes on as it was.
  idle_ = g_timeout_add_seconds(30, OnIdle, this);
}

// Releases whatever grab the seat holds, such as the show's, and takes all input for the prompt
// window; does nothing before the window is realized.
void PasswordPrompt::Grab() {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (!gdkWindow) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_seat_ungrab(seat);
  gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
}

void PasswordPrompt::OnActivate(GtkEntry* entry, gpointer data) {
  auto* self = static_cast<PasswordPrompt*>(data);
  // Enter while a check runs is ignored; the entry also stays insensitive until a verdict or a
  // close.
  if (self->checking_) return;
  self->checking_ = true;
  gtk_widget_set_sensitive(self->entry_, FALSE);
  gtk_label_set_text(GTK_LABEL(self->message_), "Checking...");
  std::string password = gtk_entry_get_text(entry);
  gtk_entry_set_text(entry, "");
  const std::uint64_t generation = ++self->generation_;
  // A thread from an earlier check that a Close made stale may still be finishing; it is joined
  // before check_ is reused.
  if (self->check_.joinable()) self->check_.join();
  self->check_ = std::thread([self, generation, password = std::move(password)]() mutable {
    auto result = platform::CheckPassword(kService, platform::CurrentUserName(), password);
    explicit_bzero(password.data(), password.size());
    auto answer = std::make_unique<Answer>(Answer{self, generation, result});
    g_idle_add(OnAnswer, answer.release());  // OnAnswer owns it
  });
}

gboolean PasswordPrompt::OnAnswer(gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  PasswordPrompt* self = answer->prompt;
  // Stale verdicts are dropped: those for a prompt that is no longer live, those for a check begun
  // before the last Close or Enter, and those arriving after the window is gone.
  if (self != g_livePrompt || answer->generation != self->generation_ || !self->window_) return G_SOURCE_REMOVE;
  self->checking_ = false;
  switch (answer->result) {
    case platform::PasswordCheck::Accepted:
      self->Close(true);
      break;
    case platform::PasswordCheck::Refused:
      self->Close(false);
      break;
    case platform::PasswordCheck::Unavailable:
      // A lock that opens when its check breaks is no lock: the show stays.
      gtk_label_set_text(GTK_LABEL(self->message_), "The password check is unavailable.");
      // Only one delayed close is scheduled; after three seconds the prompt closes as refused.
      if (!self->closeLater_) self->closeLater_ = g_timeout_add_seconds(3, OnCloseLater, self);
      break;
  }
  return G_SOURCE_REMOVE;
}

gboolean PasswordPrompt::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval == GDK_KEY_Escape) {
    static_cast<PasswordPrompt*>(data)->Close(false);
    return TRUE;
  }
  return FALSE;
}

gboolean PasswordPrompt::OnIdle(gpointer data) {
  auto* self = static_cast<PasswordPrompt*>(data);
  // Zeroed before Close so Close does not remove the source now dispatching; returning
  // G_SOURCE_REMOVE ends it.
  self->idle_ = 0;
  self->Close(false);
  return G_SOURCE_REMOVE;
}

gboolean PasswordPrompt::OnCloseLater(gpointer data) {
  auto* self = static_cast<PasswordPrompt*>(data);
  self->closeLater_ = 0;
  self->Close(false);
  return G_SOURCE_REMOVE;
}

// A second call finds no window and returns, so done_ fires once per Open.
void PasswordPrompt::Close(bool accepted) {
  if (!window_) return;
  for (guint* source : {&idle_, &closeLater_})
    if (*source) {
      g_source_remove(*source);
      *source = 0;
    }
  ++generation_;  // a check still running no longer counts
  checking_ = false;
  gtk_widget_destroy(window_);
  window_ = nullptr;
  entry_ = message_ = nullptr;
  g_livePrompt = nullptr;
  done_(accepted);
}

}  // namespace websaver
