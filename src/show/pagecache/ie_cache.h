// TIECache: lists the entries of the page cache (page_cache.h) one by one,
// as the show looks for a page's offline copy, with the entry filter and
// search pattern of a URL cache listing. And FindCachedUrl, the show's
// lookup of a page address among the cached ones.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "show/pagecache/page_cache.h"

namespace websaver {

// The cache entry types, each with its type bit.
enum TFilterOption : std::uint32_t {
  NORMAL_ENTRY = 0x1,
  STABLE_ENTRY = 0x2,
  STICKY_ENTRY = 0x4,
  COOKIE_ENTRY = 0x100000,
  URLHISTORY_ENTRY = 0x200000,
  TRACK_OFFLINE_ENTRY = 0x10,
  TRACK_ONLINE_ENTRY = 0x20,
  SPARSE_ENTRY = 0x10000,
  OCX_ENTRY = 0x20000,
};
using TFilterOptions = std::set<TFilterOption>;

// Which part of the cache a listing covers: every entry, cookies
// ("Cookie:"), history ("Visited:") or plain URL entries. The page cache
// holds plain URL entries only, so spAll and spUrl list them all and
// spCookies and spHistory list none.
enum TSearchPattern { spAll, spCookies, spHistory, spUrl };

// The entry just found.
struct TEntryInfo {
  std::string SourceUrlName;
  std::string LocalFileName;  // full path of the snapshot file
  std::uint32_t EntryType = 0;
  std::uint32_t UseCount = 0;  // current users of the entry: always 0 here
  std::uint32_t HitRate = 0;   // times the snapshot was shown
  // Seconds since the epoch, 0 for none.
  std::time_t LastModifiedTime = 0;
  std::time_t ExpireTime = 0;
  std::time_t LastAccessTime = 0;
  std::time_t LastSyncTime = 0;
  std::string HeaderInfo;     // the page cache keeps no response headers: ""
  std::string FileExtension;  // "mht"
  std::uint32_t ExemptDelta = 0;
};

class TIECache {
 public:
  // What EnumerateEntries answers.
  static constexpr int kListed = 0;      // listed to the end, or until cancelled
  static constexpr int kNoCache = 1;     // LibraryFound is false: nothing listed
  static constexpr int kUnreadable = 2;  // the index exists but cannot be read
  static constexpr int kNoGroup = 3;     // a group other than 0: the cache has none

  explicit TIECache(std::string folder = PageCache::DefaultFolder());

  const TFilterOptions& FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(const TFilterOptions& options);
  // The sum of the type bits of FilterOptions: an entry is listed when its
  // type has one of them.
  std::uint32_t Filter() const { return filter_; }

  TSearchPattern SearchPattern = spAll;

  // True when the cache index can be read. A true answer stays for the life
  // of the object; a false one is worked out again at each call.
  bool LibraryFound();

  // Fired once per entry listed; setting cancel stops the listing.
  std::function<void(TIECache& sender, bool& cancel)> OnEntry;
  // Cache group listing: the page cache has no groups, nothing fires it.
  std::function<void(TIECache& sender, std::uint64_t groupId, bool& cancel)> OnGroup;

  const TEntryInfo& EntryInfo() const { return entry_; }

  // Lists the entries of the group (0: all) that match the filter and the
  // search pattern, in the index's order (least recently accessed first),
  // reading the index afresh. Answers one of the k... values above.
  int EnumerateEntries(std::uint64_t group);

 private:
  std::string folder_;
  TFilterOptions filterOptions_;
  std::uint32_t filter_ = 0;
  bool found_ = false;
  bool cancel_ = false;
  TEntryInfo entry_;
};

// The source URLs of the last lookup; made by the first FindCachedUrl and
// filled afresh by each one. Lives until the process ends.
std::vector<std::string>& CachedUrlList();

// The show's OnEntry handler: appends the entry's source URL to
// CachedUrlList.
void AppendEntryToCachedUrlList(TIECache& sender, bool& cancel);

// The cached page of address: binds cache's OnEntry to
// AppendEntryToCachedUrlList, fills CachedUrlList from a listing of plain URL
// entries (spUrl, group 0), and answers the first source URL equal to address
// without regard to case, or "".
std::string FindCachedUrl(TIECache& cache, const std::string& address);

}  // namespace websaver
