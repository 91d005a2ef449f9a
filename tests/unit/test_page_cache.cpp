/*
 * Tests the on-disk page cache and the TIECache view that lists it. A test writes each snapshot to
 * the path PageCache::NewSnapshotPath returns and then hands it to Add. The cache keeps its
 * entries in least-recently-used order, evicts them by total size and saves them to an index file.
 * Other PageCache objects and TIECache read that index back from the same folder. TIECache reports
 * entries through its OnEntry callback, filtered by search pattern and type bits, and
 * FindCachedUrl looks URLs up through it. Each test works in its own TempDir, so tests share only
 * the environment variables that ScopedEnv changes.
 */
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "show/pagecache/ie_cache.h"
#include "show/pagecache/page_cache.h"
#include "test_support.h"

namespace websaver {
namespace {

using platform::FileExists;
using platform::FolderOf;
using websaver::testing::TempDir;

// Saves a snapshot of the given size where the cache says.
std::string Snapshot(PageCache& cache, std::size_t bytes) {
  // An empty path means the cache has no folder. A failed write throws, so the test stops rather
  // than adding a missing file.
  std::string path = cache.NewSnapshotPath();
  if (path.empty() || !platform::WriteFileAtomic(path, std::string(bytes, 'x')))
    throw std::runtime_error("cannot save a snapshot");
  return path;
}

// Entries come in least to most recently used order, as the eviction tests rely on.
std::vector<std::string> Urls(const PageCache& cache) {
  std::vector<std::string> urls;
  for (const CacheEntry& e : cache.Entries()) urls.push_back(e.url);
  return urls;
}

// A cache file lies directly in the cache folder, named by 16 lowercase hex digits plus .mht.
// folder() ends with a slash, so the name is what follows it.
bool IsCacheFile(const PageCache& cache, const std::string& path) {
  return FolderOf(path) == cache.folder() &&
         std::regex_match(path.substr(cache.folder().size()), std::regex("[0-9a-f]{16}\\.mht"));
}

// Points an environment variable elsewhere for the life of the object.
class ScopedEnv {
 public:
  // Saves the old value if one is set, then sets the new value, or unsets the variable when value
  // is null. The destructor puts back the old value or unsets it again. name_ is a raw pointer, so
  // the name must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PageCache, DefaultFolderIsBelowTheUsersCacheFolder) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CACHE_HOME", "/var/cache-of-someone");
    EXPECT_EQ(PageCache::DefaultFolder(), "/var/cache-of-someone/websaver/pages/");
  }
  // An unset, empty or relative XDG_CACHE_HOME is ignored in favour of $HOME/.cache.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cache"}) {
    ScopedEnv xdg("XDG_CACHE_HOME", ignored);
    EXPECT_EQ(PageCache::DefaultFolder(), "/home/someone/.cache/websaver/pages/");
  }
}

