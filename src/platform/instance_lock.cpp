/*
 * Keeps one exclusive flock for the object's lifetime, so that a second process learns another
 * instance already runs; once acquired, later Acquire calls return Acquired without opening the
 * file again.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace websaver::platform {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::Result InstanceLock::Acquire(const std::string& folder, const std::string& name) {
  if (fd_ >= 0) return Result::Acquired;
  std::string path = folder + name;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    ::close(fd);
    // EWOULDBLOCK means another open file holds the lock; any other error reports Failed.
    return saved == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

}  // namespace websaver::platform
