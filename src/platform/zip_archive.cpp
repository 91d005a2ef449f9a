/*
 * Unpacks and builds zip archives with libzip. UnzipFlat opens an archive on disk and screens each
 * member's name and the existing file at its destination. It hands each accepted member to
 * ExtractMember, which streams it into a temporary file in the same folder and renames it into
 * place. BuildZip writes members into an in-memory buffer source and reads the finished bytes
 * back. ListZip opens bytes held in memory and lists the member names. RAII holders close
 * archives, members, sources and descriptors on every early return.
 */
#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>

#include "platform/files.h"

namespace websaver::platform {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct SourceFreer {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Owns a file descriptor and closes it on destruction, unless release() has handed it off.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// True for a name that is empty, absolute, starts with a drive letter, or has a step of exactly
// "..", splitting on both slash kinds. For "a/../b" the steps are "a", "..", "b", and the second
// matches; "a..b" is a single step and passes.
bool UnsafeMemberName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;  // drive letter
  size_t start = 0;
  // The <= lets a trailing empty step be visited; after the last separator, start becomes size()+1
  // and the loop ends.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

bool StoredReadOnly(zip_t* z, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &system, &attributes) != 0) return false;
  if (system == ZIP_OPSYS_UNIX) {
    // Unix-made archives keep st_mode in the upper 16 bits. A mode of 0 means none was stored and
    // is not taken as read-only; for 0644, S_IWUSR is set, so the member is writable.
    mode_t mode = (attributes >> 16) & 0777;
    return mode != 0 && !(mode & S_IWUSR);
  }
  return (attributes & 0x01) != 0;  // the DOS read-only bit
}

// Streams one member into folder/name through a temporary file.
bool ExtractMember(zip_t* z, zip_uint64_t index, const std::string& target, bool readOnly) {
  ZipFilePtr in(zip_fopen_index(z, index, 0));
  if (!in) return false;
  // A fresh name of its own, so that unpacking never touches another file.
  std::string temp = FolderOf(target) + ".unzip-XXXXXX";
  // mkostemp fills in the X's in place and creates the file exclusively; O_CLOEXEC keeps the
  // descriptor out of spawned children.
  Fd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return false;
  ::fchmod(out.get(), 0644);
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0) {
      ::unlink(temp.c_str());
      return false;
    }
    if (n == 0) break;
    const char* p = buf;
    zip_int64_t left = n;
    // write may accept fewer bytes than asked, so the rest of the chunk is written again until
    // none is left.
    while (left > 0) {
      ssize_t w = ::write(out.get(), p, static_cast<size_t>(left));
      if (w < 0) {
        ::unlink(temp.c_str());
        return false;
      }
      p += w;
      left -= w;
    }
  }
  // Permissions are set on the descriptor before the rename, so the file appears at its target
  // already read-only.
  if (readOnly) ::fchmod(out.get(), 0444);
  // The rename replaces any existing file at target in one step; on a failed close or rename, the
  // temporary file is removed.
  if (::close(out.release()) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string MemberFileName(const std::string& name) {
  size_t p = name.find_last_of("/\\");
  return p == std::string::npos ? name : name.substr(p + 1);
}

UnzipResult UnzipFlat(const std::string& archive, const std::string& folder) {
  UnzipResult result;
  int err = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged archive fails
  // here.
  ZipPtr z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    result.error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return result;
  }
  result.opened = true;
  std::string dest = WithSlash(folder);
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string name = raw ? raw : "";
    std::string file = MemberFileName(name);
    // Folder entries end in "/", so their file part is empty and they are skipped here.
    if (UnsafeMemberName(name) || file.empty() || file == "." || file == "..") {
      result.skipped.push_back(name + ": unsafe or empty name");
      continue;
    }
    std::string target = dest + file;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        result.skipped.push_back(name + ": a folder of that name exists");
        continue;
      }
      if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        result.skipped.push_back(name + ": the existing file is read-only");
        continue;
      }
    }
    if (ExtractMember(z.get(), static_cast<zip_uint64_t>(i), target,
                      StoredReadOnly(z.get(), static_cast<zip_uint64_t>(i)))) {
      result.written.push_back(file);
    } else {
      result.skipped.push_back(name + ": cannot be unpacked");
    }
  }
  return result;
}

bool BuildZip(const std::vector<ZipMember>& members, std::string& archive, std::string* error) {
  zip_error_t ze;
  zip_error_init(&ze);
  std::unique_ptr<zip_source_t, SourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &ze));
  if (!buffer) {
    if (error) *error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  ZipPtr z(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &ze));
  if (!z) {
    if (error) *error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  // The extra reference is needed because closing the archive drops the archive's own reference;
  // without it, the buffer would be freed before it is read back.
  zip_source_keep(buffer.get());  // the archive holds a reference now too
  for (const ZipMember& m : members) {
    // With freep 0 the member bytes are referenced, not copied, so members must stay alive until
    // zip_close.
    zip_source_t* src = zip_source_buffer(z.get(), m.bytes.data(), m.bytes.size(), 0);
    if (!src || zip_file_add(z.get(), m.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      if (error) *error = zip_strerror(z.get());
      return false;
    }
  }
  if (zip_close(z.get()) != 0) {
    if (error) *error = zip_strerror(z.get());
    return false;
  }
  // zip_close has already freed the archive, so the holder gives it up instead of discarding it a
  // second time.
  z.release();  // closed
  zip_stat_t st;
  if (zip_source_stat(buffer.get(), &st) != 0 || zip_source_open(buffer.get()) != 0) {
    if (error) *error = "cannot read the archive back";
    return false;
  }
  archive.resize(st.size);
  zip_int64_t n = zip_source_read(buffer.get(), archive.data(), st.size);
  zip_source_close(buffer.get());
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
    if (error) *error = "cannot read the archive back";
    return false;
  }
  return true;
}

std::vector<std::string> ListZip(const std::string& archive, std::string* error) {
  std::vector<std::string> names;
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &ze);
  if (!src) {
    if (error) *error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return names;
  }
  ZipPtr z(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze));
  if (!z) {
    zip_source_free(src);
    if (error) *error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return names;
  }
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names.emplace_back(n ? n : "");
  }
  if (error) error->clear();
  return names;
}

}  // namespace websaver::platform
