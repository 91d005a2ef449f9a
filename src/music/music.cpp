/*
 * Chooses and starts the background music tracks and notices when they end. MusicState holds the
 * playlist and the position in it; NextTrack advances it and PlayTrack sends the track to the
 * installed MusicPlayers by kind: network MP3, MCI, or a network source. StartMusic runs in one of
 * two modes. With a payload it plays one list entry per call, and the end handlers call it again.
 * Otherwise it builds a playlist of the resolved entries. PollPlayers checks the MCI and network
 * players for a finished track and moves on. Mp3Music wraps TMPEGPlayer, and failures are
 * swallowed.
 */
#include "music/music.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "content/content_list.h"
#include "content/random.h"
#include "host/payload.h"
#include "host/startup.h"
#include "platform/files.h"
#include "settings/saver_settings.h"

namespace websaver {

TMyMusicSet MusicState;
MusicHandler Mp3EndHandler;
MusicHandler MciNotifyHandler;
MusicHandler NetworkEndHandler;
std::string DecoderFolder;
std::int32_t PayloadTrackIndex = -1;

namespace {

MusicPlayers* g_players = nullptr;
void (*g_installPlayers)() = nullptr;  // constant-initialised: safe before any constructor runs
// Whether the poll still owes the MCI player's current track its end: a
// finished MCI track stays open and stopped, and must not read as ended
// again when the poll runs for a later network track.
bool g_mciTrackWatched = false;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Bytes up to and including space, plus DEL, are trimmed from both ends.
bool IsBlankOrControl(unsigned char c) { return c <= ' ' || c == 0x7F; }

// Without a handler, the next playlist track is started.
void NetworkTrackEnded() {
  if (NetworkEndHandler) NetworkEndHandler();
  else PlayTrack();
}

}  // namespace

void SetMusicPlayers(MusicPlayers* players) {
  g_players = players;
  // A new player set starts with no MCI track owed an end.
  g_mciTrackWatched = false;
}

void SetMusicPlayersFactory(void (*install)()) { g_installPlayers = install; }

void SetPlaylist(const std::vector<std::string>& list, bool randomOrder, bool loopList) {
  MusicState.Playlist = list;
  MusicState.RandomOrder = randomOrder;
  MusicState.LoopList = loopList;
  // The position is reset so the next NextTrack starts a fresh pass.
  RandomizeFromClock();
  MusicState.CurrentTrack.clear();
  MusicState.TrackIndex = -1;
  MusicState.RandomPicks = -1;
}

void ClearPlaylist() {
  if (MusicState.Playlist) MusicState.Playlist->clear();
  MusicState.CurrentTrack.clear();
  MusicState.TrackIndex = -1;
  MusicState.RandomPicks = -1;
}

// In order with 3 tracks the index runs -1, 0, 1, 2 and then goes to 0 with looping or to -1. In
// random order without looping, picks are allowed while RandomPicks is under the count: three
// picks, and then -1, which resets the counter for a later round.
void NextTrack() {
  TMyMusicSet& m = MusicState;
  m.CurrentTrack.clear();
  if (!m.Playlist || m.Playlist->empty()) return;
  const auto count = static_cast<std::int32_t>(m.Playlist->size());
  if (m.RandomOrder) {
    ++m.RandomPicks;
    m.TrackIndex = (m.LoopList || m.RandomPicks < count) ? RandomBelow(count) : -1;
  } else if (m.TrackIndex == -1) {
    m.TrackIndex = 0;
  } else if (++m.TrackIndex >= count) {
    m.TrackIndex = m.LoopList ? 0 : -1;
  }
  if (m.TrackIndex == -1) {
    m.CurrentTrack.clear();
    m.RandomPicks = -1;
  } else {
    m.CurrentTrack = (*m.Playlist)[static_cast<std::size_t>(m.TrackIndex)];
  }
}

bool IsRealMediaSource(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t first = 0, last = s.size();
  while (first < last && IsBlankOrControl(static_cast<unsigned char>(s[first]))) ++first;
  while (last > first && IsBlankOrControl(static_cast<unsigned char>(s[last - 1]))) --last;
  s = s.substr(first, last - first);
  std::size_t dot = s.rfind('.');
  std::size_t slash = s.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    static const char* const kReal[] = {".rm", ".ra", ".rmj", ".ram", ".rmm", ".smi",
                                        ".swf", ".smil", ".rp", ".rt", ".rtx"};
    std::string ext = s.substr(dot);
    for (const char* e : kReal)
      if (ext == e) return true;
  }
  return s.rfind("rtsp:", 0) == 0;
}

