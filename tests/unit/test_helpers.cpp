/*
 * Tests small host helpers: case-insensitive search with positions counted from 1, cutting a path
 * down to its base name, completing typed web addresses, writing text to a file, and listing the
 * plain files of a folder that match a pattern. File tests work inside a temporary folder that
 * each test makes.
 */
#include <gtest/gtest.h>

#include "host/helpers.h"
#include "test_support.h"

namespace websaver {
namespace {

TEST(PosText, FindsNeedlesWithoutRegardToCase) {
  // Positions count from 1, so 0 means not found, and an empty needle or empty text also gives 0.
  EXPECT_EQ(PosText("HTTP", "http://host/"), 1);
  EXPECT_EQ(PosText("host", "http://HOST/"), 8);
  EXPECT_EQ(PosText("x", ""), 0);
  EXPECT_EQ(PosText("", "text"), 0);
  EXPECT_EQ(PosText("missing", "text"), 0);
}

TEST(FileBaseName, CutsOnlyTheFileNamePart) {
  // Only the last name after "/", "\\" or a drive ":" is looked at, and only its last dot cuts the
  // extension. So dots in folder names are ignored, and archive.tar.gz keeps archive.tar.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/a.b/c.d/saver.scr", "saver"},
      {"C:\\dir.x\\name", "name"},
      {"C:name.txt", "name"},
      {"archive.tar.gz", "archive.tar"},
      {"ends.", "ends"},
      {"/folder.with.dots/plain", "plain"},
  };
  for (auto [path, base] : cases) EXPECT_EQ(FileBaseName(path), base) << path;
}

TEST(NormalizeUrl, CompletesTypedAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.example.com", "http://www.example.com/"},
      {"www.example.com/page.html", "http://www.example.com/page.html"},
      {"http://www.example.com", "http://www.example.com/"},
      {"https://host.org/a", "https://host.org/a"},
      // The path test starts two characters after "://": a host of one
      // character followed by a path still gains a closing "/".
      {"a/x.html", "http://a/x.html/"},
      {"ab/x.html", "http://ab/x.html"},
      {"C:\\pages\\a.html", "C:\\pages\\a.html"},
      {"/home/user/a.html", "/home/user/a.html"},
      {"localhost", "localhost"},
  };
  for (auto [in, out] : cases) {
    std::string address = in;
    NormalizeUrl(address);
    EXPECT_EQ(address, out) << in;
  }
}

TEST(SaveTextToFile, EmptyTextWritesNothing) {
  testing::TempDir dir;
  // Empty text counts as success yet creates no file.
  EXPECT_TRUE(SaveTextToFile("", dir / "none.txt"));
  EXPECT_FALSE(platform::FileExists(dir / "none.txt"));
  EXPECT_TRUE(SaveTextToFile("abc", dir / "one.txt"));
  EXPECT_EQ(dir.Read("one.txt"), "abc");
}

TEST(ListFiles, ListsFilesOnly) {
  testing::TempDir dir;
  platform::MakeFolders(dir / "only/sub1");
  platform::MakeFolders(dir / "only/sub2");
  // The list starts with a stale entry to show that ListFiles empties it before filling it, and
  // subfolders are never listed.
  std::vector<std::string> list{"stale"};
  ListFiles(dir / "only", "*", list);
  EXPECT_TRUE(list.empty());

  dir.Write("mixed/a.html", "a");
  dir.Write("mixed/.hidden", "h");
  dir.Write("mixed/b.txt", "b");
  // A folder whose name matches the pattern must still be left out, while a dot-file is listed
  // like any other.
  platform::MakeFolders(dir / "mixed/folder.html");
  ListFiles(dir / "mixed", "*.html", list);
  EXPECT_EQ(list, std::vector<std::string>{"a.html"});
  ListFiles(dir / "mixed", "*", list);
  // Sorted so that the check does not depend on the order in which ListFiles returns names.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{".hidden", "a.html", "b.txt"}));
}

}  // namespace
}  // namespace websaver
