/*
 * Keeps the cache's text index and its snapshot files in step. ReadIndex parses the index and
 * drops malformed lines, repeats of an earlier URL or file name, and entries whose file is not a
 * regular file. WriteIndex writes the index back in one atomic replace. Add and Touch each take
 * the folder lock and read the index afresh before changing it, so entries_ feeds only Entries,
 * FileFor and NewSnapshotPath. Load or a successful change refreshes entries_. Files are deleted
 * only after the new index has been written.
 */
#include "show/pagecache/page_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>

#include "platform/files.h"
#include "platform/private_folder.h"

namespace websaver {

namespace {

// Written first in every index. ReadIndex skips it as a comment.
constexpr char kIndexHeader[] = "# websaver page cache index 1\n";
constexpr std::size_t kNameDigits = 16;
constexpr char kExtension[] = ".mht";
// The file name, type, size, four times, hits and url.
constexpr std::size_t kFields = 9;
// A snapshot file that no entry names and that is older than this was left
// by a save that never became an entry.
constexpr std::int64_t kOrphanAgeSeconds = 3600;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool IsCacheFileName(std::string_view name) {
  // For example, "0123456789abcdef.mht" passes, while uppercase hex or any other length fails.
  if (name.size() != kNameDigits + 4 || name.substr(kNameDigits) != kExtension) return false;
  return std::all_of(name.begin(), name.begin() + kNameDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string RandomFileName() {
  static std::random_device device;
  // Two draws fill the upper and lower halves of the 64-bit value.
  std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  char digits[kNameDigits + 1];
  // Zero padding makes the name exactly 16 lowercase hex digits, which IsCacheFileName accepts.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return std::string(digits) + kExtension;
}

std::string EscapeUrl(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    // "%" is escaped as well, so unescaping is unambiguous. A tab becomes "%09", so it cannot
    // split fields.
    if (c < 0x20 || c == 0x7f || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool UnescapeUrl(std::string_view text, std::string& url) {
  url.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A raw control character or DEL marks the line as malformed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    if (c != '%') {
      url += c;
      continue;
    }
    unsigned value = 0;
    // Two characters must follow "%". In "a%4", i = 1 and i + 2 = 3 reaches the size, so the line
    // fails.
    if (i + 2 >= text.size()) return false;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return false;
    url += static_cast<char>(value);
    i += 2;
  }
  // An empty URL fails, so no entry without an address is loaded.
  return !url.empty();
}

template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole field must be the number. Signs, spaces and out-of-range values all fail.
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseLine(std::string_view line, CacheEntry& e) {
  std::string_view fields[kFields];
  std::size_t count = 0;
  for (;;) {
    std::size_t tab = line.find('\t');
    // This is checked before storing, so a tenth field fails the line instead of writing past the
    // array.
    if (count == kFields) return false;
    fields[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (count != kFields || !IsCacheFileName(fields[0])) return false;
  e.fileName = std::string(fields[0]);
  // The size field must parse, but ReadIndex then replaces it with the file's real size.
  return ParseNumber(fields[1], e.type, 16) && ParseNumber(fields[2], e.size) &&
         ParseNumber(fields[3], e.lastModified) && ParseNumber(fields[4], e.expires) &&
         ParseNumber(fields[5], e.lastAccess) && ParseNumber(fields[6], e.lastSync) &&
         ParseNumber(fields[7], e.hits) && UnescapeUrl(fields[8], e.url);
}

std::string FormatLine(const CacheEntry& e) {
  char numbers[160];
  // The field order matches ParseLine. Even at the largest values this stays near 126 characters,
  // well under 160.
  std::snprintf(numbers, sizeof numbers, "\t%x\t%llu\t%lld\t%lld\t%lld\t%lld\t%u\t", e.type,
                static_cast<unsigned long long>(e.size), static_cast<long long>(e.lastModified),
                static_cast<long long>(e.expires), static_cast<long long>(e.lastAccess),
                static_cast<long long>(e.lastSync), e.hits);
  return e.fileName + numbers + EscapeUrl(e.url) + "\n";
}

// The snapshot file's status: a regular file, not a link.
bool SnapshotStat(const std::string& path, struct stat& st) {
  // lstat does not follow links, so a link named like a snapshot fails and its entry is dropped.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::string PageCache::DefaultFolder() {
  std::string base;
  // XDG_CACHE_HOME is used only when it is an absolute path.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.cache";
  } else if (std::string runtime = platform::PrivateFolder(); !runtime.empty()) {
    base = runtime + "cache";
  } else {
    return {};  // no folder: a cache that keeps nothing
  }
  return platform::WithSlash(base) + "websaver/pages/";
}

PageCache::PageCache(std::string folder, std::uint64_t maxBytes)
    : folder_(folder.empty() ? std::string() : platform::WithSlash(std::move(folder))),
      maxBytes_(maxBytes) {}

bool PageCache::ReadIndex(std::vector<CacheEntry>& entries) const {
  entries.clear();
  std::string text;
  // A read that fails means an empty cache when no index exists, and false when one exists.
  if (!platform::ReadWholeFile(IndexFile(), text)) return ::access(IndexFile().c_str(), F_OK) != 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without "\n" is still read.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Lines ending in CRLF are accepted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    CacheEntry e;
    if (!ParseLine(line, e)) continue;
    // The first line wins. One file per entry means deleting an entry's file never removes
    // another's.
    bool taken = std::any_of(entries.begin(), entries.end(), [&](const CacheEntry& other) {
      return other.url == e.url || other.fileName == e.fileName;
    });
    struct stat st {};
    if (taken || !SnapshotStat(folder_ + e.fileName, st)) continue;
    e.size = static_cast<std::uint64_t>(st.st_size);
    entries.push_back(std::move(e));
  }
  return true;
}

bool PageCache::WriteIndex(const std::vector<CacheEntry>& entries) const {
  std::string text = kIndexHeader;
  for (const CacheEntry& e : entries) text += FormatLine(e);
  return platform::WriteFileAtomic(IndexFile(), text, 0600);
}

void PageCache::DeleteFile(const CacheEntry& entry) const {
  // Only names the cache makes reach this point, so the file lies in the folder.
  if (IsCacheFileName(entry.fileName)) ::unlink((folder_ + entry.fileName).c_str());
}

bool PageCache::Load() { return ReadIndex(entries_); }

std::string PageCache::NewSnapshotPath() {
  if (!platform::MakeFolders(folder_)) return {};
  for (;;) {
    std::string name = RandomFileName();
    struct stat st {};
    // A name is taken if anything exists at its path, even a dangling link, or if an entry in
    // entries_ names it.
    bool used = ::lstat((folder_ + name).c_str(), &st) == 0 ||
                std::any_of(entries_.begin(), entries_.end(),
                            [&](const CacheEntry& e) { return e.fileName == name; });
    if (!used) return folder_ + name;
  }
}

bool PageCache::Add(const std::string& url, const std::string& snapshotPath) {
  if (url.empty() || !platform::MakeFolders(folder_)) return false;
  platform::FileLock lock(folder_ + "index.lock");
  // Without the lock nothing is read or changed.
  if (!lock.held()) return false;
  std::vector<CacheEntry> entries;
  // The index is read afresh here rather than taken from entries_, so changes by other processes
  // are kept.
  if (!ReadIndex(entries)) return false;

  std::string given = snapshotPath.substr(platform::FolderOf(snapshotPath).size());
  bool inFolder = platform::FolderOf(snapshotPath) == folder_;
  if (inFolder && !IsCacheFileName(given)) return false;  // the index, its lock, a stray file
  // A file that belongs to another URL is refused. Re-adding a URL with its own file is allowed.
  if (inFolder && std::any_of(entries.begin(), entries.end(), [&](const CacheEntry& e) {
        return e.fileName == given && e.url != url;
      }))
    return false;
  struct stat st {};
  if (!SnapshotStat(snapshotPath, st)) return false;

  std::string name = given;
  if (!inFolder) {
    do {
      name = RandomFileName();
    } while (::access((folder_ + name).c_str(), F_OK) == 0);
    // rename fails across file systems, and Add then answers false.
    if (::rename(snapshotPath.c_str(), (folder_ + name).c_str()) != 0) return false;
  }

  std::int64_t now = Now();
  CacheEntry added;
  added.url = url;
  added.fileName = name;
  added.size = static_cast<std::uint64_t>(st.st_size);
  added.lastModified = static_cast<std::int64_t>(st.st_mtime);
  added.lastAccess = now;
  added.lastSync = now;

  std::vector<CacheEntry> dropped;
  // Any old entry of the same URL is replaced. Its file is deleted, unless it is the file being
  // added.
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->url == url) {
      if (it->fileName != name) dropped.push_back(*it);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  entries.push_back(added);

  std::uint64_t total = 0;
  for (const CacheEntry& e : entries) total += e.size;
  // The new entry always stays. With a 256 MiB limit, 200 MiB held and 100 MiB added, the 200 MiB
  // entry goes. A single snapshot over the limit is kept alone.
  while (total > maxBytes_ && entries.size() > 1) {
    // The least recently accessed, the earliest in the index on a tie; the
    // new entry, last, is never a candidate.
    auto oldest = std::min_element(entries.begin(), entries.end() - 1,
                                   [](const CacheEntry& a, const CacheEntry& b) {
                                     return a.lastAccess < b.lastAccess;
                                   });
    total -= oldest->size;
    dropped.push_back(*oldest);
    entries.erase(oldest);
  }

  if (!WriteIndex(entries)) {
    // A moved snapshot goes back to where it was, and no dropped file has been deleted yet.
    if (!inFolder) ::rename((folder_ + name).c_str(), snapshotPath.c_str());
    return false;
  }
  // Deleting only after the index is written means a failed write loses no snapshot.
  for (const CacheEntry& e : dropped) DeleteFile(e);

  // Snapshots that never became entries.
  if (std::unique_ptr<DIR, DirClose> dir(::opendir(folder_.c_str())); dir) {
    while (const dirent* d = ::readdir(dir.get())) {
      std::string file = d->d_name;
      if (!IsCacheFileName(file) ||
          std::any_of(entries.begin(), entries.end(),
                      [&](const CacheEntry& e) { return e.fileName == file; }))
        continue;
      struct stat orphan {};
      // Younger unnamed files are left alone, as they may be saves whose Add has not yet run.
      if (SnapshotStat(folder_ + file, orphan) && orphan.st_mtime < now - kOrphanAgeSeconds)
        ::unlink((folder_ + file).c_str());
    }
  }
  // entries_ changes only on success.
  entries_ = std::move(entries);
  return true;
}

void PageCache::Touch(const std::string& url) {
  // With no folder there is nothing to count, and the folder is not created.
  if (!platform::FolderExists(folder_)) return;
  platform::FileLock lock(folder_ + "index.lock");
  std::vector<CacheEntry> entries;
  if (!lock.held() || !ReadIndex(entries)) return;
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const CacheEntry& e) { return e.url == url; });
  if (it == entries.end()) return;
  CacheEntry touched = *it;
  ++touched.hits;
  touched.lastAccess = Now();
  entries.erase(it);
  // Moving the entry to the end keeps the index least recently accessed first.
  entries.push_back(touched);
  // If the write fails, the hit is lost and entries_ is unchanged.
  if (WriteIndex(entries)) entries_ = std::move(entries);
}

std::string PageCache::FileFor(const std::string& url) const {
  // This is an exact, case-sensitive match against the entries of the last Load, Add or Touch,
  // with no read from disk.
  for (const CacheEntry& e : entries_)
    if (e.url == url) return folder_ + e.fileName;
  return {};
}

}  // namespace websaver