TEST(PageCache, AddReplacesAndEvictsTheLeastRecentlyUsed) {
  TempDir dir;
  PageCache cache(dir / "pages", 250);
  ASSERT_TRUE(cache.Load());
  std::string a = Snapshot(cache, 100), b = Snapshot(cache, 100), c = Snapshot(cache, 100);
  ASSERT_TRUE(cache.Add("http://a/", a));
  ASSERT_TRUE(cache.Add("http://b/", b));
  EXPECT_EQ(cache.FileFor("http://a/"), a);
  // Three 100-byte snapshots total 300 bytes, over the 250 limit. The least recently used entry,
  // a, is evicted and its file deleted, so FileFor returns "".
  ASSERT_TRUE(cache.Add("http://c/", c));  // 300 bytes: a goes
  EXPECT_EQ(Urls(cache), (std::vector<std::string>{"http://b/", "http://c/"}));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(cache.FileFor("http://a/"), "");

  // Touch moves b to the most recent end, leaving c first in line for eviction.
  cache.Touch("http://b/");  // now c is the least recently used
  std::string d = Snapshot(cache, 100);
  ASSERT_TRUE(cache.Add("http://d/", d));
  EXPECT_EQ(Urls(cache), (std::vector<std::string>{"http://b/", "http://d/"}));
  EXPECT_FALSE(FileExists(c));
  EXPECT_TRUE(FileExists(b));

  std::string b2 = Snapshot(cache, 120);
  // Re-adding a URL deletes its old file and moves the entry to the most recent end with the new
  // size.
  ASSERT_TRUE(cache.Add("http://b/", b2));  // a new snapshot of b
  EXPECT_EQ(Urls(cache), (std::vector<std::string>{"http://d/", "http://b/"}));
  EXPECT_FALSE(FileExists(b));
  EXPECT_EQ(cache.FileFor("http://b/"), b2);
  EXPECT_EQ(cache.Entries().back().size, 120u);

  // Eviction stops when the total fits or only the new entry is left, so a 400-byte snapshot alone
  // above 250 stays.
  std::string big = Snapshot(cache, 400);  // alone above the limit: kept, all else goes
  ASSERT_TRUE(cache.Add("http://big/", big));
  EXPECT_EQ(Urls(cache), std::vector<std::string>{"http://big/"});
  EXPECT_TRUE(FileExists(big));
  EXPECT_FALSE(FileExists(d));
  EXPECT_FALSE(FileExists(b2));

  std::error_code ec;
  // The cache creates its folder readable, writable and searchable by the owner only.
  EXPECT_EQ(std::filesystem::status(cache.folder(), ec).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(PageCache, RefusesWhatCannotBeAnEntry) {
  TempDir dir;
  PageCache cache(dir / "pages");
  std::string a = Snapshot(cache, 10);
  ASSERT_TRUE(cache.Add("http://a/", a));
  // Add refuses the file of another entry, a path never written, a folder, an empty URL and the
  // index file itself. None of the refusals touch the existing entry, its file or the saved index.
  EXPECT_FALSE(cache.Add("http://b/", a));  // a's file
  EXPECT_FALSE(cache.Add("http://c/", cache.NewSnapshotPath()));  // never saved
  EXPECT_FALSE(cache.Add("http://d/", dir.path()));                // a folder
  EXPECT_FALSE(cache.Add("", Snapshot(cache, 10)));
  EXPECT_FALSE(cache.Add("http://e/", cache.IndexFile()));
  EXPECT_EQ(Urls(cache), std::vector<std::string>{"http://a/"});
  EXPECT_TRUE(FileExists(a));
  PageCache reloaded(dir / "pages");
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(Urls(reloaded), std::vector<std::string>{"http://a/"});

  // Without a folder nothing is kept anywhere.
  PageCache none("");
  std::string saved = dir.Write("saved.mht", "page");
  EXPECT_TRUE(none.Load());
  EXPECT_EQ(none.NewSnapshotPath(), "");
  EXPECT_FALSE(none.Add("http://a/", saved));
  EXPECT_TRUE(FileExists(saved));
  EXPECT_FALSE(TIECache("").LibraryFound());
}

void ExpectSameEntries(const std::vector<CacheEntry>& got, const std::vector<CacheEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].url, want[i].url);
    EXPECT_EQ(got[i].fileName, want[i].fileName);
    EXPECT_EQ(got[i].lastModified, want[i].lastModified);
    EXPECT_EQ(got[i].expires, want[i].expires);
    EXPECT_EQ(got[i].lastAccess, want[i].lastAccess);
    EXPECT_EQ(got[i].lastSync, want[i].lastSync);
    EXPECT_EQ(got[i].hits, want[i].hits);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].size, want[i].size);
  }
}