void PlayTrack(const std::optional<std::string>& source) {
  try {
    if (source) {
      MusicState.CurrentTrack = *source;
      // An explicit source empties the playlist, so a later advance finds nothing and plays
      // nothing.
      if (MusicState.Playlist) MusicState.Playlist->clear();
    } else {
      NextTrack();
    }
    const std::string track = MusicState.CurrentTrack;
    if (!g_players) return;
    if (track.find("://") != std::string::npos) {
      if (IsRealMediaSource(track)) g_players->PlayRealSource(track);
      else g_players->PlayWmpSource(track);
    } else if (!track.empty() && platform::FileExists(track)) {
      // With no slash, find_last_of gives npos, and npos + 1 is 0, so the whole track is the name.
      std::string name = track.substr(track.find_last_of('/') + 1);
      std::size_t dot = name.rfind('.');
      std::string ext = dot == std::string::npos ? std::string() : Upper(name.substr(dot));
      if (ext == ".MP3" && !UseMciForMp3) {
        g_players->PlayMp3File(track);
      } else {
        // Set before the call, so the poll watches this track even if the call throws.
        g_mciTrackWatched = true;
        g_players->PlayMciFile(track);
      }
    }
  } catch (...) {
  }
}

void StopAllPlayers(bool releaseMci) {
  try {
    if (g_players) {
      g_players->StopMp3Player(false);
      g_players->StopMciPlayer(releaseMci);
      g_mciTrackWatched = false;
      if (g_players->HasWmp()) g_players->ReleaseWmp();
      if (g_players->HasReal()) g_players->ReleaseReal();
    }
  } catch (...) {
  }
  MusicState.CurrentTrack.clear();
}

