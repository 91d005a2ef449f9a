// The saver's offline page cache: a snapshot of each web page that finished
// loading live, kept so that the page can be shown when its server cannot be
// reached.
//
// The cache is one private folder, $XDG_CACHE_HOME/websaver/pages/ by
// default, holding the snapshot files and a text index, "index", one entry a
// line:
//
//   <file> TAB <type, hex> TAB <size> TAB <modified> TAB <expires> TAB
//   <accessed> TAB <synced> TAB <hits> TAB <url>
//
// Times are seconds since the epoch (0: none). In the URL, "%", control
// characters and DEL are written as %XX. Lines starting with "#" are comments.
// A line that does not read as an entry is skipped, and so is one whose file
// name is not one the cache makes (16 hex digits and ".mht"): the cache only
// ever opens or deletes files it named itself, inside its folder.
//
// Every change takes the folder's lock, reads the index afresh, changes it
// and replaces it atomically, so processes sharing the cache lose nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace websaver {

// The cache entry type of a plain page snapshot.
inline constexpr std::uint32_t kNormalCacheEntry = 0x1;

struct CacheEntry {
  std::string url;       // the page's address, as given to Add
  std::string fileName;  // the snapshot's name inside the cache folder
  std::int64_t lastModified = 0;  // when the snapshot was saved
  std::int64_t expires = 0;       // 0: never
  std::int64_t lastAccess = 0;    // when it was added or last shown
  std::int64_t lastSync = 0;      // when it was last saved from the live page
  std::uint32_t hits = 0;         // times shown
  std::uint32_t type = kNormalCacheEntry;
  std::uint64_t size = 0;         // bytes of the snapshot file
};

class PageCache {
 public:
  static constexpr std::uint64_t kDefaultMaxBytes = 256ull << 20;

  // $XDG_CACHE_HOME/websaver/pages/ (or ~/.cache/websaver/pages/); "" when
  // the user has no folder for it.
  static std::string DefaultFolder();

  // An empty folder makes a cache that is always empty and keeps nothing.
  explicit PageCache(std::string folder = DefaultFolder(),
                     std::uint64_t maxBytes = kDefaultMaxBytes);

  // Reads the index. A missing index is an empty cache; entries whose file
  // is gone are dropped. False when the index exists but cannot be read.
  bool Load();

  // A path inside the folder, not used by any entry, to save a new snapshot
  // to. Creates the folder (mode 0700) when missing; "" when it cannot.
  std::string NewSnapshotPath();

  // Makes the snapshot the entry of url, replacing (and deleting the file of)
  // an entry of the same URL. A snapshot elsewhere than NewSnapshotPath()
  // is moved into the folder under a name of the cache's own (a file in the
  // folder that is not a snapshot is refused). Then evicts the least
  // recently accessed entries, files included, while the total size exceeds
  // the limit, never the one just added. False (and nothing changed) when the snapshot is not
  // a readable file, is another entry's file, or the index cannot be
  // written.
  bool Add(const std::string& url, const std::string& snapshotPath);

  // Counts a showing of url's snapshot: one hit more, accessed now.
  void Touch(const std::string& url);

  std::vector<CacheEntry> Entries() const { return entries_; }

  // The snapshot file of url (exact address), or "".
  std::string FileFor(const std::string& url) const;

  const std::string& folder() const { return folder_; }
  std::string IndexFile() const { return folder_.empty() ? std::string() : folder_ + "index"; }

 private:
  // Reads the index into entries (empty when it is missing); false when it
  // exists but cannot be read.
  bool ReadIndex(std::vector<CacheEntry>& entries) const;
  bool WriteIndex(const std::vector<CacheEntry>& entries) const;
  void DeleteFile(const CacheEntry& entry) const;

  std::string folder_;
  std::uint64_t maxBytes_;
  std::vector<CacheEntry> entries_;  // least recently accessed first
};

}  // namespace websaver
