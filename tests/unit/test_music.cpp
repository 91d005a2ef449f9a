// The music module: playlist orders, player choice, the end-of-track rules
// and the music start with and without payload, over fake players.

#include <gtest/gtest.h>

#include <set>

#include "content/random.h"
#include "music/music.h"
#include "test_support.h"

namespace websaver {
namespace {

using testing::TempDir;

// Records every player call as a log line and holds the status the music module polls. Each Play
// call marks its player present, turns the poll timer on and, for MCI and WMP, resets the status
// to "playing". Tests then edit the status fields to simulate a track ending.
struct FakePlayers : MusicPlayers {
  std::vector<std::string> log;  // "mp3 PATH", "mci PATH", "wmp URL", "real URL", stops and releases
  bool mci = false, wmp = false, real = false, pollTimer = false;
  MciStatus mciStatus{2, 0, 1000};
  WmpStatus wmpStatus{0, 0, 1, 1};
  std::int32_t realPos = 0, realState = 1, realLen = 0;

  void PlayMp3File(const std::string& p) override { log.push_back("mp3 " + p); }
  void StopMp3Player(bool release) override { log.push_back(release ? "stop mp3 release" : "stop mp3"); }
  void PlayMciFile(const std::string& p) override {
    mci = true;
    pollTimer = true;
    mciStatus = {2, 0, 1000};
    log.push_back("mci " + p);
  }
  void StopMciPlayer(bool release) override {
    // The MCI player counts as gone only after a release; a plain stop leaves it open, which
    // PollMovesOnOncePerTrack relies on.
    if (mci && release) mci = false;
    log.push_back(release ? "stop mci release" : "stop mci");
  }
  void PlayWmpSource(const std::string& u) override {
    wmp = pollTimer = true;
    wmpStatus = {0, 0, 1, 1};
    log.push_back("wmp " + u);
  }
  void PlayRealSource(const std::string& u) override {
    real = pollTimer = true;
    log.push_back("real " + u);
  }
  bool HasMci() const override { return mci; }
  bool HasWmp() const override { return wmp; }
  bool HasReal() const override { return real; }
  void ReleaseWmp() override {
    wmp = false;
    log.push_back("release wmp");
  }
  void ReleaseReal() override {
    real = false;
    log.push_back("release real");
  }
  MciStatus ReadMci() override { return mciStatus; }
  WmpStatus ReadWmp() override { return wmpStatus; }
  std::int32_t RealPosition() override { return realPos; }
  std::int32_t RealPlayState() override { return realState; }
  std::int32_t RealLength() override { return realLen; }
  void SetPollTimer(bool enabled) override { pollTimer = enabled; }

  // Drops the lines that start with "stop" or "release", leaving only the tracks started, in
  // order.
  std::vector<std::string> Plays() const {
    std::vector<std::string> plays;
    for (const auto& l : log)
      if (l.rfind("stop", 0) != 0 && l.rfind("release", 0) != 0) plays.push_back(l);
    return plays;
  }
};

class MusicTest : public ::testing::Test {
 protected:
  // Resets the global music state, the end handlers and the payload index, and points the module
  // at the fakes. The empty mpegdll.so in SystemFolder keeps the decoder from being unpacked.
  void SetUp() override {
    websaver::testing::ResetStartupState();
    MusicState = TMyMusicSet();
    Mp3EndHandler = nullptr;
    MciNotifyHandler = nullptr;
    NetworkEndHandler = nullptr;
    PayloadTrackIndex = -1;
    SetMusicPlayers(&players);
    SystemFolder = dir.path();  // holds a decoder library: nothing to unpack
    dir.Write("mpegdll.so", "");
  }
  // players is a fixture member, so the module's pointer to it is cleared before the fixture is
  // destroyed.
  void TearDown() override { SetMusicPlayers(nullptr); }

  // Creates a one-byte file and returns its full path; PlayTrack plays nothing for a file that
  // does not exist.
  std::string File(const std::string& name) { return dir.Write(name, "x"); }

