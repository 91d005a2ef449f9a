// The single-instance guard shared by every web saver of the user.
#pragma once

#include <string>

namespace websaver::platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  enum class Result { Acquired, HeldElsewhere, Failed };
  // Takes an exclusive, non-blocking flock on folder + name. The kernel drops
  // it when the process ends, however it ends.
  Result Acquire(const std::string& folder, const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace websaver::platform
