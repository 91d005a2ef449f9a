// TMPEGPlayer: plays an MPEG audio stream through the decoder library
// "mpegdll.so", loaded at run time. The library decodes on a thread of its
// own; the player hands it the stream, the priority and the output device,
// and watches playback with a timer that reports the position and the end.
// Failures are thrown as TMPEGError. Plain C++: the timer comes from a
// factory, a GLib timeout in the program and a hand-ticked fake in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "mpegdll.h"

namespace websaver {

class TMPEGError : public std::runtime_error {
 public:
  TMPEGError(const std::string& text, std::uint8_t code) : std::runtime_error(text), ErrorCode(code) {}
  std::uint8_t ErrorCode;
};

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

// The text of a player error code ("" when the code has none).
std::string MpegErrorText(std::int32_t code);
std::int32_t PriorityNumber(TPlayPriority priority);
TPlayPriority PriorityOfNumber(std::int32_t number);

// The timer that drives TimerTick.
class PlayerTimer {
 public:
  virtual ~PlayerTimer() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual std::int32_t Interval() const = 0;
};
using PlayerTimerFactory =
    std::function<std::unique_ptr<PlayerTimer>(std::int32_t intervalMs, std::function<void()> tick)>;

class TMPEGPlayer {
 public:
  // Name of the decoder library and the sizes of the name buffers handed to it.
  static constexpr const char* kLibraryName = "mpegdll.so";
  static constexpr std::size_t kStreamNameBuffer = 512;
  static constexpr std::size_t kOutFileNameBuffer = 260;

  explicit TMPEGPlayer(PlayerTimerFactory timers);
  virtual ~TMPEGPlayer();
  TMPEGPlayer(const TMPEGPlayer&) = delete;
  TMPEGPlayer& operator=(const TMPEGPlayer&) = delete;

  // Properties.
  bool Seekable() const { return seekable_; }
  void SetSeekable(bool v) { seekable_ = v; }
  bool FromStream() const { return fromStream_; }
  void SetFromStream(bool v) { fromStream_ = v; }
  TPlayPriority PlayerPriority() const { return PriorityOfNumber(priorityValue_); }
  void SetPlayerPriority(TPlayPriority v);
  std::int32_t PriorityValue() const { return priorityValue_; }
  bool UseTimer() const { return useTimer_; }
  void SetUseTimer(bool v) { useTimer_ = v; }
  std::int32_t TimerFreq() const { return timerFreq_; }
  void SetTimerFreq(std::int32_t v);
  bool AutoPlay() const { return autoPlay_; }
  void SetAutoPlay(bool v) { autoPlay_ = v; }
  const std::string& StreamName() const { return streamName_; }
  void SetStreamName(const std::string& v);
  TOutputDevice OutputDevice() const { return deviceCode_ != 0 ? TOutputDevice::pcmfile : TOutputDevice::wavemapper; }
  void SetOutputDevice(TOutputDevice v);
  std::int32_t DeviceCode() const { return deviceCode_; }
  const std::string& OutFilename() const { return outFilename_; }
  void SetOutFilename(const std::string& v) { outFilename_ = v; }
  const std::string& PathToDLL() const { return pathToDll_; }
  void SetPathToDLL(const std::string& v) { pathToDll_ = v; }
  std::int32_t StartPos() const { return startPos_; }
  void SetStartPos(std::int32_t v) { startPos_ = v; }
  std::int32_t EndPos() const { return endPos_; }
  void SetEndPos(std::int32_t v) { endPos_ = v; }
  std::int32_t PlayedXTimes() const { return playedXTimes_; }

  // State, for callers that look.
  bool Loaded() const { return decoder_ != nullptr; }
  bool Opened() const { return opened_; }
  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }
  bool Ended() const;
  std::int32_t StreamLength() const { return streamLength_; }
  std::int32_t LastErrorCode() const { return lastErrorCode_; }
  const PlayerTimer* Timer() const { return playTimer_.get(); }
  // The full name LoadDecoder opens.
  std::string LibraryPath() const;

  // Events.
  std::function<void(bool& nonseekable, void*& context)> OnOpenStream;
  std::function<void(void* context)> OnCloseStream;
  std::function<void(void* context, bool& res)> OnRestartStream;
  std::function<void(void* context, std::int32_t& res)> OnGetStreamSize;
  std::function<void(void* context, std::int32_t numbytes, std::int32_t moveMethod, std::int32_t& res)> OnSeekStream;
  std::function<void(void* context, void* buffer, std::int32_t toRead, std::int32_t& read, bool& res)> OnReadStream;
  std::function<void(std::int32_t pos, std::int32_t len)> OnPosUpdate;
  std::function<void(TMPEGPlayer& sender)> OnPlayEnd;

  // Operations; each throws TMPEGError.
  void LoadDecoder();
  void Open();
  void Play();
  void SetPaused(bool value);
  void Stop();
  void Restart();
  void Close();
  std::int32_t GetPlayerMode();
  std::int32_t GetCurrentPos();
  std::int32_t GetLength();

  virtual void TimerTick();

 private:
  struct Library;
  void CheckLoaded() const;
  void CheckLibraryError();
  [[noreturn]] void Raise(std::int32_t code) const;
  void StartTimer();
  void SetEnded(bool value);

  static void StreamOpen(void* self, bool* nonseekable, void** stream);
  static void StreamClose(void* self, void* stream);
  static void StreamRestart(void* self, void* stream, bool* result);
  static void StreamRead(void* self, void* stream, void* buffer, std::int32_t toRead, std::int32_t* read, bool* result);
  static void StreamSeek(void* self, void* stream, std::int32_t bytes, std::int32_t method, std::int32_t* result);
  static void StreamSize(void* self, void* stream, std::int32_t* result);

  PlayerTimerFactory timers_;
  void* decoder_ = nullptr;  // dlopen handle
  std::unique_ptr<Library> lib_;
  std::string pathToDll_, streamName_, outFilename_;
  std::int32_t deviceCode_ = 0;
  std::int32_t startPos_ = 0, endPos_ = 0;
  bool opened_ = false, playing_ = false, paused_ = false;
  alignas(4) std::uint8_t ended_ = 0;  // written by the library's thread
  bool autoPlay_ = false;
  std::int32_t priorityValue_ = 0;
  bool seekable_ = false, fromStream_ = false, useTimer_ = false;
  std::int32_t timerFreq_ = 0, playedXTimes_ = 0;
  std::unique_ptr<PlayerTimer> playTimer_;
  std::int32_t streamLength_ = 0;
  std::int32_t lastErrorCode_ = 0;
};

}  // namespace websaver