TEST(PageCache, IndexSurvivesReloadAndSkipsDamagedLines) {
  TempDir dir;
  PageCache cache(dir / "pages");
  // A URL with a space, a tab, CR LF, '%' and '#' must survive the tab- and newline-separated
  // index unchanged after reloading.
  const std::string odd = "http://example.com/a b?c=%41\td\r\ne#f";
  ASSERT_TRUE(cache.Add(odd, Snapshot(cache, 30)));
  ASSERT_TRUE(cache.Add("http://plain.example/", Snapshot(cache, 40)));
  std::string gone = Snapshot(cache, 50);
  ASSERT_TRUE(cache.Add("http://gone.example/", gone));
  cache.Touch(odd);
  cache.Touch(odd);
  // The file is deleted behind the cache's back, so reloading drops that entry.
  ASSERT_TRUE(std::filesystem::remove(gone));
  std::vector<CacheEntry> before = cache.Entries();
  std::erase_if(before, [](const CacheEntry& e) { return e.url == "http://gone.example/"; });
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before.back().url, odd);
  // Two Touch calls after Add give 2 hits.
  EXPECT_EQ(before.back().hits, 2u);
  EXPECT_EQ(before.back().type, kNormalCacheEntry);

  dir.Write("outside.mht", "not the cache's");
  std::string spare = Snapshot(cache, 5);
  std::string spareName = spare.substr(cache.folder().size());
  std::string index = dir.Read("pages/index");
  index += "garbage\n";
  index += "\n";
  // Each appended line is malformed in one way: a missing URL, a non-number, an extra field, a bad
  // escape, a name outside the cache folder, a URL already taken, or raw bytes. Reload must skip
  // them all and give exactly the earlier entries.
  index += spareName + "\t1\t5\t1\t0\t1\t1\t0\n";                            // no URL
  index += spareName + "\t1\t5\t1\t0\t1\tone\t0\thttp://x/\n";               // not a number
  index += spareName + "\t1\t5\t1\t0\t1\t1\t0\thttp://x/\textra\n";          // a field too many
  index += spareName + "\t1\t5\t1\t0\t1\t1\t0\thttp://x/%4\n";               // bad escape
  index += "../outside.mht\t1\t5\t1\t0\t1\t1\t0\thttp://outside/\n";         // not a cache name
  index += spareName + "\t1\t5\t1\t0\t1\t1\t0\thttp://plain.example/\n";     // URL taken
  index += std::string("\0\xff\t\t", 4) + "\n";
  dir.Write("pages/index", index);

  PageCache reloaded(dir / "pages");
  ASSERT_TRUE(reloaded.Load());
  ExpectSameEntries(reloaded.Entries(), before);

  // The skipped line named a file outside the folder: replacing its URL
  // does not touch that file.
  ASSERT_TRUE(reloaded.Add("http://outside/", spare));
  EXPECT_EQ(dir.Read("outside.mht"), "not the cache's");
}

TEST(PageCache, FileNamesNeverComeFromTheUrl) {
  TempDir dir;
  PageCache cache(dir / "cache/pages");
  const std::string urls[] = {
      "http://example.com/../../../outside.mht",
      "../../victim",
      "/etc/passwd",
      "0123456789abcdef.mht",
      "http://example.com/a/b/c/",
  };
  for (const std::string& url : urls) {
    // Saved elsewhere: the cache moves it in under a name of its own.
    std::string saved = dir.Write("elsewhere/" + std::to_string(&url - urls), "page");
    ASSERT_TRUE(cache.Add(url, saved)) << url;
    // Add moves the file from elsewhere into the cache folder under a generated name.
    EXPECT_FALSE(FileExists(saved)) << url;
    EXPECT_TRUE(IsCacheFile(cache, cache.FileFor(url))) << url;
    EXPECT_TRUE(FileExists(cache.FileFor(url))) << url;
  }
  EXPECT_TRUE(IsCacheFile(cache, cache.NewSnapshotPath()));
  // Afterwards every regular file under the temp folder must lie directly in the cache folder.
  std::vector<std::string> outside;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path()))
    if (item.is_regular_file() && FolderOf(item.path().string()) != cache.folder())
      outside.push_back(item.path().string());
  EXPECT_EQ(outside, std::vector<std::string>{});
}

TEST(PageCache, WritersSharingTheFolderLoseNoEntries) {
  TempDir dir;
  PageCache first(dir / "pages"), second(dir / "pages");
  ASSERT_TRUE(first.Load());
  ASSERT_TRUE(second.Load());
  ASSERT_TRUE(first.Add("http://first/", Snapshot(first, 10)));
  // Add rereads the shared index, so second's add keeps first's entry, although second loaded
  // before that entry existed.
  ASSERT_TRUE(second.Add("http://second/", Snapshot(second, 10)));  // loaded before first's add
  EXPECT_EQ(Urls(second), (std::vector<std::string>{"http://first/", "http://second/"}));

  auto addMany = [&](const std::string& who) {
    PageCache cache(dir / "pages");
    for (int i = 0; i < 25; ++i)
      EXPECT_TRUE(cache.Add("http://" + who + "/" + std::to_string(i), Snapshot(cache, 10)));
  };
  // Two threads, each with its own PageCache, add 25 entries at once. With the 2 earlier entries
  // the reloaded index must hold 52, so no add may overwrite another's.
  std::thread one(addMany, "one"), two(addMany, "two");
  one.join();
  two.join();
  PageCache reloaded(dir / "pages");
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.Entries().size(), 52u);
}

