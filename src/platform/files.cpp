/*
 * Thin POSIX file helpers that report failure through return values or an error string instead of
 * throwing. They cover existence and size checks, reading a whole file, writing a file atomically,
 * creating nested folders, two path helpers and a blocking lock holder. WriteFileAtomic relies on
 * the private WriteAll and RandomSuffix helpers and on FolderOf. The key store uses MakeFolders,
 * FileLock, ReadWholeFile and WriteFileAtomic together in that order.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace websaver::platform {

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  // Unlike FileExists there is no empty-path check first; stat fails on an empty path, so the
  // result is still -1, and a directory also gives -1.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // bytes is cleared up front, so after a read error it holds only what was read before the error,
  // possibly nothing.
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked; the written prefix is dropped and the rest retried
    // until the view is empty.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string RandomSuffix() {
  static std::random_device device;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  // Eight draws from the 36-character alphabet of digits and lower-case letters.
  for (int i = 0; i < 8; ++i) s += digits[device() % 36];
  return s;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                     std::string* error) {
  // fail appends the text for the current errno, which is why the cleanup paths below save errno
  // and restore it before calling fail.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  std::string folder = FolderOf(path);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    // For path "/d/keys.reg", folder is "/d/" and temp is "/d/.keys.reg.<8 chars>.tmp", a hidden
    // file in the same folder so that the rename stays on one filesystem; with no slash in path,
    // the temporary file lands in the working folder.
    temp = folder + "." + path.substr(folder.size()) + "." + RandomSuffix() + ".tmp";
    // O_EXCL turns a name clash into EEXIST, which is retried with a new suffix up to 20 times;
    // O_NOFOLLOW refuses a link found at the temporary name.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return fail("cannot create " + temp);
  }
  if (fd < 0) return fail("cannot create a temporary file beside " + path);
  // The umask may have narrowed the mode; the caller asked for this one.
  ::fchmod(fd, mode);
  // fsync runs before the rename, so the new contents are on disk before the name points at them;
  // on failure the temporary file is removed.
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write " + temp);
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write " + temp);
  }
  // rename swaps the name in one step, so a link at path is replaced rather than followed.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot replace " + path);
  }
  return true;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  std::string partial;
  size_t pos = 0;
  // For "a/b/c" this checks "a", then "a/b", then "a/b/c"; a leading "/" gives an empty first
  // part, which is skipped.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && !FolderExists(partial)) {
      // EEXIST is accepted for a folder created by someone else in between; the final FolderExists
      // still fails when a part turns out to be a file.
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  return FolderExists(path);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "/x/y.txt" gives "/x/", and "y.txt" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

FileLock::FileLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Waits until the exclusive lock is granted and retries when a signal interrupts the wait; any
  // other error closes the file and leaves fd_ at -1, as a failed open does, so held() is false.
  while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  // Closing the descriptor also releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace websaver::platform
