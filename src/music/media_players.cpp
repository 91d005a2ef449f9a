/*
 * Plays the saver's music through GStreamer behind the MusicPlayers interface. MediaPlayers keeps
 * one Mp3Music and up to three GstPlayer objects, each a playbin reduced to audio. An 800 ms
 * GlibTimer calls PollPlayers while a player runs, and ReadMci, ReadWmp and the Real getters turn
 * player state into status values. Bus messages and timers are dispatched by the default GLib main
 * loop. Released players are kept until that loop next idles, because one may be released from
 * inside its own notification. InstallMediaPlayers makes the single instance on first use.
 */
#include "music/media_players.h"

#include <gst/gst.h>

#include <limits>
#include <vector>

namespace websaver {

namespace {

// Owns one reference of a GStreamer object.
struct GstUnref {
  // Null is accepted, so an empty GstPtr needs no check.
  void operator()(gpointer object) const {
    if (object) gst_object_unref(object);
  }
};
template <class T>
using GstPtr = std::unique_ptr<T, GstUnref>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

GlibTimer::GlibTimer(std::int32_t intervalMs, std::function<void()> tick)
    : interval_(intervalMs), tick_(std::move(tick)) {}

GlibTimer::~GlibTimer() {
  if (source_ && !inTick_) g_source_remove(source_);
}

// An interval of 0 or less never starts a source. Disabling during a tick only marks the source,
// so that Fire's return value removes the source being dispatched.
void GlibTimer::SetEnabled(bool enabled) {
  if (enabled && !source_ && interval_ > 0) {
    source_ = g_timeout_add(static_cast<guint>(interval_), &GlibTimer::Fire, this);
    removedInTick_ = false;
  } else if (!enabled && source_) {
    if (inTick_) removedInTick_ = true;  // the tick's return ends it
    else g_source_remove(source_);
    source_ = 0;
  }
}

// Example: a tick that disables and then re-enables the timer leaves source_ holding a new id.
// This call then returns G_SOURCE_REMOVE for the old source while the new one keeps running. A
// tick that only disables sets removedInTick_, which also ends the source.
gboolean GlibTimer::Fire(gpointer self) {
  auto* t = static_cast<GlibTimer*>(self);
  guint mine = t->source_;
  t->inTick_ = true;
  t->removedInTick_ = false;
  t->tick_();
  t->inTick_ = false;
  if (t->removedInTick_ || t->source_ != mine) return G_SOURCE_REMOVE;
  return G_SOURCE_CONTINUE;
}

namespace {

// One playbin, audio only, playing one address at a time.
class GstPlayer {
 public:
  GstPlayer(AudioOutput output, std::function<void()> onComplete)
      : output_(std::move(output)), onComplete_(std::move(onComplete)) {
    // gst_object_ref_sink takes the floating reference, so playbin_ owns the element's one
    // reference.
    playbin_.reset(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr))));
    if (!playbin_) throw std::runtime_error("no playbin");
    // Audio only: no video or subtitle branches.
    gint flags = 0;
    g_object_get(playbin_.get(), "flags", &flags, nullptr);
    flags &= ~(0x1 | 0x4);  // GST_PLAY_FLAG_VIDEO | GST_PLAY_FLAG_TEXT
    g_object_set(playbin_.get(), "flags", flags, nullptr);
    GstPtr<GstBus> bus(gst_element_get_bus(playbin_.get()));
    // The watch calls OnMessage from the default main loop with this player as data; the
    // destructor removes it before the player goes.
    watch_ = gst_bus_add_watch(bus.get(), &GstPlayer::OnMessage, this);
  }
  ~GstPlayer() {
    if (watch_) g_source_remove(watch_);
    gst_element_set_state(playbin_.get(), GST_STATE_NULL);
  }
  GstPlayer(const GstPlayer&) = delete;
  GstPlayer& operator=(const GstPlayer&) = delete;