TEST(PageCache, AddRemovesOldSnapshotsThatNeverBecameEntries) {
  TempDir dir;
  PageCache cache(dir / "pages");
  std::string old = Snapshot(cache, 10), fresh = Snapshot(cache, 10);
  std::string other = dir.Write("pages/notes.txt", "mine");
  // Both the access and modification times are set two hours back.
  const timeval twoHoursAgo[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimes(old.c_str(), twoHoursAgo), 0);
  ASSERT_EQ(::utimes(other.c_str(), twoHoursAgo), 0);
  // Add removes cache-named snapshots that are old and belong to no entry. The fresh snapshot and
  // the non-snapshot file stay.
  ASSERT_TRUE(cache.Add("http://a/", Snapshot(cache, 10)));
  EXPECT_FALSE(FileExists(old));
  EXPECT_TRUE(FileExists(fresh));  // may be a save under way
  EXPECT_TRUE(FileExists(other));
}

TEST(TIECache, FilterIsTheSumOfTheChosenTypeBits) {
  TempDir dir;
  TIECache cache(dir / "pages");
  EXPECT_EQ(cache.Filter(), 0x300035u);
  cache.SetFilterOptions({STABLE_ENTRY, SPARSE_ENTRY, OCX_ENTRY});
  EXPECT_EQ(cache.Filter(), 0x30002u);
  cache.SetFilterOptions({});
  EXPECT_EQ(cache.Filter(), 0u);
}

// A cache with three pages, listed through a TIECache.
class TIECacheListing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* url : {"http://one/", "http://two/", "http://three/"})
      ASSERT_TRUE(pages.Add(url, Snapshot(pages, 10)));
    pages.Touch("http://one/");  // listed last now
    // Records every listed entry and asks to cancel once cancelAfter entries have been seen; 0
    // never cancels.
    ies.OnEntry = [this](TIECache& sender, bool& cancel) {
      listed.push_back(sender.EntryInfo());
      cancel = cancelAfter > 0 && listed.size() >= cancelAfter;
    };
  }
  std::vector<std::string> ListedUrls() const {
    std::vector<std::string> urls;
    for (const TEntryInfo& e : listed) urls.push_back(e.SourceUrlName);
    return urls;
  }

  TempDir dir;
  PageCache pages{dir / "pages"};
  TIECache ies{dir / "pages"};
  std::vector<TEntryInfo> listed;
  std::size_t cancelAfter = 0;
};

TEST_F(TIECacheListing, ListsPlainUrlEntriesThatPassTheFilter) {
  const std::vector<std::string> all = {"http://two/", "http://three/", "http://one/"};
  const struct {
    TSearchPattern pattern;
    TFilterOptions filter;
    std::vector<std::string> urls;
  } cases[] = {
      {spAll, ies.FilterOptions(), all},
      {spUrl, ies.FilterOptions(), all},
      {spUrl, {NORMAL_ENTRY}, all},
      {spCookies, ies.FilterOptions(), {}},
      {spHistory, ies.FilterOptions(), {}},
      {spUrl, {STICKY_ENTRY, COOKIE_ENTRY, URLHISTORY_ENTRY}, {}},
  };
  // Only the all and url patterns list anything, and only with a filter that includes the normal
  // entry bit. Cookie and history patterns, and other type bits, list nothing.
  for (const auto& c : cases) {
    listed.clear();
    ies.SearchPattern = c.pattern;
    ies.SetFilterOptions(c.filter);
    EXPECT_EQ(ies.EnumerateEntries(0), TIECache::kListed);
    EXPECT_EQ(ListedUrls(), c.urls) << "pattern " << c.pattern << ", filter " << ies.Filter();
  }
  ASSERT_EQ(listed.size(), 0u);
  ies.SetFilterOptions({NORMAL_ENTRY});
  ASSERT_EQ(ies.EnumerateEntries(0), TIECache::kListed);
  ASSERT_EQ(listed.size(), 3u);
  const TEntryInfo& one = listed.back();
  const CacheEntry stored = pages.Entries().back();
  EXPECT_EQ(one.LocalFileName, pages.FileFor("http://one/"));
  EXPECT_EQ(one.EntryType, kNormalCacheEntry);
  // The single Touch in SetUp gives one hit.
  EXPECT_EQ(one.HitRate, 1u);
  EXPECT_EQ(one.LastAccessTime, stored.lastAccess);
  EXPECT_EQ(one.LastModifiedTime, stored.lastModified);
  EXPECT_EQ(one.FileExtension, "mht");
}

