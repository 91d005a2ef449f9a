// Background music of the show: the playlist, the choice of player for each
// track, the end-of-track rules and the stopping of the players. The players
// themselves lie behind MusicPlayers (GStreamer and the decoder library in
// the program, fakes in the unit tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/mpeg_player.h"

namespace websaver {

struct TMyMusicSet {
  std::optional<std::vector<std::string>> Playlist;  // created by the first SetPlaylist
  bool RandomOrder = false;
  bool LoopList = false;
  std::string CurrentTrack;
  std::int32_t TrackIndex = -1;
  std::int32_t RandomPicks = -1;
};
extern TMyMusicSet MusicState;

// What the media players report to the end-of-track poll.
struct MciStatus {
  int mode;  // 1 stopped, 2 playing
  std::int64_t position, length;
};
struct WmpStatus {
  double duration, position;
  std::int32_t playState, openState;  // 0 when stopped / closed
};

// The four players. Every operation may throw; the music module guards them.
class MusicPlayers {
 public:
  virtual ~MusicPlayers() = default;
  virtual void PlayMp3File(const std::string& path) = 0;
  virtual void StopMp3Player(bool release) = 0;
  virtual void PlayMciFile(const std::string& path) = 0;
  virtual void StopMciPlayer(bool release) = 0;
  virtual void PlayWmpSource(const std::string& url) = 0;
  virtual void PlayRealSource(const std::string& url) = 0;
  virtual bool HasMci() const = 0;
  virtual bool HasWmp() const = 0;
  virtual bool HasReal() const = 0;
  virtual void ReleaseWmp() = 0;
  virtual void ReleaseReal() = 0;
  virtual MciStatus ReadMci() = 0;
  virtual WmpStatus ReadWmp() = 0;
  virtual std::int32_t RealPosition() = 0;
  virtual std::int32_t RealPlayState() = 0;
  virtual std::int32_t RealLength() = 0;
  virtual void SetPollTimer(bool enabled) = 0;
};

// The players the module uses (not owned); none before the program sets them.
void SetMusicPlayers(MusicPlayers* players);
// Called by StartMusic when no players are set yet and music is to play;
// it is expected to set them.
void SetMusicPlayersFactory(void (*install)());

// Handler slots: a player takes the slot's value when it is created.
using MusicHandler = std::function<void()>;
extern MusicHandler Mp3EndHandler;
extern MusicHandler MciNotifyHandler;
// What follows the end of a network track: PlayTrack with no source, or,
// in a saver with payload, StartMusic (the music goes on).
extern MusicHandler NetworkEndHandler;

// The folder the decoder library is loaded from, as the last music start
// found it ("" before: the system library folder).
extern std::string DecoderFolder;
// StartMusic's own index in runs with a payload; -1 at process start.
extern std::int32_t PayloadTrackIndex;

void StartMusic();
void SetPlaylist(const std::vector<std::string>& list, bool randomOrder, bool loopList);
void ClearPlaylist();
void NextTrack();
void PlayTrack(const std::optional<std::string>& source = std::nullopt);
bool IsRealMediaSource(const std::string& text);
void StopAllPlayers(bool releaseMci);
// The handler of the poll timer.
void PollPlayers();

// End-of-track rules of the poll.
bool MciTrackEnded(const MciStatus& s);
bool WmpTrackEnded(const WmpStatus& s);
bool RealStillStarting(std::int32_t position, std::int32_t playState);
bool RealTrackEnded(std::int32_t position, std::int32_t length);

// Where the audio goes: WEBSAVER_AUDIO_OUTPUT unset is the real audio
// output; "file:PREFIX" writes each track to PREFIX + a three-digit track
// number + "-mp3.wav" or "-media.wav"; "null" (or "fakesink") discards it.
struct AudioOutput {
  enum Kind { Default, File, Null } kind = Default;
  std::string prefix;
};
AudioOutput AudioOutputFromEnvironment();
// The next track's output file for a File output.
std::string NextOutputFile(const AudioOutput& output, const std::string& suffix);

// The MP3 stream player as the music module keeps it: created on first use
// with the library loaded once, fed one file after another.
class Mp3Music {
 public:
  explicit Mp3Music(PlayerTimerFactory timers, AudioOutput output = {});
  void Play(const std::string& path);
  void Stop(bool release);
  TMPEGPlayer* Player() { return player_.get(); }

 private:
  void Create();
  PlayerTimerFactory timers_;
  AudioOutput output_;
  std::unique_ptr<TMPEGPlayer> player_;
};

}  // namespace websaver
