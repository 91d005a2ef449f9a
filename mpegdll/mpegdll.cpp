// The decoder library: MPEG audio decoded by libmpg123 on a thread of its
// own and written through libout123 to the default audio output (device 0)
// or to a PCM file (device 2: WAV when the name ends in ".wav", raw samples
// otherwise). One stream at a time, as the player that loads it expects.
//
// Test builds: MPEGDLL_OMIT_SEEK leaves the "Seek" entry point out;
// MPEGDLL_INIT_FAILS makes "init" fail with error 1.

#include "mpegdll.h"

#include <mpg123.h>
#include <out123.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Gives each entry point C linkage and default symbol visibility, so its plain name is what the
// library exports.
#define MPEGDLL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A stream served by the callbacks. libmpg123 gets a pointer to this struct as its I/O handle, and
// ReadSource and SeekSource cast it back. context is the first argument of every callback, stream
// is what the open callback writes back, and nonseekable is set by that callback or forced when no
// seek callback is given.
struct StreamSource {
  void* context = nullptr;
  void* stream = nullptr;
  mpegdll_open_cb open = nullptr;
  mpegdll_close_cb close = nullptr;
  mpegdll_restart_cb restart = nullptr;
  mpegdll_read_cb read = nullptr;
  mpegdll_seek_cb seek = nullptr;
  mpegdll_size_cb size = nullptr;
  bool nonseekable = false;
};

// The single player state, shared by the exported calls and the decoding thread. mode, error and
// position are atomics read without a lock. stopRequested and paused change under lock and are
// waited on through wake. The decoding mutex keeps mpg123_info from running during an mpg123_read.
struct Decoder {
  std::mutex lock;  // guards the fields below against the decoding thread
  std::condition_variable wake;
  std::mutex decoding;  // held by the thread while it decodes; the frame queries take it too
  mpg123_handle* mh = nullptr;
  bool initialised = false;
  bool callbacks = false;  // the open stream is served by the callbacks
  StreamSource source;
  std::thread worker;
  bool stopRequested = false;
  bool paused = false;
  // CLOSED goes to OPENED on a good Open and OPENED to PLAYING in StartWorker. Pause switches
  // between PLAYING and PAUSED. The state returns to OPENED when the thread finishes by itself or
  // is stopped.
  std::atomic<int32_t> mode{MPEGDLL_MODE_CLOSED};
  std::atomic<int32_t> error{MPEGDLL_OK};
  // Samples per channel from the start of the stream. Written by the thread after each block, and
  // by StartWorker and Seek.
  std::atomic<int64_t> position{0};
  // Total samples from mpg123_length, or 0 when the length is unknown.
  int64_t length = 0;
  int32_t device = MPEGDLL_DEFAULT_OUTPUT;
  std::string outName;
  int32_t priority = 0;
  // An endPos of 0 or below plays to the end of the stream, because Decode only trims when endPos
  // > 0.
  int32_t startPos = 0, endPos = 0;
  // The caller's flag, set to 1 when playback finishes by itself. It is written from the thread
  // for as long as that thread runs.
  volatile uint8_t* ended = nullptr;