TEST_F(TIECacheListing, CancelStopsTheListingAfterTheEntry) {
  cancelAfter = 1;
  EXPECT_EQ(ies.EnumerateEntries(0), TIECache::kListed);
  // Cancelling still returns kListed; the listing stops right after the entry that set the flag.
  EXPECT_EQ(ListedUrls(), std::vector<std::string>{"http://two/"});
  listed.clear();  // the next listing starts afresh
  cancelAfter = 2;
  EXPECT_EQ(ies.EnumerateEntries(0), TIECache::kListed);
  EXPECT_EQ(listed.size(), 2u);
}

TEST_F(TIECacheListing, OnlyGroupZeroHasEntries) {
  // Any group other than 0 returns kNoGroup without calling OnEntry.
  EXPECT_EQ(ies.EnumerateEntries(7), TIECache::kNoGroup);
  EXPECT_TRUE(listed.empty());
}

TEST(TIECache, LibraryFoundOnceTheIndexCanBeRead) {
  TempDir dir;
  TIECache ies(dir / "pages");
  int fired = 0;
  ies.OnEntry = [&](TIECache&, bool&) { ++fired; };
  EXPECT_FALSE(ies.LibraryFound());
  // Before any index exists the library is not found, and listing returns kNoCache.
  EXPECT_EQ(ies.EnumerateEntries(0), TIECache::kNoCache);

  PageCache pages(dir / "pages");
  ASSERT_TRUE(pages.Add("http://a/", Snapshot(pages, 10)));
  EXPECT_TRUE(ies.LibraryFound());  // asked again after a false answer
  EXPECT_EQ(ies.EnumerateEntries(0), TIECache::kListed);
  EXPECT_EQ(fired, 1);

  ASSERT_TRUE(std::filesystem::remove(pages.IndexFile()));
  // A found answer is kept: with the index removed, listing still returns kListed, but it lists
  // nothing, so fired stays 1.
  EXPECT_TRUE(ies.LibraryFound());  // a true answer stays
  EXPECT_EQ(ies.EnumerateEntries(0), TIECache::kListed);
  EXPECT_EQ(fired, 1);
}

TEST(FindCachedUrl, MatchesWithoutRegardToCaseAndForgetsEvictedPages) {
  TempDir dir;
  TIECache ies(dir / "pages");
  EXPECT_EQ(FindCachedUrl(ies, "http://example.com/"), "");

  // A 25-byte limit means the third 10-byte add evicts the oldest entry.
  PageCache pages(dir / "pages", 25);
  ASSERT_TRUE(pages.Add("http://Example.com/News", Snapshot(pages, 10)));
  ASSERT_TRUE(pages.Add("http://other.example/", Snapshot(pages, 10)));
  // Matching ignores case and returns the URL as stored; a trailing slash makes a different URL.
  EXPECT_EQ(FindCachedUrl(ies, "HTTP://EXAMPLE.COM/news"), "http://Example.com/News");
  EXPECT_EQ(FindCachedUrl(ies, "http://example.com/news/"), "");
  EXPECT_EQ(CachedUrlList(),
            (std::vector<std::string>{"http://Example.com/News", "http://other.example/"}));

  ASSERT_TRUE(pages.Add("http://third.example/", Snapshot(pages, 10)));  // evicts the news
  EXPECT_EQ(FindCachedUrl(ies, "http://example.com/news"), "");
  EXPECT_EQ(FindCachedUrl(ies, "http://THIRD.example/"), "http://third.example/");
  EXPECT_EQ(CachedUrlList(),
            (std::vector<std::string>{"http://other.example/", "http://third.example/"}));
}

}  // namespace
}  // namespace websaver
