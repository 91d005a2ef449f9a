/*
 * Exercises content entries end to end. It covers ResolveContentEntry turning an entry into an
 * address or local path, BuildContentList reading a settings section, auxiliary entries unpacked
 * from a saver's payload, path sanitizing and shuffling. ContentTest points the work, executable
 * and install folders at fresh temporary folders. LoadSaver writes a saver image, reads its
 * payload, then loads SettingsFile, in that order. TearDown closes the payload before resetting
 * the shared state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "content/content_list.h"
#include "content/random.h"
#include "host/payload.h"
#include "saver_image.h"
#include "test_support.h"

namespace websaver {
namespace {

class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetStartupState();
    WorkFolder = work.path();
    ExeFolder = exe.path();
    InstallFolder = install.path();
  }
  void TearDown() override {
    ClosePayload();
    testing::ResetStartupState();
  }
  // Makes a saver with payload from settings and embedded files, and loads it.
  void LoadSaver(testing::SaverImage& image, const std::string& settings) {
    // Finish puts the settings first as member "saver.002", then any extra members, after the
    // marker at the end of the image bytes.
    ReadPayloadFrom(exe.Write("saver.scr", image.Finish("saver.002", settings)));
    ASSERT_TRUE(HasPayload);
    SettingsIni.LoadFile(SettingsFile);
  }
  // Returns the rewritten entry along with the result, since a failed resolution still rewrites
  // the entry, as the sample-folder case shows.
  std::pair<std::string, bool> Resolve(const std::string& entry) {
    std::string e = entry;
    bool ok = ResolveContentEntry(e);
    return {e, ok};
  }
  testing::TempDir work, exe, install;
};

TEST_F(ContentTest, WebAddressesResolveUnchangedButForTheirMarks) {
  for (bool payload : {false, true}) {
    HasPayload = payload;
    // With or without a payload, "**" becomes "=" in web addresses. "(URL) " is stripped, while
    // "(Favorites) " stays in front of an address that is not a folder.
    EXPECT_EQ(Resolve("http://host/q.php?a**1&b**2"), std::pair(std::string("http://host/q.php?a=1&b=2"), true));
    EXPECT_EQ(Resolve("(URL) https://host/x"), std::pair(std::string("https://host/x"), true));
    EXPECT_EQ(Resolve("(Favorites) ftp://host/"), std::pair(std::string("(Favorites) ftp://host/"), true));
  }
  // An empty entry fails and stays empty.
  EXPECT_EQ(Resolve(""), std::pair(std::string(), false));
}

TEST_F(ContentTest, FoldersAndUrlFiles) {
  platform::MakeFolders(exe / "fav/");
  EXPECT_EQ(Resolve("(Favorites) " + exe / "fav/"), std::pair(exe / "fav/", true));
  EXPECT_EQ(Resolve(exe / "fav/"), std::pair(exe / "fav/", true));
  // A missing folder still loses its prefix but resolves false.
  EXPECT_EQ(Resolve("(Favorites) " + exe / "none/"), std::pair(exe / "none/", false));
  std::string file = exe.Write("local.html", "x");
  EXPECT_EQ(Resolve("(URL) " + file), std::pair(file, true));
  EXPECT_EQ(Resolve("(URL) " + exe / "gone.html"), std::pair(exe / "gone.html", false));
  // Only folders count for a folder entry, only files for a file entry.
  EXPECT_FALSE(Resolve("(URL) " + exe / "fav").second);
}

TEST_F(ContentTest, LocalSearchOfASaverWithoutPayload) {
  // The sample folder beside the executable comes first.
  exe.Write("sample/first.html", "s");
  EXPECT_EQ(Resolve("first.html"), std::pair(exe / "sample/first.html", true));
  // Then the install folder, its sample folder, and the executable's folder.
  install.Write("a.html", "i");
  install.Write("sample/b.html", "is");
  exe.Write("c.html", "e");
  EXPECT_EQ(Resolve("a.html"), std::pair(install / "a.html", true));
  EXPECT_EQ(Resolve("b.html"), std::pair(install / "sample/b.html", true));
  EXPECT_EQ(Resolve("c.html"), std::pair(exe / "c.html", true));
  // Windows paths fall back on their file name.
  EXPECT_EQ(Resolve("C:\\pages\\c.html"), std::pair(exe / "c.html", true));
  // Nothing found: the entry keeps its sample-folder form.
  EXPECT_EQ(Resolve("none.html"), std::pair(exe / "sample/none.html", false));
  // "(File) " without payload is the path itself.
  EXPECT_EQ(Resolve("(File) " + exe / "c.html"), std::pair(exe / "c.html", true));
}

TEST_F(ContentTest, EmbeddedFilesAreUnpackedOnFirstUse) {
  testing::SaverImage image;
  // true lists the key under [notzip], so its bytes are the file itself; false embeds a zip
  // archive instead.
  image.Embed("page.html", "<p>embedded</p>", true);
  image.Embed("q=1.html", "<p>query</p>", true);
  LoadSaver(image, "[Set]");

  // "(File) " with a full path unpacks under its file name.
  EXPECT_EQ(Resolve("(File) C:\\My Pages\\page.html"), std::pair(work / "page.html", true));
  EXPECT_EQ(work.Read("page.html"), "<p>embedded</p>");
  // A second resolution finds the file and does not unpack it again.
  work.Write("page.html", "changed");
  EXPECT_EQ(Resolve("page.html"), std::pair(work / "page.html", true));
  // The edited text survives, which proves an existing file is not unpacked over.
  EXPECT_EQ(work.Read("page.html"), "changed");
  // The table key keeps the marks; the file gets "=".
  EXPECT_EQ(Resolve("q**1.html").first, work / "q=1.html");
  // A host name without "://" is a file name in the working folder.
  EXPECT_EQ(Resolve("www.example.com"), std::pair(work / "www.example.com", false));
}

TEST_F(ContentTest, UnpackedFilesLoseTheirReadOnlyFlag) {
  testing::SaverImage image;
  // This member is zipped, so the archive path of unpacking is the one taken.
  image.Embed("ro.html", testing::Zip({{"ro.html", "x"}}), false);
  // Mark the member read-only, as a Windows archive may.
  LoadSaver(image, "[Set]");
  work.Write("ro.html", "x");
  ::chmod((work / "ro.html").c_str(), 0444);
  EXPECT_TRUE(Resolve("ro.html").second);
  struct stat st {};
  ASSERT_EQ(::stat((work / "ro.html").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST_F(ContentTest, ListsKeepOrderFlagsAndDuplicates) {
  SettingsIni.Parse(
      "[Web]\r\nhttp://a/=1\r\nhttp://off/=0\r\nhttp://b/=\r\nhttp://c/=yes\r\n"
      "HTTP://A/=0\r\nno equals sign\r\nhttp://hex/=0x0\r\nhttp://hex2/=0x10\r\n");
  ContentList list;
  // Flags "0" and "0x0" drop an entry, while an empty flag, "yes" and "0x10" keep it.
  BuildContentList("Web", list);
  // The second "a" line takes the flag of the first; a line without "=" is an
  // empty entry.
  EXPECT_EQ(list, (ContentList{"http://a/", "http://b/", "http://c/", "HTTP://A/", "", "http://hex2/"}));
  // A missing section empties the list instead of leaving the previous entries.
  BuildContentList("Missing", list);
  EXPECT_TRUE(list.empty());
}

TEST_F(ContentTest, AuxiliaryEntriesAreUnpackedNeverListed) {
  testing::SaverImage image;
  image.Embed("style.css", "body{}", true);
  image.Embed("css/site.css", testing::Zip({{"site.css", "h1{}"}}), false);
  image.Embed("a**b.js", "js", true);
  image.Embed("../escape.css", "bad", true);
  LoadSaver(image, "[Web]\r\npage.html=1\r\n(Resource) style.css=1\r\n(Resource) css/site.css=1\r\n"
                   "(External) a**b.js=1\r\n(Resource) ../escape.css=1\r\n");
  ::testing::internal::CaptureStderr();
  // Stderr is captured so the refused "../escape.css" entry can be seen in the report.
  BuildContentLists();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Only the page is listed. The (Resource) and (External) entries are unpacked under their
  // relative paths, with "**" turned into "=", and the one that leaves the folder is written
  // nowhere.
  EXPECT_EQ(SaverSettings.WebList, ContentList{"page.html"});
  EXPECT_EQ(work.Read("style.css"), "body{}");
  EXPECT_EQ(work.Read("css/site.css"), "h1{}");
  EXPECT_EQ(work.Read("a=b.js"), "js");
  EXPECT_FALSE(platform::FileExists(work / "../escape.css"));
  EXPECT_NE(err.find("escape.css"), std::string::npos);
}

TEST_F(ContentTest, AuxiliaryEntriesDoNothingWithoutPayload) {
  SettingsIni.Parse("[Web]\r\n(Resource) style.css=1\r\n");
  BuildContentLists();
  // Without a payload, the auxiliary entry is neither listed nor written.
  EXPECT_TRUE(SaverSettings.WebList.empty());
  EXPECT_FALSE(platform::FileExists(work / "style.css"));
}

TEST(SafeRelativePath, RefusesPathsThatLeaveTheFolder) {
  EXPECT_EQ(SafeRelativePath("css/site.css"), "css/site.css");
  // Backslashes become "/", and "." steps and doubled separators vanish. Empty, absolute and
  // drive-letter paths give "", as does any ".." that climbs above the start.
  EXPECT_EQ(SafeRelativePath("css\\img\\a.png"), "css/img/a.png");
  EXPECT_EQ(SafeRelativePath("./a//b"), "a/b");
  for (const char* bad : {"", "/etc/passwd", "\\x", "../a", "a/../../b", "C:\\a", "..", "."})
    EXPECT_EQ(SafeRelativePath(bad), "") << bad;
}

TEST(ShuffleList, GivesAPermutation) {
  // A fixed seed makes the shuffle repeatable, so expecting 50 entries to change order cannot fail
  // by chance.
  RandomSeed(7);
  ContentList list;
  for (int i = 0; i < 50; ++i) list.push_back("e" + std::to_string(i));
  ContentList original = list;
  ShuffleList(list);
  EXPECT_NE(list, original);
  ContentList sorted = list;
  std::sort(sorted.begin(), sorted.end());
  std::sort(original.begin(), original.end());
  EXPECT_EQ(sorted, original);
}

TEST(ShuffleContentLists, OnlyIntelligentRandomListsAreShuffled) {
  testing::ResetStartupState();
  RandomSeed(11);
  ContentList ordered;
  for (int i = 0; i < 30; ++i) ordered.push_back("p" + std::to_string(i));
  // Only the intelligent-random code shuffles WebList; PictureList, with its normalize code, stays
  // in order each time.
  for (std::uint8_t code : {kSequenceNormalize, kSequenceShuffle, kSequenceIntelligentRandom}) {
    SaverSettings.WebSequence = code;
    SaverSettings.WebList = ordered;
    SaverSettings.PictureList = ordered;
    SaverSettings.ImageSequence = kSequenceNormalize;
    ShuffleContentLists();
    EXPECT_EQ(SaverSettings.WebList == ordered, code != kSequenceIntelligentRandom) << int(code);
    EXPECT_EQ(SaverSettings.PictureList, ordered);
  }
  testing::ResetStartupState();
}

TEST(StripPrefix, ChangesTheEntryOnlyWhenAsked) {
  std::string entry = "(URL) x";
  EXPECT_EQ(StripPrefix(entry, "(URL) ", false), "x");
  EXPECT_EQ(entry, "(URL) x");
  // With true the entry itself loses the prefix; a prefix that does not match leaves both the
  // result and the entry unchanged.
  EXPECT_EQ(StripPrefix(entry, "(URL) ", true), "x");
  EXPECT_EQ(entry, "x");
  EXPECT_EQ(StripPrefix(entry, "(File) ", true), "x");
  EXPECT_EQ(entry, "x");
}

}  // namespace
}  // namespace websaver
