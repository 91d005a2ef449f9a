// The MP3 stream player over the real decoder library: loading and its
// refusals, the state table, events and errors, and decoding that matches
// mpg123 sample for sample.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "music/mpeg_player.h"
#include "platform/program_paths.h"
#include "test_support.h"

namespace websaver {
namespace {

using testing::TempDir;

// Stands in for the player's timer. It keeps the interval and tick callback the player passes in,
// and the player's tick runs only when the test calls Tick, so the test decides exactly when the
// player polls.
class FakeTimer : public PlayerTimer {
 public:
  FakeTimer(std::int32_t interval, std::function<void()> tick) : interval_(interval), tick_(std::move(tick)) {}
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }
  std::int32_t Interval() const override { return interval_; }
  void Tick() {
    // A disabled timer drops the tick, so ticking after the player has switched its timer off
    // produces no further events.
    if (enabled_) tick_();
  }

 private:
  std::int32_t interval_;
  std::function<void()> tick_;
  bool enabled_ = false;
};

// Makes players whose timers the test ticks by hand.
struct Timers {
  // The timer made most recently. This is a non-owning pointer: the unique_ptr goes to whoever
  // called the factory, so it is valid only as long as that owner keeps the timer.
  FakeTimer* last = nullptr;
  PlayerTimerFactory Factory() {
    // Captures this, so the Timers object must outlive every player built from the factory; as a
    // fixture member it outlives the players made inside a test.
    return [this](std::int32_t interval, std::function<void()> tick) {
      auto timer = std::make_unique<FakeTimer>(interval, std::move(tick));
      last = timer.get();
      return timer;
    };
  }
};

// Emits the low `bytes` bytes of v, least significant first. For example v=0x1234 with bytes=2
// gives the chars 0x34 then 0x12, and any higher bytes are dropped.
std::string LittleEndian(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A stereo 16-bit WAV of two sines.
std::string SineWav(int rate, double seconds) {
  std::string data;
  // Truncated toward zero: 44100 × 1.5 = 66150 frames, the length the decoding test expects back
  // from the player.
  auto frames = static_cast<int>(rate * seconds);
  for (int i = 0; i < frames; ++i) {
    // An amplitude of 9000 stays well inside the int16 range, so nothing clips; the left channel
    // is 440 Hz and the right is 554 Hz.
    auto l = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * i / rate));
    auto r = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 554 * i / rate));
    // Each frame is 4 bytes, left then right sample, which is why decoded sizes are checked as
    // frames × 4.
    data += LittleEndian(static_cast<std::uint16_t>(l), 2) + LittleEndian(static_cast<std::uint16_t>(r), 2);
  }
  // A canonical 44-byte header. The RIFF size is 36 plus the data size, counting what follows the
  // first 8 bytes. The fmt chunk is 16 bytes: PCM format 1, 2 channels, byte rate rate × 4, block
  // align 4 and 16 bits per sample.
  return "RIFF" + LittleEndian(36 + data.size(), 4) + "WAVEfmt " + LittleEndian(16, 4) + LittleEndian(1, 2) +
         LittleEndian(2, 2) + LittleEndian(rate, 4) + LittleEndian(rate * 4, 4) + LittleEndian(4, 2) +
         LittleEndian(16, 2) + "data" + LittleEndian(data.size(), 4) + data;
}

// The samples of a WAV file: the bytes of its "data" chunk.
std::string WavData(const std::string& wav) {
  // Starts after the 12-byte RIFF preamble and walks chunk by chunk; each chunk has a 4-byte id
  // and a 4-byte size.
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, wav.data() + at + 4, 4);
    // The loop guarantees at + 8 is within the string, and substr clamps the count, so a truncated
    // data chunk yields whatever bytes are there.
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    // Chunks are padded to an even length, so an odd size skips one extra byte: a 7-byte chunk
    // advances at by 8 + 7 + 1 = 16.
    at += 8 + size + (size & 1);
  }
  // With no data chunk the result is empty, which then fails the callers' size and equality
  // checks.
  return {};
}

class MpegPlayerTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. It encodes a 1.5 s stereo sine with lame at 128 kbit/s, then
  // decodes it again with mpg123 into ref.wav, the reference the player's output must match byte
  // for byte. Both tools must be runnable from the shell, and a nonzero exit fails the setup.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    dir_->Write("sine.wav", SineWav(44100, 1.5));
    std::string mp3 = *dir_ / "sine.mp3", ref = *dir_ / "ref.wav";
    ASSERT_EQ(std::system(("lame --quiet -b 128 '" + *dir_ / "sine.wav" + "' '" + mp3 + "'").c_str()), 0);
    ASSERT_EQ(std::system(("mpg123 -q -w '" + ref + "' '" + mp3 + "'").c_str()), 0);
  }
  static void TearDownTestSuite() {
    // Deleting the TempDir removes the generated WAV and MP3 files after the last test of the
    // suite.
    delete dir_;
    dir_ = nullptr;
  }

  // Returns a player with its timer on at frequency 100 and the decoder loaded from the program's
  // library folder. All its ticks come from timers.last. LoadDecoder throws TMPEGError on failure,
  // which fails the calling test.
  std::unique_ptr<TMPEGPlayer> LoadedPlayer() {
    auto p = std::make_unique<TMPEGPlayer>(timers.Factory());
    p->SetUseTimer(true);
    p->SetTimerFreq(100);
    p->SetPathToDLL(platform::LibraryFolder());
    p->LoadDecoder();
    return p;
  }

  // Polls up to 1000 times, 10 ms apart (about ten seconds), and returns false on timeout so the
  // caller's ASSERT fails instead of hanging.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static TempDir* dir_;
  Timers timers;
};
TempDir* MpegPlayerTest::dir_ = nullptr;

// Passes only if f throws TMPEGError with exactly this message and code. If f returns normally a
// failure is added; any other exception type escapes to gtest.
template <class F>
void ExpectError(F&& f, const std::string& text, int code) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << text;
  } catch (const TMPEGError& e) {
    EXPECT_EQ(e.what(), text);
    EXPECT_EQ(e.ErrorCode, code);
  }
}

TEST_F(MpegPlayerTest, LibraryNameFromItsFolder) {
  TMPEGPlayer p(timers.Factory());
  const std::pair<std::string, std::string> cases[] = {
      {"", "mpegdll.so"}, {"/opt/lib", "/opt/lib/mpegdll.so"}, {"/opt/lib/", "/opt/lib/mpegdll.so"}};
  for (const auto& [folder, name] : cases) {
    p.SetPathToDLL(folder);
    EXPECT_EQ(p.LibraryPath(), name);
  }
}

