/*
 * Drives an MPEG decoder library loaded with dlopen. LoadDecoder resolves its entry points into
 * Library and creates the play timer. Open hands the library either a file name or the stream
 * callbacks, and Play or Restart starts decoding with the address of ended_, which the library's
 * thread sets. Operations throw until LoadDecoder has succeeded, and after library calls
 * CheckLibraryError turns a positive LastError code into a TMPEGError. While playing, the timer's
 * TimerTick reports the position; once ended_ is set it stops the timer and fires OnPlayEnd.
 */
#include "music/mpeg_player.h"

#include <dlfcn.h>

#include <atomic>
#include <vector>

namespace websaver {

namespace {

constexpr std::int32_t kModePlaying = MPEGDLL_MODE_PLAYING;

struct PriorityRow {
  TPlayPriority priority;
  std::int32_t number;
};
// Both lookups below scan this table. PriorityNumber maps an enum missing from it to 0, and
// PriorityOfNumber maps any number outside it to Normal, so for example 5 reads back as Normal.
constexpr PriorityRow kPriorities[] = {
    {TPlayPriority::Idle, -15},       {TPlayPriority::Lowest, -2},     {TPlayPriority::BelowNormal, -1},
    {TPlayPriority::Normal, 0},       {TPlayPriority::AboveNormal, 1}, {TPlayPriority::Highest, 2},
    {TPlayPriority::TimeCritical, 15},
};

// Copies text into a zero-filled buffer of the library's fixed size; a text
// that does not fit with its terminating NUL is refused, never cut.
std::vector<char> NameBuffer(const std::string& text, std::size_t size, const char* tooLong, std::uint8_t code) {
  // The limit counts the NUL: with size 512, a 511-character text fits and a 512-character one
  // throws.
  if (text.size() >= size) throw TMPEGError(tooLong, code);
  std::vector<char> buffer(size, '\0');
  text.copy(buffer.data(), text.size());
  return buffer;
}

}  // namespace

// Codes without text here get a generic message from Raise.
std::string MpegErrorText(std::int32_t code) {
  switch (code) {
    case 0: return "MPEG library not loaded";
    case 1: return "Internal decoder error";
    case 2: return "Incorrect mode";
    case 3: return "Input stream error";
    case 4: return "Input stream is non-seekable";
    case 5: return "Output device failure";
    case 254: return "Can't play non-specified stream";
    default: return "";
  }
}

std::int32_t PriorityNumber(TPlayPriority priority) {
  for (const auto& row : kPriorities)
    if (row.priority == priority) return row.number;
  return 0;
}

TPlayPriority PriorityOfNumber(std::int32_t number) {
  for (const auto& row : kPriorities)
    if (row.number == number) return row.priority;
  return TPlayPriority::Normal;
}

struct TMPEGPlayer::Library {
  mpegdll_init_fn init = nullptr;
  mpegdll_deinit_fn deinit = nullptr;
  mpegdll_Open_fn open = nullptr;
  mpegdll_Pause_fn pause = nullptr;
  mpegdll_Stop_fn stop = nullptr;
  mpegdll_Play_fn play = nullptr;
  mpegdll_Restart_fn restart = nullptr;
  mpegdll_SetPriority_fn setPriority = nullptr;
  mpegdll_SetOutputDevice_fn setOutputDevice = nullptr;
  mpegdll_Close_fn close = nullptr;
  mpegdll_query_fn getFrequency = nullptr, getBitrate = nullptr, getLayer = nullptr, getPlayerMode = nullptr,
                   getCurrentPos = nullptr, getLength = nullptr;
  mpegdll_ResetPlayerMode_fn resetPlayerMode = nullptr;
  mpegdll_Seek_fn seek = nullptr;
  mpegdll_query_fn lastError = nullptr;