  // A library unloaded while it plays (at process end) ends its thread first.
  ~Decoder() {
    {
      // Clearing paused along with setting the stop lets a paused thread out of its wait.
      std::lock_guard<std::mutex> guard(lock);
      stopRequested = true;
      paused = false;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
  }
};

// The one instance. Its destructor runs when the library is unloaded and joins any running thread.
Decoder d;

// Every entry point first stores OK, so LastError reports only the outcome of the latest call.
void SetError(int32_t code) { d.error.store(code); }

ssize_t ReadSource(void* handle, void* buffer, size_t bytes) {
  auto* s = static_cast<StreamSource*>(handle);
  int32_t got = 0;
  bool ok = false;
  // The request is capped at 1 << 30 bytes so it fits the callback's int32_t. A count below 0 or
  // above want, or a false result, becomes -1, libmpg123's read error; a callback that claims 5000
  // bytes for a 4096-byte request fails the read.
  int32_t want = static_cast<int32_t>(std::min<size_t>(bytes, 1 << 30));
  s->read(s->context, s->stream, buffer, want, &got, &ok);
  if (!ok || got < 0 || got > want) return -1;
  return got;
}

off_t SeekSource(void* handle, off_t offset, int whence) {
  auto* s = static_cast<StreamSource*>(handle);
  // Refuses without calling the callback. The stored result, -1 unless the callback changes it, is
  // what libmpg123 gets as the new offset.
  if (s->nonseekable || !s->seek) return -1;
  int32_t result = -1;
  // whence goes through unchanged. On this platform SEEK_SET, SEEK_CUR and SEEK_END are 0, 1 and
  // 2, matching the header's move methods.
  s->seek(s->context, s->stream, static_cast<int32_t>(offset), whence, &result);
  return result;
}

// Compares the last four characters case-insensitively: "song.WAV" is true, and "wav" (three
// characters) is false.
bool EndsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// Ends the decoding thread, if one runs. Called without the lock held.
void JoinWorker() {
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.stopRequested = true;
    d.paused = false;
  }
  d.wake.notify_all();
  if (d.worker.joinable()) d.worker.join();
  // Cleared after the join so the next thread does not start with a stale stop. With no thread
  // running, the join is skipped and only the flags change.
  d.stopRequested = false;
  d.paused = false;
}

void ApplyPriority(int32_t priority) {
  // Only lowering is open to an unprivileged process: negative values
  // (idle .. below normal) become a higher nice value of this thread.
  if (priority < 0) {
    // -3 gives nice 3, and anything below -19 is held at 19. setpriority with a thread id from
    // SYS_gettid affects only this thread on Linux.
    int nice = std::min(19, -priority);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
  }
}

// Body of the decoding thread. Each pass waits while paused, reads one block under the decoding
// mutex, restarts the output on a format change, trims the block at endPos, plays it and advances
// position. The loop stops at the end, on an error or on request. ao belongs to this thread and is
// deleted on every path out.
void Decode(out123_handle* ao, int32_t channels, int32_t priority) {
  ApplyPriority(priority);
  // mpg123_outblock is the largest block that one mpg123_read can produce.
  std::vector<unsigned char> buffer(mpg123_outblock(d.mh));
  // 16-bit samples are the only encoding init enables, so one sample across channels takes 2 bytes
  // per channel: 4 for stereo.
  const int64_t frameBytes = static_cast<int64_t>(channels) * 2;
  bool finished = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(d.lock);
      // Pausing takes effect between blocks, never in the middle of a read.
      d.wake.wait(guard, [] { return d.stopRequested || !d.paused; });
      if (d.stopRequested) break;
    }
    size_t done = 0;
    int rc;
    {
      std::lock_guard<std::mutex> guard(d.decoding);
      rc = mpg123_read(d.mh, buffer.data(), buffer.size(), &done);
    }
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int ch = 0, enc = 0;
      mpg123_getformat(d.mh, &rate, &ch, &enc);
      // What was queued at the old format is played out before the output restarts at the new
      // rate, channels and encoding. The loop then goes on to the next read.
      out123_drain(ao);
      out123_stop(ao);
      if (out123_start(ao, rate, ch, enc) != 0) {
        SetError(MPEGDLL_OUTPUT);
        finished = true;
        break;
      }
      continue;
    }
    int64_t samples = static_cast<int64_t>(done) / frameBytes;
    int64_t pos = d.position.load();
    bool reachedEnd = false;
    // Trims at endPos. At pos 1000 with endPos 1500, a 1152-sample block becomes 500 samples and
    // ends the run; with pos already at or past endPos, 0 samples are played.
    if (d.endPos > 0 && pos + samples >= d.endPos) {
      samples = std::max<int64_t>(0, d.endPos - pos);
      reachedEnd = true;
    }
    size_t bytes = static_cast<size_t>(samples * frameBytes);
    // A short write counts as an output failure.
    if (bytes > 0 && out123_play(ao, buffer.data(), bytes) < bytes) {
      SetError(MPEGDLL_OUTPUT);
      finished = true;
      break;
    }
    d.position.store(pos + samples);
    // Checked after playing, so the trimmed last block is still heard before the thread ends.
    if (reachedEnd || rc == MPG123_DONE) {
      finished = true;
      break;
    }
    if (rc != MPG123_OK) {
      // A bad-handle error is reported as internal. Every other failure of the read counts as an
      // input error.
      SetError(rc == MPG123_ERR && mpg123_errcode(d.mh) == MPG123_BAD_HANDLE ? MPEGDLL_INTERNAL
                                                                             : MPEGDLL_INPUT);
      finished = true;
      break;
    }
  }
  // Only a run that ends by itself waits for the queued audio. A stop discards it and just deletes
  // the output.
  if (finished) out123_drain(ao);
  out123_del(ao);  // closes the output; a WAV file gets its final header here
  // Only a run that ended by itself sets mode and raises the caller's flag. After a stop the
  // calling entry point sets the mode.
  if (finished) {
    d.mode.store(MPEGDLL_MODE_OPENED);
    if (d.ended) __atomic_store_n(const_cast<uint8_t*>(d.ended), uint8_t{1}, __ATOMIC_RELEASE);
  }
}

