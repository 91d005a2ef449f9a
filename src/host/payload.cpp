/*
 * Finds and unpacks the payload appended to the saver's executable, and copies embedded files out
 * of it. ReadPayloadFrom reads the file's tail, ParsePayloadWindow splits it into a settings name
 * and a zip archive, and the archive is written and unzipped into WorkFolder. With a payload the
 * executable stays open in ExeStream, so ExtractEmbeddedFile and ExtractDecoderLibrary can later
 * read byte ranges from it until ClosePayload. These functions read and set the shared start-up
 * globals: ReadPayload needs WorkFolder from SetUpWorkFolder, and InitPaths relies on the
 * HasPayload and SettingsFile it sets.
 */
#include "host/payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/helpers.h"
#include "host/startup.h"
#include "platform/files.h"
#include "platform/program_paths.h"

namespace websaver {

namespace {

// The executable, kept open while a payload exists.
class ExeFile {
 public:
  ~ExeFile() { Close(); }
  // Reopening closes any earlier descriptor first, so a second ReadPayloadFrom does not leave one
  // open.
  bool Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  // -1 when nothing is open or fstat fails.
  std::int64_t Size() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? st.st_size : -1;
  }
  // pread reads at an absolute offset without moving a file position. The loop repeats on short
  // reads and on EINTR, and returns false on an error or on reaching the end of the file before
  // length bytes.
  bool ReadAt(std::int64_t offset, char* buf, std::size_t length) const {
    while (length > 0) {
      ssize_t n = ::pread(fd_, buf, length, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buf += n;
      length -= static_cast<std::size_t>(n);
      offset += n;
    }
    return true;
  }

 private:
  int fd_ = -1;
};

ExeFile ExeStream;

void Warn(const std::string& text) { std::fprintf(stderr, "websaver: %s\n", text.c_str()); }

// Copies length bytes at offset of the executable into path, through a
// temporary file.
void CopyRange(std::int64_t offset, std::int64_t length, const std::string& path) {
  // The temporary file lies in the destination's own folder, so the final rename stays within one
  // file system and replaces path in one step.
  std::string temp = platform::FolderOf(path) + ".copy-XXXXXX";
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) throw EmbeddedFileError("cannot create " + temp + ": " + std::strerror(errno));
  // The buffer holds at most 1 MiB (1 << 20), so a 3 MiB range is copied in three rounds.
  std::string buf(std::min<std::int64_t>(length, 1 << 20), '\0');
  bool ok = true;
  while (ok && length > 0) {
    auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(buf.size())));
    ok = ExeStream.ReadAt(offset, buf.data(), chunk);
    const char* p = buf.data();
    std::size_t left = chunk;
    while (ok && left > 0) {
      ssize_t n = ::write(out, p, left);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) {
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    offset += static_cast<std::int64_t>(chunk);
    length -= static_cast<std::int64_t>(chunk);
  }
  // close can report a late write error, so its result counts toward success. On any failure the
  // temporary file is removed and path is left as it was.
  ok = (::close(out) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw EmbeddedFileError("cannot write " + path);
  }
}

void CopyFile(const std::string& from, const std::string& to) {
  std::string bytes;
  if (!platform::ReadWholeFile(from, bytes)) throw EmbeddedFileError("cannot read " + from);
  std::string error;
  if (!platform::WriteFileAtomic(to, bytes, 0644, &error)) throw EmbeddedFileError(error);
}

}  // namespace

std::string PayloadMarker() {
  // Built from two halves so that the text never stands whole in the binary.
  static const std::string marker = std::string("#tre") + std::string("vix#");
  return marker;
}