  // Resolves every entry point; false when any one is missing.
  bool Resolve(void* handle) {
    bool all = true;
    auto get = [&](auto& slot, const char* name) {
      void* address = dlsym(handle, name);
      if (!address) all = false;
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
    get(init, "init");
    get(deinit, "deinit");
    get(open, "Open");
    get(pause, "Pause");
    get(stop, "Stop");
    get(play, "Play");
    get(restart, "Restart");
    get(setPriority, "SetPriority");
    get(setOutputDevice, "SetOutputDevice");
    get(close, "Close");
    get(getFrequency, "GetFrequency");
    get(getBitrate, "GetBitrate");
    get(getLayer, "GetLayer");
    get(getPlayerMode, "GetPlayerMode");
    get(getCurrentPos, "GetCurrentPos");
    get(getLength, "GetLength");
    get(resetPlayerMode, "ResetPlayerMode");
    get(seek, "Seek");
    get(lastError, "LastError");
    return all;
  }
};

TMPEGPlayer::TMPEGPlayer(PlayerTimerFactory timers) : timers_(std::move(timers)) {}

TMPEGPlayer::~TMPEGPlayer() {
  // The timer goes first so no tick can run against a stream that is being closed.
  playTimer_.reset();
  // The library's thread holds the address of ended_: the stream is closed
  // (and that thread ended) before the player goes.
  if (decoder_ && lib_) lib_->close();
}

bool TMPEGPlayer::Ended() const {
  // ended_ is set through a raw pointer by the library's thread; the atomic view with acquire
  // pairs with SetEnded's release store.
  return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(ended_)).load(std::memory_order_acquire) != 0;
}

void TMPEGPlayer::SetEnded(bool value) {
  std::atomic_ref<std::uint8_t>(ended_).store(value ? 1 : 0, std::memory_order_release);
}

void TMPEGPlayer::SetPlayerPriority(TPlayPriority v) {
  priorityValue_ = PriorityNumber(v);
  if (decoder_) {
    lib_->setPriority(priorityValue_);
    CheckLibraryError();
  }
}

void TMPEGPlayer::SetTimerFreq(std::int32_t v) {
  timerFreq_ = v;
  // Frequency 0 also turns the timer off, so LoadDecoder creates a timer with interval 0 and
  // StartTimer never enables it.
  if (v == 0) useTimer_ = false;
}

void TMPEGPlayer::SetStreamName(const std::string& v) {
  streamName_ = v;
  if (opened_) Close();
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice v) {
  // The PCM file is chosen only when an output file name is already set, so SetOutFilename must
  // come first; otherwise the default output is kept.
  deviceCode_ = (v == TOutputDevice::pcmfile && !outFilename_.empty()) ? MPEGDLL_PCM_FILE : MPEGDLL_DEFAULT_OUTPUT;
}

std::string TMPEGPlayer::LibraryPath() const {
  // With an empty path the bare name is passed to dlopen; both "/opt/lib" and "/opt/lib/" give
  // "/opt/lib/mpegdll.so".
  if (pathToDll_.empty()) return kLibraryName;
  if (pathToDll_.back() == '/') return pathToDll_ + kLibraryName;
  return pathToDll_ + "/" + kLibraryName;
}

void TMPEGPlayer::Raise(std::int32_t code) const {
  std::string text = MpegErrorText(code);
  if (text.empty()) text = "MPEG library error " + std::to_string(code);
  // Only the low byte fits ErrorCode: code 300 throws "MPEG library error 300" with ErrorCode 44.
  throw TMPEGError(text, static_cast<std::uint8_t>(code & 0xFF));
}

void TMPEGPlayer::CheckLoaded() const {
  if (!decoder_) Raise(0);
}

void TMPEGPlayer::CheckLibraryError() {
  // Zero or negative codes are not errors; without a resolved LastError the code is taken as 0.
  lastErrorCode_ = (lib_ && lib_->lastError) ? lib_->lastError() : 0;
  if (lastErrorCode_ > 0) Raise(lastErrorCode_);
}

void TMPEGPlayer::LoadDecoder() {
  void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw TMPEGError("Can't load MPEG library", 0);
  auto lib = std::make_unique<Library>();
  if (!lib->Resolve(handle)) {
    dlclose(handle);
    decoder_ = nullptr;
    Raise(0);
  }
  // If init fails the Library is discarded while the handle stays open, and decoder_ stays null.
  if (!lib->init()) {
    // The library stays loaded: its own code says why it failed.
    lastErrorCode_ = lib->lastError();
    decoder_ = nullptr;
    Raise(lastErrorCode_);
  }
  decoder_ = handle;
  lib_ = std::move(lib);
  // The timer is created with interval 0 when timer use is off, so it exists but never runs.
  playTimer_ = timers_(useTimer_ ? timerFreq_ : 0, [this] { TimerTick(); });
  streamLength_ = 0;
}

void TMPEGPlayer::Open() {
  CheckLoaded();
  if (opened_) Close();
  opened_ = false;
  // In stream mode the player itself is the context handed back to the static Stream* callbacks.
  if (fromStream_) {
    lib_->open(nullptr, MPEGDLL_CALLBACKS, &StreamOpen, &StreamClose, &StreamRestart, &StreamRead, &StreamSeek,
               &StreamSize, this);
  } else {
    if (streamName_.empty()) Raise(254);
    std::vector<char> name = NameBuffer(streamName_, kStreamNameBuffer, "Stream name too long", 3);
    lib_->open(name.data(), MPEGDLL_FILE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  CheckLibraryError();
  opened_ = true;
  // Open sets the count to 1, and Play raises it to 2 after the first start; a later Play on the
  // same open stream therefore goes through Restart.
  playedXTimes_ = 1;
  streamLength_ = GetLength();
  if (autoPlay_) Play();
}

void TMPEGPlayer::StartTimer() {
  if (useTimer_ && playTimer_ && playTimer_->Interval() != 0) {
    playTimer_->SetEnabled(true);
    // Ticks once at once, so the position is reported without waiting a whole interval.
    TimerTick();
  }
}

void TMPEGPlayer::Play() {
  CheckLoaded();
  // A paused player only resumes; it is not restarted.
  if (paused_) {
    SetPaused(false);
    return;
  }
  if (playing_) return;
  if (!opened_) Open();
  if (!opened_) return;
  if (playedXTimes_ > 1) {
    Restart();
    return;
  }
  lib_->setPriority(priorityValue_);
  CheckLibraryError();
  std::vector<char> out = NameBuffer(outFilename_, kOutFileNameBuffer, "Output file name too long", 5);
  lib_->setOutputDevice(deviceCode_, out.data());
  CheckLibraryError();
  std::int32_t result = lib_->play(startPos_, endPos_, &ended_);
  lastErrorCode_ = lib_->lastError();
  // A non-zero result with no library error code is reported as code 0.
  if (lastErrorCode_ > 0 || result != 0) Raise(lastErrorCode_ > 0 ? lastErrorCode_ : 0);
  playing_ = true;
  ++playedXTimes_;
  StartTimer();
}

void TMPEGPlayer::SetPaused(bool value) {
  CheckLoaded();
  // On a player that is not playing or has ended, unpausing is a no-op, while pausing throws code
  // 2.
  if (!playing_ || Ended()) {
    paused_ = false;
    if (value) Raise(2);
    return;
  }
  lib_->pause(value ? 0 : 1);
  CheckLibraryError();
  paused_ = value;
}

void TMPEGPlayer::Stop() {
  if (!playing_ || Ended()) Raise(2);
  CheckLoaded();
  lib_->stop();
  CheckLibraryError();
  playing_ = false;
  paused_ = false;
}

void TMPEGPlayer::Restart() {
  CheckLoaded();
  if (!opened_) Raise(2);
  // The flag is cleared before the restart so the next tick does not see the previous run's end.
  SetEnded(false);
  lib_->restart();
  CheckLibraryError();
  playing_ = true;
  ++playedXTimes_;
  StartTimer();
}

void TMPEGPlayer::Close() {
  CheckLoaded();
  // State is reset before the library call, so the player counts as closed even if the error check
  // throws.
  opened_ = false;
  paused_ = false;
  playing_ = false;
  playedXTimes_ = 0;
  lib_->close();
  CheckLibraryError();
}

std::int32_t TMPEGPlayer::GetPlayerMode() {
  CheckLoaded();
  std::int32_t value = lib_->getPlayerMode();
  CheckLibraryError();
  return value;
}

std::int32_t TMPEGPlayer::GetCurrentPos() {
  CheckLoaded();
  std::int32_t value = lib_->getCurrentPos();
  CheckLibraryError();
  return value;
}

std::int32_t TMPEGPlayer::GetLength() {
  CheckLoaded();
  std::int32_t value = lib_->getLength();
  CheckLibraryError();
  return value;
}

void TMPEGPlayer::TimerTick() {
  if (!opened_ || !playing_) {
    if (playTimer_) playTimer_->SetEnabled(false);
    return;
  }
  std::int32_t position = GetCurrentPos();
  // A position past the known length is reported as 0.
  if (position > streamLength_) position = 0;
  if (OnPosUpdate) OnPosUpdate(position, streamLength_);
  // Clearing the ended flag depends on a handler being set; the flag is cleared before the handler
  // runs, so playback the handler starts is not seen as ended at once.
  if (Ended()) {
    if (playTimer_) playTimer_->SetEnabled(false);
    playing_ = false;
    if (OnPlayEnd) {
      SetEnded(false);
      OnPlayEnd(*this);
    }
  }
}

// The stream callbacks: the library passes the player back as the context.
void TMPEGPlayer::StreamOpen(void* self, bool* nonseekable, void** stream) {
  auto* player = static_cast<TMPEGPlayer*>(self);
  // Without handlers, the callbacks below give a null stream, false for restart and read, and -1
  // for seek and size.
  if (player->OnOpenStream) player->OnOpenStream(*nonseekable, *stream);
  else *stream = nullptr;
}

void TMPEGPlayer::StreamClose(void* self, void* stream) {
  auto* player = static_cast<TMPEGPlayer*>(self);
  if (player->OnCloseStream) player->OnCloseStream(stream);
}

void TMPEGPlayer::StreamRestart(void* self, void* stream, bool* result) {
  auto* player = static_cast<TMPEGPlayer*>(self);
  if (player->OnRestartStream) player->OnRestartStream(stream, *result);
  else *result = false;
}

void TMPEGPlayer::StreamRead(void* self, void* stream, void* buffer, std::int32_t toRead, std::int32_t* read,
                             bool* result) {
  auto* player = static_cast<TMPEGPlayer*>(self);
  if (player->OnReadStream) player->OnReadStream(stream, buffer, toRead, *read, *result);
  else *result = false;
}

void TMPEGPlayer::StreamSeek(void* self, void* stream, std::int32_t bytes, std::int32_t method, std::int32_t* result) {
  auto* player = static_cast<TMPEGPlayer*>(self);
  if (player->OnSeekStream) player->OnSeekStream(stream, bytes, method, *result);
  else *result = -1;
}

void TMPEGPlayer::StreamSize(void* self, void* stream, std::int32_t* result) {
  auto* player = static_cast<TMPEGPlayer*>(self);
  if (player->OnGetStreamSize) player->OnGetStreamSize(stream, *result);
  else *result = -1;
}

}  // namespace websaver