// Opens the output and starts decoding from startPos. False, with the error
// set, when the output cannot be opened or the start cannot be reached.
bool StartWorker() {
  out123_handle* ao = out123_new();
  if (!ao) {
    SetError(MPEGDLL_OUTPUT);
    return false;
  }
  int rc;
  // A PCM file needs a name. Any device other than the two known ones fails as an output error.
  if (d.device == MPEGDLL_PCM_FILE) {
    rc = d.outName.empty() ? -1 : out123_open(ao, EndsWithWav(d.outName) ? "wav" : "raw", d.outName.c_str());
  } else if (d.device == MPEGDLL_DEFAULT_OUTPUT) {
    rc = out123_open(ao, nullptr, nullptr);
  } else {
    rc = -1;
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  // The output starts at the format the stream reported, which init limits to signed 16-bit.
  if (rc != 0 || mpg123_getformat(d.mh, &rate, &channels, &encoding) != MPG123_OK ||
      out123_start(ao, rate, channels, encoding) != 0) {
    out123_del(ao);
    SetError(MPEGDLL_OUTPUT);
    return false;
  }
  // A negative start is treated as 0. Every start seeks, so a replay begins at the requested
  // sample; a failed seek on a stream marked nonseekable is reported as such.
  off_t target = std::max<int32_t>(0, d.startPos);
  if (mpg123_seek(d.mh, target, SEEK_SET) < 0) {
    out123_del(ao);
    SetError(d.source.nonseekable ? MPEGDLL_NONSEEKABLE : MPEGDLL_INPUT);
    return false;
  }
  d.position.store(target);
  // Cleared before the thread starts so that its first wait passes at once.
  d.stopRequested = false;
  d.paused = false;
  d.mode.store(MPEGDLL_MODE_PLAYING);
  // The thread takes the priority as it is now. A later SetPriority applies from the next start.
  d.worker = std::thread(Decode, ao, channels, d.priority);
  return true;
}

void CloseStream() {
  // The thread is joined before mpg123_close, so the close never meets a read in progress. The
  // guard below keeps an already closed stream from being closed again.
  JoinWorker();
  if (d.mode.load() != MPEGDLL_MODE_CLOSED) {
    mpg123_close(d.mh);
    if (d.callbacks && d.source.close) d.source.close(d.source.context, d.source.stream);
  }
  d.callbacks = false;
  // The reset runs whatever the mode was, leaving no callbacks or stale length behind.
  d.source = StreamSource{};
  d.mode.store(MPEGDLL_MODE_CLOSED);
  d.position.store(0);
  d.length = 0;
}

// Fails with an internal error until init has succeeded.
bool Ready() {
  if (d.initialised) return true;
  SetError(MPEGDLL_INTERNAL);
  return false;
}

}  // namespace