  void Play(const std::string& uri) {
    // Going to NULL first is what lets a new uri and sink be set on a playbin that has already
    // played.
    gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    finished_ = failed_ = started_ = false;
    lastDuration_ = lastPosition_ = 0;
    g_object_set(playbin_.get(), "uri", uri.c_str(), nullptr);
    // A new sink is made for each play, so with file output each track gets a file of its own from
    // NextOutputFile.
    g_object_set(playbin_.get(), "audio-sink", MakeSink(), nullptr);
    if (gst_element_set_state(playbin_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      throw std::runtime_error("cannot play " + uri);
  }
  void Stop() {
    gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    finished_ = true;
  }

  bool Finished() const { return finished_; }
  bool Started() const { return started_; }
  // A failure before reaching PLAYING counts as a failed open; a later failure does not.
  bool FailedToOpen() const { return failed_ && !started_; }
  bool Failed() const { return failed_; }
  std::int64_t PositionMs() const {
    gint64 v = 0;
    // After the end, a completed track reports at least its length: 180000 ms for a three-minute
    // file, even if the last position read was 179600. A failed track reports only where it
    // stopped.
    if (finished_) return failed_ ? lastPosition_ : std::max(DurationMs(), lastPosition_);
    return gst_element_query_position(playbin_.get(), GST_FORMAT_TIME, &v) && v > 0 ? v / GST_MSECOND : 0;
  }
  std::int64_t DurationMs() const {
    gint64 v = 0;
    // The last positive length is cached, which is why lastDuration_ is mutable, so it is still
    // known after the state drops to NULL.
    if (gst_element_query_duration(playbin_.get(), GST_FORMAT_TIME, &v) && v > 0) lastDuration_ = v / GST_MSECOND;
    return lastDuration_;
  }

 private:
  GstElement* MakeSink() const {
    // Setting "audio-sink" to null leaves the choice to playbin.
    if (output_.kind == AudioOutput::Default) return nullptr;  // playbin's own choice
    if (output_.kind == AudioOutput::Null) {
      // Discarded, but in time with the clock, as a real output plays it.
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      if (sink) g_object_set(sink, "sync", TRUE, nullptr);
      return sink;
    }
    // The file output encodes 16-bit little-endian PCM as WAV. sync=false writes as fast as data
    // comes, not in real time.
    std::string description = "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink sync=false";
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    std::unique_ptr<GError, GErrorFree> owned(error);
    if (!bin) throw std::runtime_error("no file output");
    // The described bin has one sink, the filesink, so the first item the iterator yields is the
    // one that gets the file name.
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      std::string file = NextOutputFile(output_, "-media.wav");
      g_object_set(g_value_get_object(&item), "location", file.c_str(), nullptr);
      g_value_unset(&item);
    }
    gst_iterator_free(it);
    return bin;
  }

  static gboolean OnMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* p = static_cast<GstPlayer*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_STATE_CHANGED:
        // State changes of playbin's child elements arrive here too; only playbin's own change to
        // PLAYING marks the start.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(p->playbin_.get())) {
          GstState now;
          gst_message_parse_state_changed(message, nullptr, &now, nullptr);
          if (now == GST_STATE_PLAYING) p->started_ = true;
        }
        break;
      case GST_MESSAGE_EOS:
        p->Complete(false);
        break;
      case GST_MESSAGE_ERROR:
        p->Complete(true);
        break;
      default:
        break;
    }
    return G_SOURCE_CONTINUE;
  }

  void Complete(bool failed) {
    // EOS and ERROR can both arrive for one play; only the first one counts.
    if (finished_) return;
    DurationMs();  // keep the length and the place reached for the end rules
    lastPosition_ = PositionMs();
    // finished_ is set only after both reads, because PositionMs returns cached values once it is
    // true.
    finished_ = true;
    failed_ = failed;
    // A file that never started to play is an open that failed: no
    // notification follows it. Everything else completes the play command.
    if (!FailedToOpen() && onComplete_) onComplete_();
  }

  AudioOutput output_;
  std::function<void()> onComplete_;
  GstPtr<GstElement> playbin_;
  guint watch_ = 0;
  bool finished_ = false, failed_ = false, started_ = false;
  mutable std::int64_t lastDuration_ = 0;
  std::int64_t lastPosition_ = 0;
};

// Turns an absolute file name into a file URI for playbin. A name that g_filename_to_uri refuses,
// such as a relative one, throws.
std::string FileUri(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  std::unique_ptr<GError, GErrorFree> owned(error);
  if (!uri) throw std::runtime_error("not a file name: " + path);
  std::string result = uri;
  g_free(uri);
  return result;
}

class MediaPlayers : public MusicPlayers {
 public:
  MediaPlayers()
      : output_(AudioOutputFromEnvironment()),
        mp3_([](std::int32_t interval, std::function<void()> tick) -> std::unique_ptr<PlayerTimer> {
               // The MP3 player's timers are GLib timeouts too, so they tick on the same main loop
               // as the bus watches.
               return std::make_unique<GlibTimer>(interval, std::move(tick));
             },
             output_) {}
  ~MediaPlayers() override {
    // Released in this order: the MP3 player, the MCI player, the controls.
    mp3_.Stop(true);
    mci_.reset();
    wmp_.reset();
    real_.reset();
    graveyard_.clear();
    // The idle source holds a pointer to this object, so it must not fire after destruction.
    if (cleanup_) g_source_remove(cleanup_);
  }

  void PlayMp3File(const std::string& path) override { mp3_.Play(path); }
  void StopMp3Player(bool release) override { mp3_.Stop(release); }