bool UsablePayloadName(const std::string& name) {
  // The three-character std::string keeps the NUL byte in the set; a plain literal would end
  // before it. SettingsFile is WorkFolder plus this name, so these rules keep it a single entry of
  // that folder.
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

PayloadTail ParsePayloadWindow(std::string_view window) {
  PayloadTail tail;
  const std::string marker = PayloadMarker();
  std::size_t at = window.find(marker);
  if (at == std::string_view::npos) return tail;
  tail.found = true;
  std::string_view rest = window.substr(at + marker.size());
  std::size_t sep = rest.find("**");
  if (sep == std::string_view::npos) {
    tail.problem = "the payload has no \"**\" after the settings name";
    return tail;
  }
  tail.name = std::string(rest.substr(0, sep));
  if (!UsablePayloadName(tail.name)) {
    tail.problem = "the payload's settings name \"" + tail.name + "\" is not a plain file name";
    return tail;
  }
  // Example: the marker at 100 in the window, 8 marker bytes, and the name "a.ini" give sep 5, so
  // the archive starts at 100 + 8 + 5 + 2 = 115. An offset at the window's end means nothing
  // follows "**".
  tail.archiveOffset = at + marker.size() + sep + 2;
  if (tail.archiveOffset >= window.size()) {
    tail.problem = "the payload holds no archive";
    return tail;
  }
  tail.wellFormed = true;
  return tail;
}

void ReadPayload() { ReadPayloadFrom(ExePath.empty() ? platform::ExecutablePath() : ExePath); }

void ReadPayloadFrom(const std::string& path) {
  HasPayload = false;
  RunsAsExe = false;
  if (!ExeStream.Open(path)) return;
  std::int64_t size = ExeStream.Size();
  // At most the last kPayloadWindow bytes are read, and a shorter file is read whole. A failed
  // Size gives -1, hence an empty window in which no marker is found.
  auto length = static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(size, 0), kPayloadWindow));
  std::string window(length, '\0');
  if (!ExeStream.ReadAt(size - static_cast<std::int64_t>(length), window.data(), length)) {
    ExeStream.Close();
    return;
  }
  PayloadTail tail = ParsePayloadWindow(window);
  if (!tail.found) {
    ExeStream.Close();
    return;
  }
  // From here the file counts as carrying a payload even when it is malformed, so InitPaths will
  // not fall back to the settings file beside the executable.
  HasPayload = true;
  std::string name = FileNamePart(path);
  std::size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  RunsAsExe = SameText(extension, ".EXE");

  // SettingsFile is cleared here, and InitPaths does not set it again while HasPayload is true.
  if (!tail.wellFormed) {
    Warn(tail.problem + "; starting with default settings");
    PayloadName.clear();
    SettingsFile.clear();
    return;
  }
  PayloadName = tail.name;
  SettingsFile = WorkFolder + PayloadName;
  ::unlink(SettingsFile.c_str());  // nothing stale may stand in for it
  std::string archive = WorkFolder + PayloadName + "~";
  std::string error;
  // The archive is taken from the window only, so it has to lie wholly within the last
  // kPayloadWindow bytes. It is written with mode 0600 under the settings name plus "~".
  if (!platform::WriteFileAtomic(archive, std::string_view(window).substr(tail.archiveOffset), 0600,
                                 &error)) {
    Warn("cannot unpack the payload: " + error + "; starting with default settings");
    return;
  }
  // Failures from here on only warn; the saver still starts.
  platform::UnzipResult result = UnzipArchive(archive, "");
  if (!result.opened) {
    Warn("the payload archive is damaged (" + result.error + "); starting with default settings");
  } else if (std::find(result.written.begin(), result.written.end(), PayloadName) ==
             result.written.end()) {
    Warn("the payload archive holds no settings file \"" + PayloadName +
         "\"; starting with default settings");
  }
}

void ClosePayload() { ExeStream.Close(); }

void ExtractEmbeddedFile(const std::string& key, const std::string& destination,
                         const std::string& unzipFolder) {
  // The "zippos" section holds byte offsets into the executable: key "mpegdll.so" reads
  // "mpegdll.so_1" as the start and "mpegdll.so_2" as the end. A 0 in either means nothing is
  // carried.
  std::int32_t start = SettingsIni.ReadInteger("zippos", key + "_1", 0);
  std::int32_t end = SettingsIni.ReadInteger("zippos", key + "_2", 0);
  if (start == 0 || end == 0) return;
  if (ExeStream.fd() < 0) throw EmbeddedFileError("the executable is not open");
  std::string file = FileNamePart(destination);
  if (file.empty() || file == "." || file == "..")
    throw EmbeddedFileError("no file name in " + destination);
  std::int64_t size = ExeStream.Size();
  // Example: start 1000 and end 5000 copy 4000 bytes. An end equal to the executable's size is
  // allowed; an end beyond it is not.
  if (start < 0 || end <= start || end > size)
    throw EmbeddedFileError("the range of " + key + " lies outside the executable");
  // The range goes first to destination + "~". CopyFile or the unpacking then works from that
  // file.
  std::string stored = destination + "~";
  CopyRange(start, static_cast<std::int64_t>(end) - start, stored);
  if (SettingsIni.ReadBool("notzip", key, false)) {
    CopyFile(stored, destination);
  } else {
    platform::UnzipResult result = UnzipArchive(stored, unzipFolder);
    if (!result.opened) throw EmbeddedFileError("the archive of " + key + " is damaged: " + result.error);
  }
}

std::string ExtractDecoderLibrary() {
  // Without a payload, or when the shared folder already has the library, nothing is unpacked and
  // the shared folder is returned.
  if (!HasPayload || platform::FileExists(SystemFolder + kDecoderLibraryName)) return SystemFolder;
  // The carried library goes into the private working folder, never into the
  // shared library folder, so one saver cannot replace it for all users.
  std::string target = WorkFolder + kDecoderLibraryName;
  // A library unpacked earlier into this working folder is reused.
  if (!platform::FileExists(target)) {
    try {
      ExtractEmbeddedFile(kDecoderLibraryName, target, WorkFolder);
    } catch (const std::exception& e) {
      // A failed unpack only warns. WorkFolder is still returned, so the caller meets the failure
      // only when loading from it.
      Warn(std::string("cannot unpack the decoder library: ") + e.what());
    }
  }
  return WorkFolder;
}

platform::UnzipResult UnzipArchive(const std::string& archive, const std::string& folder) {
  // An empty folder stands for WorkFolder; ReadPayloadFrom relies on this.
  return platform::UnzipFlat(archive, folder.empty() ? WorkFolder : folder);
}

}  // namespace websaver