// Clears the error and is idempotent. The handle is limited to signed 16-bit mono or stereo at
// every rate libmpg123 lists; Decode's frame size relies on this.
MPEGDLL_EXPORT bool init(void) {
#ifdef MPEGDLL_INIT_FAILS
  SetError(MPEGDLL_INTERNAL);
  return false;
#else
  SetError(MPEGDLL_OK);
  if (d.initialised) return true;
  int err = MPG123_OK;
  d.mh = mpg123_new(nullptr, &err);
  if (!d.mh) {
    SetError(MPEGDLL_INTERNAL);
    return false;
  }
  // Signed 16-bit samples at the stream's own rate and channels.
  mpg123_param(d.mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // All formats are removed first, so the loop below leaves only the 16-bit ones enabled.
  mpg123_format_none(d.mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(d.mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  d.initialised = true;
  return true;
#endif
}

// The stream and its thread are ended before the handle they use is deleted.
MPEGDLL_EXPORT void deinit(void) {
  SetError(MPEGDLL_OK);
  if (!d.initialised) return;
  CloseStream();
  mpg123_delete(d.mh);
  d.mh = nullptr;
  d.initialised = false;
}

MPEGDLL_EXPORT void Open(const char* name, int32_t mode, mpegdll_open_cb openCb, mpegdll_close_cb closeCb,
                         mpegdll_restart_cb restartCb, mpegdll_read_cb readCb, mpegdll_seek_cb seekCb,
                         mpegdll_size_cb sizeCb, void* context) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  // Any previous stream is closed first, because one stream is open at a time.
  CloseStream();
  int rc;
  if (mode == MPEGDLL_CALLBACKS) {
    if (!readCb) {
      SetError(MPEGDLL_INPUT);
      return;
    }
    d.source = StreamSource{context, nullptr, openCb, closeCb, restartCb, readCb, seekCb, sizeCb, false};
    // The open callback may set nonseekable and hand back a stream value. Without a seek callback
    // the stream counts as nonseekable whatever it says.
    if (openCb) openCb(context, &d.source.nonseekable, &d.source.stream);
    if (!seekCb) d.source.nonseekable = true;
    mpg123_replace_reader_handle(d.mh, ReadSource, SeekSource, nullptr);
    // With MPG123_NO_PEEK_END, libmpg123 does not jump to the end of the stream to look for tags,
    // which a nonseekable stream could not undo.
    if (d.source.nonseekable) mpg123_param(d.mh, MPG123_ADD_FLAGS, MPG123_NO_PEEK_END, 0);
    else mpg123_param(d.mh, MPG123_REMOVE_FLAGS, MPG123_NO_PEEK_END, 0);
    // &d.source is the I/O handle. It stays valid because d is a global.
    rc = mpg123_open_handle(d.mh, &d.source);
    if (rc == MPG123_OK && sizeCb) {
      int32_t size = -1;
      sizeCb(context, d.source.stream, &size);
      // A known total byte count helps libmpg123 estimate the length. A size of 0 or below is
      // ignored.
      if (size > 0) mpg123_set_filesize(d.mh, size);
    }
    d.callbacks = true;
  } else {
    if (mode != MPEGDLL_FILE || !name || !*name) {
      SetError(MPEGDLL_INPUT);
      return;
    }
    // A file open restores the default reader after any earlier callback stream replaced it.
    mpg123_replace_reader_handle(d.mh, nullptr, nullptr, nullptr);
    mpg123_param(d.mh, MPG123_REMOVE_FLAGS, MPG123_NO_PEEK_END, 0);
    rc = mpg123_open(d.mh, name);
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  // On failure the stream and its source are closed and cleared, and mode stays CLOSED as
  // CloseStream left it.
  if (rc != MPG123_OK || mpg123_getformat(d.mh, &rate, &channels, &encoding) != MPG123_OK) {
    mpg123_close(d.mh);
    if (d.callbacks && d.source.close) d.source.close(d.source.context, d.source.stream);
    d.callbacks = false;
    d.source = StreamSource{};
    SetError(MPEGDLL_INPUT);
    return;
  }
  // mpg123_scan reads the whole stream for an exact length and seeks back, so it runs only when
  // seeking is possible.
  if (!d.source.nonseekable) mpg123_scan(d.mh);
  off_t length = mpg123_length(d.mh);
  // A negative length means unknown and is stored as 0.
  d.length = length > 0 ? length : 0;
  d.position.store(0);
  d.mode.store(MPEGDLL_MODE_OPENED);
}

MPEGDLL_EXPORT void Pause(int32_t resume) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  int32_t mode = d.mode.load();
  // A resume of 0 pauses a playing stream, any other value resumes a paused one, and every other
  // pairing is a mode error. mode changes under the lock together with paused, so the thread never
  // sees the two disagree.
  if (resume == 0 && mode == MPEGDLL_MODE_PLAYING) {
    std::lock_guard<std::mutex> guard(d.lock);
    d.paused = true;
    d.mode.store(MPEGDLL_MODE_PAUSED);
  } else if (resume != 0 && mode == MPEGDLL_MODE_PAUSED) {
    {
      std::lock_guard<std::mutex> guard(d.lock);
      d.paused = false;
      d.mode.store(MPEGDLL_MODE_PLAYING);
    }
    // Notified after the lock is released, so the woken thread can take it at once.
    d.wake.notify_all();
  } else {
    SetError(MPEGDLL_MODE);
  }
}

MPEGDLL_EXPORT void Stop(void) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  int32_t mode = d.mode.load();
  // Only a playing or paused stream can stop. position keeps the last sample reached.
  if (mode != MPEGDLL_MODE_PLAYING && mode != MPEGDLL_MODE_PAUSED) {
    SetError(MPEGDLL_MODE);
    return;
  }
  JoinWorker();
  d.mode.store(MPEGDLL_MODE_OPENED);
}

// Returns 0 when playback starts and -1 otherwise. Play is also accepted after a thread that ended
// by itself has set mode back to OPENED.
MPEGDLL_EXPORT int32_t Play(int32_t startPos, int32_t endPos, volatile uint8_t* ended) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return -1;
  if (d.mode.load() != MPEGDLL_MODE_OPENED) {
    SetError(MPEGDLL_MODE);
    return -1;
  }
  // This joins such a finished thread before a new one is started.
  JoinWorker();  // a thread that ended by itself
  // Kept for Restart, which replays the same range with the same flag.
  d.startPos = startPos;
  d.endPos = endPos;
  d.ended = ended;
  return StartWorker() ? 0 : -1;
}

