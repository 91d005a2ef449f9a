/*
 * Presents the page cache as a URL cache listing. EnumerateEntries reloads the index and keeps
 * entries whose type has a filter bit. For each one it refills a single TEntryInfo and hands it to
 * OnEntry, which may cancel the listing. FindCachedUrl collects every listed source URL into a
 * process-wide list and answers the first one that equals an address without regard to ASCII case.
 */
#include "show/pagecache/ie_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace websaver {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  // Only ASCII A to Z are lowered, and all other bytes must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

TIECache::TIECache(std::string folder) : folder_(std::move(folder)) {
  // STABLE, SPARSE and OCX entries are left out. The sum is 0x300035, which includes
  // kNormalCacheEntry's 0x1.
  SetFilterOptions({NORMAL_ENTRY, STICKY_ENTRY, COOKIE_ENTRY, URLHISTORY_ENTRY, TRACK_OFFLINE_ENTRY,
                    TRACK_ONLINE_ENTRY});
}

void TIECache::SetFilterOptions(const TFilterOptions& options) {
  filterOptions_ = options;
  filter_ = 0;
  // Each bit is distinct and a set holds each option once, so the sum equals a bitwise OR.
  for (TFilterOption option : filterOptions_) filter_ += option;
}

bool TIECache::LibraryFound() {
  if (!found_) {
    // An empty folder gives an empty index path, the open fails, and the answer is false.
    int fd = ::open(PageCache(folder_).IndexFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      found_ = true;
    }
  }
  return found_;
}

int TIECache::EnumerateEntries(std::uint64_t group) {
  if (!LibraryFound()) return kNoCache;
  cancel_ = false;
  // Group 0 means all entries. Any other group answers kNoGroup before the index is read.
  if (group != 0) return kNoGroup;
  PageCache cache(folder_);
  if (!cache.Load()) return kUnreadable;
  // Cookie and history listings read the index but fire nothing.
  if (SearchPattern == spCookies || SearchPattern == spHistory) return kListed;
  for (const CacheEntry& e : cache.Entries()) {
    // Under the default filter, type 0x1 is listed and type 0x2 is skipped.
    if ((e.type & filter_) == 0) continue;
    // The reset keeps UseCount, HeaderInfo and ExemptDelta at their defaults.
    entry_ = TEntryInfo();
    entry_.SourceUrlName = e.url;
    entry_.LocalFileName = cache.folder() + e.fileName;
    entry_.EntryType = e.type;
    entry_.HitRate = e.hits;
    entry_.LastModifiedTime = static_cast<std::time_t>(e.lastModified);
    entry_.ExpireTime = static_cast<std::time_t>(e.expires);
    entry_.LastAccessTime = static_cast<std::time_t>(e.lastAccess);
    entry_.LastSyncTime = static_cast<std::time_t>(e.lastSync);
    entry_.FileExtension = "mht";
    if (OnEntry) OnEntry(*this, cancel_);
    if (cancel_) break;
  }
  return kListed;
}

std::vector<std::string>& CachedUrlList() {
  // Made on the first call and shared by every lookup.
  static std::vector<std::string> list;
  return list;
}

void AppendEntryToCachedUrlList(TIECache& sender, bool&) {
  CachedUrlList().push_back(sender.EntryInfo().SourceUrlName);
}

std::string FindCachedUrl(TIECache& cache, const std::string& address) {
  std::vector<std::string>& list = CachedUrlList();
  list.clear();
  // This replaces any handler the caller had set.
  cache.OnEntry = AppendEntryToCachedUrlList;
  cache.SearchPattern = spUrl;
  // The result code is not used. A missing or unreadable cache leaves the list empty, so the
  // answer is "".
  cache.EnumerateEntries(0);
  for (const std::string& url : list)
    if (SameTextIgnoringCase(url, address)) return url;
  return {};
}

}  // namespace websaver