void StartMusic() {
  if (!SaverSettings.PlayMusic || SaverSettings.MusicList.empty()) return;
  try {
    if (!g_players && g_installPlayers) g_installPlayers();
    StopAllPlayers(true);
    ContentList& list = SaverSettings.MusicList;
    if (HasPayload) {
      DecoderFolder = ExtractDecoderLibrary();
      // Each end handler calls StartMusic again, which plays the next payload entry.
      Mp3EndHandler = [] { StartMusic(); };
      MciNotifyHandler = [] { StartMusic(); };
      NetworkEndHandler = [] { StartMusic(); };
      const auto count = static_cast<std::int32_t>(list.size());
      if (SaverSettings.RandomMusic) {
        RandomizeFromClock();
        PayloadTrackIndex = RandomBelow(count);
      } else if (++PayloadTrackIndex >= count) {
        PayloadTrackIndex = SaverSettings.LoopMusic ? 0 : -1;
      }
      if (PayloadTrackIndex != -1) {
        std::string entry = list[static_cast<std::size_t>(PayloadTrackIndex)];
        if (ResolveContentEntry(entry)) PlayTrack(entry);
      }
    } else {
      DecoderFolder = SystemFolder;
      // Walks backwards so each erase leaves the indices still to be visited unchanged; resolved
      // entries are written back into the settings list itself.
      for (std::size_t i = list.size(); i-- > 0;) {
        std::string entry = list[i];
        if (ResolveContentEntry(entry)) list[i] = entry;
        else list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
      SetPlaylist(list, SaverSettings.RandomMusic, SaverSettings.LoopMusic);
      PlayTrack();
    }
  } catch (...) {
  }
}

// Near the end means within one unit: with length 1000, position 999 counts as ended.
bool MciTrackEnded(const MciStatus& s) { return s.mode == 1 || s.position >= s.length - 1; }

bool WmpTrackEnded(const WmpStatus& s) {
  // Needs some progress first, so a source that has not loaded yet does not read as ended; when
  // the duration is unknown, a reported position is enough.
  return (s.duration > 0 || s.position > 0) && (s.position >= s.duration - 1 || s.duration == 0) &&
         (s.playState == 0 || s.openState == 0);
}

bool RealStillStarting(std::int32_t position, std::int32_t playState) {
  // While this holds, PollPlayers returns early and skips the end check.
  return position <= 0 && playState != 0 && playState != 3;
}

bool RealTrackEnded(std::int32_t position, std::int32_t length) {
  // Widened so that length - 2 cannot overflow; with length 100 the track ends at position 99, and
  // length 0 never ends.
  return length != 0 && static_cast<std::int64_t>(position) > static_cast<std::int64_t>(length) - 2;
}

void PollPlayers() {
  if (!g_players) return;
  try {
    if (g_players->HasMci() && g_mciTrackWatched && MciTrackEnded(g_players->ReadMci())) {
      g_mciTrackWatched = false;
      g_players->SetPollTimer(false);
      PlayTrack();
    }
    if (g_players->HasWmp() && WmpTrackEnded(g_players->ReadWmp())) {
      // The finished control is released before the next track starts, so later polls do not see
      // it again.
      g_players->ReleaseWmp();
      NetworkTrackEnded();
    }
    if (g_players->HasReal()) {
      std::int32_t position = g_players->RealPosition();
      if (RealStillStarting(position, g_players->RealPlayState())) return;
      if (RealTrackEnded(position, g_players->RealLength())) {
        g_players->ReleaseReal();
        NetworkTrackEnded();
      }
    }
  } catch (...) {
  }
}

AudioOutput AudioOutputFromEnvironment() {
  AudioOutput out;
  const char* value = std::getenv("WEBSAVER_AUDIO_OUTPUT");
  if (!value || !*value) return out;
  std::string v = value;
  // "file:/tmp/m-" gives File output with prefix "/tmp/m-"; a bare "file:" or any other text
  // leaves the default.
  if (v.rfind("file:", 0) == 0 && v.size() > 5) {
    out.kind = AudioOutput::File;
    out.prefix = v.substr(5);
  } else if (v == "null" || v == "fakesink") {
    out.kind = AudioOutput::Null;
  }
  return out;
}

std::string NextOutputFile(const AudioOutput& output, const std::string& suffix) {
  static int track = 0;
  char number[16];
  // A counter shared across all calls: the first name ends in "001"; the thousandth wraps to "000"
  // and names then repeat.
  std::snprintf(number, sizeof number, "%03d", ++track % 1000);
  return output.prefix + number + suffix;
}

Mp3Music::Mp3Music(PlayerTimerFactory timers, AudioOutput output)
    : timers_(std::move(timers)), output_(std::move(output)) {}

void Mp3Music::Create() {
  player_ = std::make_unique<TMPEGPlayer>(timers_);
  if (!Mp3EndHandler) Mp3EndHandler = [] { PlayTrack(); };
  MusicHandler onEnd = Mp3EndHandler;  // the slot's value now; later changes do not reach it
  TMPEGPlayer& p = *player_;
  p.SetSeekable(false);
  p.SetFromStream(false);
  p.SetPlayerPriority(TPlayPriority::Normal);
  p.SetUseTimer(true);
  p.SetTimerFreq(1000);
  p.SetAutoPlay(false);
  p.SetOutputDevice(TOutputDevice::wavemapper);
  p.SetStartPos(0);
  p.SetEndPos(0);
  // DecoderFolder is read here, so StartMusic must set it before the first MP3 plays.
  p.SetPathToDLL(DecoderFolder);
  p.OnPlayEnd = [onEnd](TMPEGPlayer&) {
    if (onEnd) onEnd();
  };
}

void Mp3Music::Play(const std::string& path) {
  try {
    if (!player_) {
      Create();
      try {
        // A failed load is not retried, since player_ now exists; every later Open throws from
        // CheckLoaded and is swallowed.
        player_->LoadDecoder();
      } catch (...) {
      }
    }
    player_->SetStreamName(path);
    if (output_.kind != AudioOutput::Default) {
      // The file name is set first because SetOutputDevice keeps the default output while it is
      // empty.
      player_->SetOutFilename(output_.kind == AudioOutput::File ? NextOutputFile(output_, "-mp3.wav") : "/dev/null");
      player_->SetOutputDevice(TOutputDevice::pcmfile);
    }
    player_->Open();
    player_->Play();
  } catch (...) {
  }
}

void Mp3Music::Stop(bool release) {
  if (!player_) return;
  try {
    // Only a player in the playing mode is stopped and closed.
    if (player_->GetPlayerMode() == MPEGDLL_MODE_PLAYING) {
      player_->Stop();
      player_->Close();
    }
  } catch (...) {
  }
  if (release) {
    try {
      // Destroying the player closes its stream in the destructor.
      player_.reset();
    } catch (...) {
    }
  }
}

}  // namespace websaver