MPEGDLL_EXPORT void Restart(void) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  // Accepted in any mode but CLOSED. Restart stops the thread and starts again from the stored
  // startPos.
  if (d.mode.load() == MPEGDLL_MODE_CLOSED) {
    SetError(MPEGDLL_MODE);
    return;
  }
  JoinWorker();
  d.mode.store(MPEGDLL_MODE_OPENED);
  if (d.callbacks && d.source.nonseekable) {
    // A stream that cannot seek starts again through its restart callback.
    bool ok = false;
    if (d.source.restart) d.source.restart(d.source.context, d.source.stream, &ok);
    // After the restart callback the handle is reopened on the same source to decode from the new
    // start.
    if (!ok || mpg123_open_handle(d.mh, &d.source) != MPG123_OK) {
      SetError(MPEGDLL_NONSEEKABLE);
      return;
    }
  }
  // The result is not checked here; StartWorker sets the error itself.
  StartWorker();
}

// Needs no init. The value applies at the next start.
MPEGDLL_EXPORT void SetPriority(int32_t priority) {
  SetError(MPEGDLL_OK);
  d.priority = priority;
}

MPEGDLL_EXPORT void SetOutputDevice(int32_t device, const char* fileName) {
  SetError(MPEGDLL_OK);
  // An unknown device leaves the previous device and name in place.
  if (device != MPEGDLL_DEFAULT_OUTPUT && device != MPEGDLL_PCM_FILE) {
    SetError(MPEGDLL_OUTPUT);
    return;
  }
  d.device = device;
  // The name is read up to its first '\0' or 260 characters, whichever comes first. The new output
  // applies at the next start.
  d.outName = fileName ? std::string(fileName, strnlen(fileName, 260)) : std::string();
}

MPEGDLL_EXPORT void Close(void) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  CloseStream();
}