TEST_F(MpegPlayerTest, RefusesMissingBrokenAndFailingLibraries) {
  std::string tests = platform::LibraryFolder() + "mpegdll-tests/";
  struct Case {
    std::string folder, text;
    int code;
  } cases[] = {
      {*dir_ / "nowhere", "Can't load MPEG library", 0},
      {tests + "no-seek", "MPEG library not loaded", 0},  // lacks one entry point
      {tests + "init-fails", "Internal decoder error", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TMPEGPlayer p(timers.Factory());
    p.SetPathToDLL(c.folder);
    ExpectError([&] { p.LoadDecoder(); }, c.text, c.code);
    EXPECT_FALSE(p.Loaded());
    // A failed load creates no timer.
    EXPECT_EQ(p.Timer(), nullptr);
    // Every later operation finds no library.
    p.SetStreamName(*dir_ / "sine.mp3");
    ExpectError([&] { p.Open(); }, "MPEG library not loaded", 0);
    ExpectError([&] { p.Play(); }, "MPEG library not loaded", 0);
    ExpectError([&] { p.GetLength(); }, "MPEG library not loaded", 0);
    // Stop checks the mode before the library, so an unopened player reports "Incorrect mode" (2)
    // rather than a missing library.
    ExpectError([&] { p.Stop(); }, "Incorrect mode", 2);  // the mode is checked first
  }
}

TEST_F(MpegPlayerTest, PropertiesFollowTheirRules) {
  TMPEGPlayer p(timers.Factory());
  p.SetUseTimer(true);
  // A timer frequency of 0 switches UseTimer off, although it was set on just before.
  p.SetTimerFreq(0);
  EXPECT_FALSE(p.UseTimer());
  // pcmfile is refused while no output file name is set: the device stays wavemapper with code 0.
  // Once a name is set, the same call gives code 2.
  p.SetOutputDevice(TOutputDevice::pcmfile);  // no file name yet
  EXPECT_EQ(p.DeviceCode(), 0);
  EXPECT_EQ(p.OutputDevice(), TOutputDevice::wavemapper);
  p.SetOutFilename("/tmp/x.wav");
  p.SetOutputDevice(TOutputDevice::pcmfile);
  EXPECT_EQ(p.DeviceCode(), 2);
  // Priorities convert both ways between enum and number: TimeCritical is 15, Idle is -15, and the
  // number 7 maps to Normal.
  p.SetPlayerPriority(TPlayPriority::TimeCritical);
  EXPECT_EQ(p.PriorityValue(), 15);
  EXPECT_EQ(p.PlayerPriority(), TPlayPriority::TimeCritical);
  EXPECT_EQ(PriorityOfNumber(7), TPlayPriority::Normal);
  EXPECT_EQ(PriorityNumber(TPlayPriority::Idle), -15);
}

TEST_F(MpegPlayerTest, NamesThatDoNotFitTheirBuffersAreRefused) {
  auto p = LoadedPlayer();
  ExpectError([&] { p->Open(); }, "Can't play non-specified stream", 254);
  // The name buffer holds 512 bytes including the terminating NUL. A 512-character name is refused
  // with code 3; the 511-character one fits and then fails at the library, also with code 3 but a
  // different message.
  p->SetStreamName("/" + std::string(511, 'a'));  // 512 bytes: no room for the NUL
  ExpectError([&] { p->Open(); }, "Stream name too long", 3);
  p->SetStreamName("/" + std::string(510, 'a'));  // fits; the library finds no such file
  ExpectError([&] { p->Open(); }, "Input stream error", 3);
  EXPECT_EQ(p->LastErrorCode(), 3);
  EXPECT_FALSE(p->Opened());

  p->SetStreamName(*dir_ / "sine.mp3");
  // "/tmp/" plus 255 characters is 260 bytes. Open accepts it; Play refuses it, with the device
  // error code 5.
  p->SetOutFilename("/tmp/" + std::string(255, 'o'));  // 260 bytes
  p->SetOutputDevice(TOutputDevice::pcmfile);
  p->Open();
  ExpectError([&] { p->Play(); }, "Output file name too long", 5);
  EXPECT_FALSE(p->Playing());
  p->SetOutFilename(*dir_ / "nofolder/out.wav");  // fits, but cannot be written
  ExpectError([&] { p->Play(); }, "Output device failure", 5);
  EXPECT_FALSE(p->Playing());
  // Open set the count to 1, and neither failed Play raised it.
  EXPECT_EQ(p->PlayedXTimes(), 1);
}

TEST_F(MpegPlayerTest, DecodesLikeMpg123AndReportsTheEnd) {
  auto p = LoadedPlayer();
  std::string out = *dir_ / "out.wav";
  p->SetStreamName(*dir_ / "sine.mp3");
  p->SetOutFilename(out);
  p->SetOutputDevice(TOutputDevice::pcmfile);
  std::vector<std::pair<int, int>> updates;
  int ends = 0;
  p->OnPosUpdate = [&](std::int32_t pos, std::int32_t len) { updates.emplace_back(pos, len); };
  p->OnPlayEnd = [&](TMPEGPlayer& sender) {
    EXPECT_EQ(&sender, p.get());
    ++ends;
  };
  p->Open();
  // Length in samples per channel: 1.5 s × 44100 = 66150, so the encoder's padding does not appear
  // in the decoded length.
  EXPECT_EQ(p->StreamLength(), 66150);  // 1.5 s at 44.1 kHz, gapless
  EXPECT_EQ(p->PlayedXTimes(), 1);
  p->Play();
  // Open sets the count to 1 and each Play adds one.
  EXPECT_EQ(p->PlayedXTimes(), 2);
  ASSERT_TRUE(timers.last);
  // Play runs the first tick itself, so one position update arrives before the test ticks
  // anything.
  EXPECT_EQ(updates.size(), 1u);  // the first tick runs at once
  // Decoding 1.5 s into a file may finish before that first tick on a fast
  // or idle machine; then the first tick has seen the end already.
  if (p->Playing()) {
    EXPECT_TRUE(timers.last->Enabled());
    ASSERT_TRUE(WaitFor([&] { return p->Ended(); }));
    // The player reports the end only from a timer tick, so OnPlayEnd has not fired yet, although
    // decoding has finished.
    EXPECT_EQ(ends, 0);  // the end is seen at the next tick, not when it happens
    timers.last->Tick();
  }
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(p->Playing());
  EXPECT_FALSE(p->Ended());
  // Once a handler has taken the end, the player clears Ended and switches its timer off. The last
  // update reports position = length.
  EXPECT_FALSE(timers.last->Enabled());
  EXPECT_EQ(updates.back(), std::make_pair(66150, 66150));

  std::string ours = WavData(dir_->Read("out.wav")), theirs = WavData(dir_->Read("ref.wav"));
  // 66150 frames × 4 bytes (two 16-bit channels).
  ASSERT_EQ(ours.size(), 66150u * 4);
  EXPECT_TRUE(ours == theirs) << "the decoded samples differ from mpg123's";

  // Played to its end: the next Play starts again through Restart.
  ExpectError([&] { p->Stop(); }, "Incorrect mode", 2);
  // Play after an end restarts from the beginning and rewrites the output file, which must match
  // the reference again.
  p->Play();
  EXPECT_EQ(p->PlayedXTimes(), 3);
  ASSERT_TRUE(WaitFor([&] { return p->Ended(); }));
  timers.last->Tick();
  EXPECT_EQ(ends, 2);
  EXPECT_TRUE(WavData(dir_->Read("out.wav")) == theirs);
}

TEST_F(MpegPlayerTest, WithoutEndHandlerTheEndStaysSet) {
  auto p = LoadedPlayer();
  p->SetStreamName(*dir_ / "sine.mp3");
  p->SetOutFilename(*dir_ / "out.raw");  // raw samples, no header
  p->SetOutputDevice(TOutputDevice::pcmfile);
  // EndPos counts samples per channel: decoding stops after 1000 of them, so the raw file holds
  // 1000 × 4 bytes.
  p->SetEndPos(1000);
  p->Open();
  p->Play();
  ASSERT_TRUE(WaitFor([&] { return p->Ended(); }));
  timers.last->Tick();
  EXPECT_FALSE(p->Playing());
  // With no OnPlayEnd handler the tick still stops playback, but Ended stays set, and Pause and
  // Stop are refused in that mode.
  EXPECT_TRUE(p->Ended());
  ExpectError([&] { p->SetPaused(true); }, "Incorrect mode", 2);
  ExpectError([&] { p->Stop(); }, "Incorrect mode", 2);
  EXPECT_EQ(dir_->Read("out.raw").size(), 1000u * 4);  // EndPos in samples
  // Restart works from the ended state, clearing Ended and playing again. Close resets the play
  // count to 0, after which Restart is refused.
  p->Restart();
  EXPECT_FALSE(p->Ended());
  EXPECT_TRUE(p->Playing());
  p->Close();
  EXPECT_EQ(p->PlayedXTimes(), 0);
  ExpectError([&] { p->Restart(); }, "Incorrect mode", 2);
}

// A stream served through the events; while the test pauses, resumes and
// stops it, it comes slowly (one small piece per 20 ms) so that it plays on.
TEST_F(MpegPlayerTest, StreamModeStatesPauseResumeStop) {
  auto p = LoadedPlayer();
  std::string bytes = dir_->Read("sine.mp3");
  // Seek and read both move offset, and may run on different threads from the test, so each takes
  // m.
  std::mutex m;
  // Atomic because the decoding thread reads it in OnReadStream while the test flips it.
  std::atomic<bool> slow{false};
  std::size_t offset = 0;
  int opens = 0, closes = 0;
  p->SetFromStream(true);
  p->SetOutFilename(*dir_ / "stream.wav");
  p->SetOutputDevice(TOutputDevice::pcmfile);
  // The context set here is passed back to every stream callback; OnCloseStream checks that it is
  // still the same pointer.
  p->OnOpenStream = [&](bool& nonseekable, void*& context) {
    ++opens;
    nonseekable = false;
    context = &bytes;
  };
  p->OnCloseStream = [&](void* context) {
    EXPECT_EQ(context, &bytes);
    ++closes;
  };
  p->OnGetStreamSize = [&](void*, std::int32_t& res) { res = static_cast<std::int32_t>(bytes.size()); };
  p->OnSeekStream = [&](void*, std::int32_t n, std::int32_t method, std::int32_t& res) {
    std::lock_guard<std::mutex> lock(m);
    // Method 0 seeks from the start, 1 from the current offset and any other value from the end.
    // The result is clamped to [0, size], so seeking -10 from offset 0 gives 0.
    std::int64_t base = method == 0 ? 0 : method == 1 ? static_cast<std::int64_t>(offset) : bytes.size();
    offset = static_cast<std::size_t>(std::clamp<std::int64_t>(base + n, 0, bytes.size()));
    res = static_cast<std::int32_t>(offset);
  };
  p->OnReadStream = [&](void*, void* buffer, std::int32_t toRead, std::int32_t& read, bool& res) {
    // While slow, each read sleeps 20 ms and returns at most 200 bytes. This keeps playback
    // running long enough to pause, resume and stop it.
    if (slow) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      toRead = std::min(toRead, 200);
    }
    std::lock_guard<std::mutex> lock(m);
    // At the end a read returns 0 bytes while res stays true.
    std::size_t n = std::min<std::size_t>(toRead, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    offset += n;
    read = static_cast<std::int32_t>(n);
    res = true;
  };
  p->Open();
  EXPECT_EQ(opens, 1);
  EXPECT_GT(p->StreamLength(), 60000);
  slow = true;
  p->Play();
  // The modes as this test sees them: 1 is opened, 2 is paused, 3 is playing.
  EXPECT_EQ(p->GetPlayerMode(), 3);
  p->SetPaused(true);
  EXPECT_TRUE(p->Paused());
  EXPECT_EQ(p->GetPlayerMode(), 2);
  p->Play();  // resumes
  EXPECT_FALSE(p->Paused());
  EXPECT_EQ(p->GetPlayerMode(), 3);
  // Stop leaves the stream open (mode 1); a second Stop or a Pause is then refused.
  p->Stop();
  EXPECT_FALSE(p->Playing());
  EXPECT_TRUE(p->Opened());
  EXPECT_EQ(p->GetPlayerMode(), 1);
  ExpectError([&] { p->Stop(); }, "Incorrect mode", 2);
  ExpectError([&] { p->SetPaused(true); }, "Incorrect mode", 2);
  slow = false;
  // Restart goes back through OnSeekStream. With slow off, the whole stream decodes at full speed
  // into a file that must equal the reference.
  p->Restart();  // from the start, through the seek event
  ASSERT_TRUE(WaitFor([&] { return p->Ended(); }));
  EXPECT_EQ(WavData(dir_->Read("stream.wav")), WavData(dir_->Read("ref.wav")));
  // Setting any new name closes the open stream, firing OnCloseStream exactly once.
  p->SetStreamName("other.mp3");  // a new name closes the open stream
  EXPECT_FALSE(p->Opened());
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace websaver