  void PlayMciFile(const std::string& path) override {
    if (!mci_) {
      // A missing handler is replaced by one that does nothing, so the copied notify is always
      // callable.
      if (!MciNotifyHandler) MciNotifyHandler = [] {};
      // The handler is copied when the player is made. One set later reaches playback only after
      // this player has been released and made again.
      MusicHandler notify = MciNotifyHandler;
      mci_ = std::make_unique<GstPlayer>(output_, [notify] { notify(); });
      EnsurePollTimer();
    }
    // FileUri or Play may throw; the poll timer is enabled only after Play has succeeded.
    mci_->Play(FileUri(path));
    pollTimer_->SetEnabled(true);
  }
  void StopMciPlayer(bool release) override {
    if (!mci_) return;
    mci_->Stop();
    // Stopping without release keeps the playbin for the next file.
    if (release) Bury(std::move(mci_));
  }
  void PlayWmpSource(const std::string& url) override { PlayNetwork(wmp_, url); }
  void PlayRealSource(const std::string& url) override { PlayNetwork(real_, url); }

  // A player whose last file failed to open counts as absent.
  bool HasMci() const override { return mci_ && !mci_->FailedToOpen(); }
  bool HasWmp() const override { return wmp_ != nullptr; }
  bool HasReal() const override { return real_ != nullptr; }
  void ReleaseWmp() override { Bury(std::move(wmp_)); }
  void ReleaseReal() override { Bury(std::move(real_)); }

  MciStatus ReadMci() override {
    // Stopped once the play has completed; a length not known yet is no end.
    std::int64_t length = mci_->DurationMs();
    // Example: a playing track 2000 ms in, with its length not yet known, reads as {2, 2000,
    // INT64_MAX}.
    return {mci_->Finished() ? 1 : 2, mci_->PositionMs(),
            length > 0 ? length : std::numeric_limits<std::int64_t>::max()};
  }
  WmpStatus ReadWmp() override {
    // Lengths and positions go out in seconds, so 90500 ms reads as 90.5. The state is 0 once
    // finished and 3 before that; the last field is 0 after an error and 1 otherwise.
    return {wmp_->DurationMs() / 1000.0, wmp_->PositionMs() / 1000.0, wmp_->Finished() ? 0 : 3,
            wmp_->Failed() ? 0 : 1};
  }
  std::int32_t RealPosition() override { return static_cast<std::int32_t>(real_->PositionMs()); }
  // 0 once finished, 3 after playbin has reached PLAYING, 2 while it is still starting.
  std::int32_t RealPlayState() override { return real_->Finished() ? 0 : real_->Started() ? 3 : 2; }
  std::int32_t RealLength() override { return static_cast<std::int32_t>(real_->DurationMs()); }
  void SetPollTimer(bool enabled) override {
    if (pollTimer_) pollTimer_->SetEnabled(enabled);
  }

 private:
  void EnsurePollTimer() {
    // The timer is made once and shared by all three GstPlayer slots.
    if (!pollTimer_) pollTimer_ = std::make_unique<GlibTimer>(800, [] { PollPlayers(); });
  }

  void PlayNetwork(std::unique_ptr<GstPlayer>& player, const std::string& url) {
    // Network players get no completion callback; their end shows only in the state the poll
    // reads.
    if (!player) player = std::make_unique<GstPlayer>(output_, nullptr);
    player->Play(url);
    EnsurePollTimer();
    pollTimer_->SetEnabled(true);
  }

  // A player may be released from inside its own notification: it goes
  // once the main loop is back.
  void Bury(std::unique_ptr<GstPlayer> player) {
    if (!player) return;
    player->Stop();
    graveyard_.push_back(std::move(player));
    // One idle source serves every player buried before the loop next idles.
    if (!cleanup_) cleanup_ = g_idle_add(&MediaPlayers::Cleanup, this);
  }
  static gboolean Cleanup(gpointer self) {
    auto* m = static_cast<MediaPlayers*>(self);
    // Clearing cleanup_ lets the next Bury queue a fresh idle source.
    m->cleanup_ = 0;
    m->graveyard_.clear();
    return G_SOURCE_REMOVE;
  }

  AudioOutput output_;
  Mp3Music mp3_;
  std::unique_ptr<GstPlayer> mci_, wmp_, real_;
  std::unique_ptr<GlibTimer> pollTimer_;
  std::vector<std::unique_ptr<GstPlayer>> graveyard_;
  guint cleanup_ = 0;
};

// The program's players are made when the music first starts.
[[maybe_unused]] const bool kRegistered = (SetMusicPlayersFactory(&InstallMediaPlayers), true);

}  // namespace

void InstallMediaPlayers() {
  // The one instance lives until the program exits; later calls return at once.
  static std::unique_ptr<MediaPlayers> players;
  if (players) return;
  // gst_init runs before the first player or element is made.
  gst_init(nullptr, nullptr);
  players = std::make_unique<MediaPlayers>();
  SetMusicPlayers(players.get());
}

}  // namespace websaver