MPEGDLL_EXPORT int32_t GetFrequency(void) {
  SetError(MPEGDLL_OK);
  mpg123_frameinfo info{};
  // Returns 0 before init or with no stream open. Taking the decoding mutex waits out any read in
  // progress, so the frame info is read between blocks.
  if (!Ready() || d.mode.load() == MPEGDLL_MODE_CLOSED) return 0;
  std::lock_guard<std::mutex> guard(d.decoding);
  return mpg123_info(d.mh, &info) == MPG123_OK ? static_cast<int32_t>(info.rate) : 0;
}

MPEGDLL_EXPORT int32_t GetBitrate(void) {
  SetError(MPEGDLL_OK);
  mpg123_frameinfo info{};
  if (!Ready() || d.mode.load() == MPEGDLL_MODE_CLOSED) return 0;
  std::lock_guard<std::mutex> guard(d.decoding);
  return mpg123_info(d.mh, &info) == MPG123_OK ? info.bitrate : 0;
}

MPEGDLL_EXPORT int32_t GetLayer(void) {
  SetError(MPEGDLL_OK);
  mpg123_frameinfo info{};
  if (!Ready() || d.mode.load() == MPEGDLL_MODE_CLOSED) return 0;
  std::lock_guard<std::mutex> guard(d.decoding);
  return mpg123_info(d.mh, &info) == MPG123_OK ? info.layer : 0;
}

// Needs no init. It answers CLOSED until a stream opens.
MPEGDLL_EXPORT int32_t GetPlayerMode(void) {
  SetError(MPEGDLL_OK);
  return d.mode.load();
}

MPEGDLL_EXPORT int32_t GetCurrentPos(void) {
  SetError(MPEGDLL_OK);
  // Clamped to INT32_MAX, which at 44100 Hz is about 13.5 hours of samples.
  return static_cast<int32_t>(std::min<int64_t>(d.position.load(), INT32_MAX));
}

MPEGDLL_EXPORT int32_t GetLength(void) {
  SetError(MPEGDLL_OK);
  return static_cast<int32_t>(std::min<int64_t>(d.length, INT32_MAX));
}

// Like Stop, but accepted in any open mode and never a mode error.
MPEGDLL_EXPORT void ResetPlayerMode(void) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  if (d.mode.load() != MPEGDLL_MODE_CLOSED) {
    JoinWorker();
    d.mode.store(MPEGDLL_MODE_OPENED);
  }
}

#ifndef MPEGDLL_OMIT_SEEK
// A nonseekable stream is refused before anything stops.
MPEGDLL_EXPORT void Seek(int32_t position) {
  SetError(MPEGDLL_OK);
  if (!Ready()) return;
  if (d.mode.load() == MPEGDLL_MODE_CLOSED) {
    SetError(MPEGDLL_MODE);
    return;
  }
  if (d.source.nonseekable) {
    SetError(MPEGDLL_NONSEEKABLE);
    return;
  }
  // Stops playback for the jump, which is then taken up from the new place.
  bool wasPlaying = d.mode.load() == MPEGDLL_MODE_PLAYING;
  // A paused stream stops too, and mode becomes OPENED. Only a stream that was playing plays on
  // after the jump.
  if (wasPlaying || d.mode.load() == MPEGDLL_MODE_PAUSED) JoinWorker();
  d.mode.store(MPEGDLL_MODE_OPENED);
  off_t at = mpg123_seek(d.mh, std::max<int32_t>(0, position), SEEK_SET);
  if (at < 0) {
    SetError(MPEGDLL_INPUT);
    return;
  }
  // position takes the sample the seek actually reached, which may differ from the one requested.
  d.position.store(at);
  if (wasPlaying) {
    // startPos is swapped only for this start and then restored, so a later Restart still begins
    // at the range Play set.
    int32_t keep = d.startPos;
    d.startPos = static_cast<int32_t>(at);
    StartWorker();
    d.startPos = keep;
  }
}
#endif

// Answers without changing the error, so it can be called repeatedly after another entry point.
MPEGDLL_EXPORT int32_t LastError(void) { return d.error.load(); }