  FakePlayers players;
  TempDir dir;
};

TEST_F(MusicTest, RealMediaSources) {
  const std::pair<const char*, bool> cases[] = {
      {"rtsp://host/a.mp3", true},       {"  HTTP://Host/Music/Song.RM \t", true},
      {"http://host/a.ram", true},       {"http://host/a.smil", true},
      {"http://host/a.mp3", false},      {"http://www.host.com", false},
      {"http://host.rm/stream", false},  {"http://host/a.rmx", false},
      {"RTSP:stream", true},             {"", false},
  };
  // A source counts as Real media if, after trimming whitespace, it has an rtsp scheme (any case)
  // or its path ends in .rm, .ram or .smil, ignoring case. A host ending in .rm, or an extension
  // such as .rmx, does not count.
  for (const auto& [text, real] : cases) EXPECT_EQ(IsRealMediaSource(text), real) << text;
}

TEST_F(MusicTest, EachKindOfTrackGoesToItsPlayer) {
  std::string mp3 = File("a.Mp3"), wav = File("a.mp3.wav"), wma = File("a.wma"), bare = File("noext");
  struct Case {
    std::string track;
    bool mciForMp3;
    std::string expected;  // "" when nothing plays
  } cases[] = {
      {"rtsp://h/a.mp3", false, "real rtsp://h/a.mp3"},
      {" http://h/A.RM ", false, "real  http://h/A.RM "},
      {"http://h/a.mp3", false, "wmp http://h/a.mp3"},
      {mp3, false, "mp3 " + mp3},
      {mp3, true, "mci " + mp3},
      {wav, false, "mci " + wav},
      {wma, false, "mci " + wma},
      {bare, false, "mci " + bare},
      {dir / "missing.mp3", false, ""},
  };
  // rtsp and Real URLs go to Real, other URLs to WMP, and an existing .mp3 in any case to the MP3
  // player unless UseMciForMp3 is set. Every other existing file goes to MCI; a missing file plays
  // nothing. URLs are passed on untrimmed.
  for (const auto& c : cases) {
    players.log.clear();
    UseMciForMp3 = c.mciForMp3;
    PlayTrack(c.track);
    EXPECT_EQ(players.Plays(), c.expected.empty() ? std::vector<std::string>{} : std::vector{c.expected})
        << c.track;
  }
}

// Plays the playlist by ending each track as a player would: n times.
std::vector<std::string> PlayThrough(FakePlayers& players, int ends) {
  // The first call starts the playlist; each further call with no argument counts as the current
  // track ending and moves on.
  PlayTrack();
  for (int i = 0; i < ends; ++i) PlayTrack();
  return players.Plays();
}

TEST_F(MusicTest, PlaylistOrders) {
  std::vector<std::string> list = {File("0.mp3"), File("1.mp3"), File("2.mp3")};
  // Takes the digit before ".mp3" in each played path: ".../1.mp3" gives '1'.
  auto names = [&](const std::vector<std::string>& plays) {
    std::string s;
    for (const auto& p : plays) s += p.substr(p.size() - 5, 1);
    return s;
  };
  SetPlaylist(list, false, false);
  // Without loop, the end after the last track plays nothing and resets the index to -1 and the
  // current track to empty.
  EXPECT_EQ(names(PlayThrough(players, 3)), "012");  // the third end plays nothing
  EXPECT_EQ(MusicState.TrackIndex, -1);
  EXPECT_EQ(MusicState.CurrentTrack, "");

  players.log.clear();
  SetPlaylist(list, false, true);
  // With loop, 6 ends after the start give 7 plays, wrapping back to the first track.
  EXPECT_EQ(names(PlayThrough(players, 6)), "0120120");

  players.log.clear();
  SetPlaylist(list, true, false);
  std::string random = names(PlayThrough(players, 3));
  // Random without loop makes as many picks as there are tracks, then RandomPicks drops to -1.
  EXPECT_EQ(random.size(), 3u);  // exactly count picks, then the music ends
  EXPECT_EQ(MusicState.RandomPicks, -1);

  players.log.clear();
  SetPlaylist(list, true, true);
  std::string looping = names(PlayThrough(players, 59));
  EXPECT_EQ(looping.size(), 60u);
  // Random with loop never stops: 60 plays, and all three tracks appear among them.
  EXPECT_EQ(std::set<char>(looping.begin(), looping.end()).size(), 3u);

  // A track given directly replaces the playlist: nothing follows it.
  players.log.clear();
  SetPlaylist(list, false, true);
  // Playing a named track empties the playlist, so the following end plays nothing.
  PlayTrack(list[1]);
  PlayTrack();
  EXPECT_EQ(names(players.Plays()), "1");
  EXPECT_TRUE(MusicState.Playlist->empty());
}

TEST_F(MusicTest, StartWithoutPayloadResolvesTheListOnce) {
  SaverSettings.PlayMusic = true;
  SaverSettings.MusicList = {"(File) " + File("a.mp3"), "(File) " + dir / "gone.mp3", File("b.wav")};
  StartMusic();
  // Entries lose their "(File) " marker and missing files are dropped; the resolved list is
  // written back to the settings once.
  EXPECT_EQ(SaverSettings.MusicList, (ContentList{dir / "a.mp3", dir / "b.wav"}));
  // Starting music first stops the MP3 player, stops and releases MCI, then plays the first entry.
  EXPECT_EQ(players.log, (std::vector<std::string>{"stop mp3", "stop mci release", "mp3 " + dir / "a.mp3"}));
  PlayTrack();  // the MP3 ends
  PlayTrack();  // the WAV ends: no loop
  EXPECT_EQ(players.Plays(), (std::vector<std::string>{"mp3 " + dir / "a.mp3", "mci " + dir / "b.wav"}));
}

TEST_F(MusicTest, NoMusicStopsNothing) {
  SaverSettings.PlayMusic = false;
  SaverSettings.MusicList = {File("a.mp3")};
  StartMusic();
  SaverSettings.PlayMusic = true;
  SaverSettings.MusicList.clear();
  StartMusic();
  EXPECT_TRUE(players.log.empty());
}

TEST_F(MusicTest, StartWithPayloadTakesOneEntryPerTrack) {
  // With a payload, names are looked up in WorkFolder and the list stays as written. Each player's
  // end handler moves on to the next entry, and PayloadTrackIndex returns to -1 once the unlooped
  // list is done.
  HasPayload = true;
  WorkFolder = dir.path();  // where the payload's files are unpacked
  File("a.mp3");
  File("b.ogg");
  SaverSettings.PlayMusic = true;
  SaverSettings.MusicList = {"a.mp3", "b.ogg", "http://h/c.mp3"};
  StartMusic();
  ASSERT_TRUE(Mp3EndHandler && MciNotifyHandler && NetworkEndHandler);
  Mp3EndHandler();      // a.mp3 ended
  MciNotifyHandler();   // b.ogg ended
  NetworkEndHandler();  // the stream ended: the music goes on (no loop: it ends)
  EXPECT_EQ(players.Plays(), (std::vector<std::string>{"mp3 " + dir / "a.mp3", "mci " + dir / "b.ogg",
                                                       "wmp http://h/c.mp3"}));
  EXPECT_EQ(PayloadTrackIndex, -1);
  EXPECT_EQ(SaverSettings.MusicList[0], "a.mp3");  // the list itself is not changed

  SaverSettings.LoopMusic = true;
  players.log.clear();
  StartMusic();
  Mp3EndHandler();
  Mp3EndHandler();
  Mp3EndHandler();
  // With loop, three ends after the start play four tracks, the fourth wrapping back to a.mp3.
  EXPECT_EQ(players.Plays().size(), 4u);
  EXPECT_EQ(players.Plays().back(), "mp3 " + dir / "a.mp3");

  // Random picks never run out, whatever LoopMusic says.
  SaverSettings.LoopMusic = false;
  SaverSettings.RandomMusic = true;
  players.log.clear();
  StartMusic();
  for (int i = 0; i < 20; ++i) Mp3EndHandler();
  EXPECT_EQ(players.Plays().size(), 21u);
}

TEST_F(MusicTest, PollEndRules) {
  // An MCI track has ended when it is stopped (mode 1), or still playing (mode 2) with the
  // position at least length - 1.
  EXPECT_TRUE(MciTrackEnded({2, 999, 1000}));  // length - 1, still playing
  EXPECT_FALSE(MciTrackEnded({2, 998, 1000}));
  EXPECT_TRUE(MciTrackEnded({1, 0, 1000}));  // stopped
  struct W {
    WmpStatus s;
    bool ended;
  } wmp[] = {
      {{200, 199, 0, 1}, true}, {{200, 199, 1, 0}, true}, {{200, 199, 1, 1}, false}, {{200, 198.5, 0, 0}, false},
      {{0, 3, 0, 1}, true},     {{0, 0, 0, 0}, false},
  };
  // Near the end (199 of 200) the WMP track counts as ended when either of the last two fields is
  // 0, but not when both are 1. At 198.5 of 200 it has not ended. With a zero duration, position 3
  // with 0,1 ends it, while all zeros does not.
  for (const auto& w : wmp) EXPECT_EQ(WmpTrackEnded(w.s), w.ended) << w.s.duration << " " << w.s.position;
  // Position 0 in state 1 or 2 means the Real player is still starting. A track ends when the
  // position reaches length - 1 (9 of 10, 0 of 1), and a zero length never ends.
  EXPECT_TRUE(RealStillStarting(0, 1));
  EXPECT_TRUE(RealStillStarting(0, 2));
  EXPECT_FALSE(RealStillStarting(0, 0));
  EXPECT_FALSE(RealStillStarting(0, 3));
  EXPECT_TRUE(RealTrackEnded(0, 1));
  EXPECT_FALSE(RealTrackEnded(5, 0));
  EXPECT_FALSE(RealTrackEnded(8, 10));
  EXPECT_TRUE(RealTrackEnded(9, 10));
}

TEST_F(MusicTest, PollMovesOnOncePerTrack) {
  std::string wav = File("a.wav");
  SetPlaylist({wav, "http://h/s.mp3", "rtsp://h/r", wav}, false, false);
  PlayTrack();
  PollPlayers();
  EXPECT_EQ(players.Plays().size(), 1u);  // still playing
  players.mciStatus = {1, 1000, 1000};    // the MCI track ends
  PollPlayers();
  // The MCI end switched the poll timer off, and starting the stream turned it on again.
  EXPECT_TRUE(players.pollTimer);  // switched off at the MCI end, on again for the stream
  EXPECT_EQ(players.Plays().back(), "wmp http://h/s.mp3");
  // The finished MCI player, stopped and open, is not taken for a new end.
  PollPlayers();
  EXPECT_EQ(players.Plays().size(), 2u);
  players.wmpStatus = {10, 9.5, 0, 1};
  PollPlayers();
  EXPECT_FALSE(players.wmp);
  EXPECT_EQ(players.Plays().back(), "real rtsp://h/r");
  players.realLen = 100;
  // Real position 0 in state 1 counts as starting, not as ended, although the length is now 100.
  PollPlayers();  // position 0, state 1: still starting
  EXPECT_EQ(players.Plays().size(), 3u);
  players.realPos = 99;
  PollPlayers();
  EXPECT_FALSE(players.real);
  EXPECT_EQ(players.Plays().back(), "mci " + wav);
}

TEST_F(MusicTest, StopAllPlayersReleasesTheControls) {
  PlayTrack("http://h/a.mp3");
  PlayTrack("rtsp://h/b");
  players.log.clear();
  StopAllPlayers(false);
  // With release false, MP3 and MCI are only stopped, while the WMP and Real controls that exist
  // are released; the current track is cleared.
  EXPECT_EQ(players.log, (std::vector<std::string>{"stop mp3", "stop mci", "release wmp", "release real"}));
  EXPECT_EQ(MusicState.CurrentTrack, "");
}

}  // namespace
}  // namespace websaver
