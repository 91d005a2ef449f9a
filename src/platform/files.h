// Small, failure-explicit file operations used across the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace websaver::platform {

bool FileExists(const std::string& path);    // a regular file (links followed)
bool FolderExists(const std::string& path);  // a directory (links followed)
std::int64_t FileSize(const std::string& path);  // -1 when it cannot be read

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes bytes to path through a temporary file in the same folder and a
// rename, so that readers see either the old or the new file, never a part.
// A symbolic link at path is replaced, not followed. On failure the old file
// is untouched and error says what went wrong.
bool WriteFileAtomic(const std::string& path, std::string_view bytes,
                     unsigned mode = 0644, std::string* error = nullptr);

// Creates the folder and every missing folder above it (mode 0700 for the
// ones it makes). True when the folder exists afterwards.
bool MakeFolders(const std::string& path);

// The folder part of a path, with trailing "/" ("" when there is none).
std::string FolderOf(const std::string& path);

// Appends "/" unless the path already ends in one.
std::string WithSlash(std::string path);

// Holds an exclusive flock on a lock file (created, links refused) for its
// lifetime, waiting for other holders; held() is false when it failed.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace websaver::platform
