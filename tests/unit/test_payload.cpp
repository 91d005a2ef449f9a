/*
 * Tests for the payload appended to the saver executable: a marker, the settings file name, "**",
 * then a zip archive. ParsePayloadWindow splits such a tail. ReadPayloadFrom searches the end of a
 * file, unpacks the archive flat into WorkFolder, and sets HasPayload, RunsAsExe and SettingsFile.
 * ExtractEmbeddedFile and ExtractDecoderLibrary then copy entries out of the loaded executable.
 * SaverImage builds test executables and Zip builds archives. The fixture points WorkFolder at a
 * temporary folder, then calls ClosePayload and resets the start-up state after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/payload.h"
#include "platform/zip_archive.h"
#include "saver_image.h"
#include "test_support.h"

namespace websaver {
namespace {

using testing::SaverImage;
using testing::Zip;

class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetStartupState();
    WorkFolder = work.path();
  }
  void TearDown() override {
    ClosePayload();
    testing::ResetStartupState();
  }
  // Reads the payload first, so that SettingsFile names the unpacked settings before it is loaded.
  void Load(const std::string& file) {
    ReadPayloadFrom(file);
    SettingsIni.LoadFile(SettingsFile);
  }
  testing::TempDir dir, work;
};

TEST(PayloadWindow, FindsTheFirstMarkerAndSplitsNameAndArchive) {
  const std::string m = PayloadMarker();
  // Only the first marker counts. The name runs up to the first "**", and the archive starts after
  // it: 2 bytes of "xx", the marker, then 11 for "saver.002**".
  PayloadTail t = ParsePayloadWindow("xx" + m + "saver.002**PK..." + m + "other**");
  EXPECT_TRUE(t.found && t.wellFormed);
  EXPECT_EQ(t.name, "saver.002");
  EXPECT_EQ(t.archiveOffset, 2 + m.size() + 11);

  EXPECT_FALSE(ParsePayloadWindow("no marker at all").found);
  struct Bad {
    std::string tail;
    const char* why;
  };
  // Each of these tails has the marker but is rejected with a problem text: no separator, an empty
  // name, a name with path parts, "..", a backslash, or nothing after the separator.
  for (const Bad& b : {Bad{m + "name-without-separator", "no **"}, Bad{m + "**PK", "empty name"},
                       Bad{m + "../../x.002**PK", "path in name"}, Bad{m + "..**PK", "dot-dot"}, Bad{m + "a\\\\b.002**PK", "backslash"},
                       Bad{m + "a.002**", "no archive"}}) {
    PayloadTail bad = ParsePayloadWindow(b.tail);
    EXPECT_TRUE(bad.found) << b.why;
    EXPECT_FALSE(bad.wellFormed) << b.why;
    EXPECT_FALSE(bad.problem.empty()) << b.why;
  }
}

TEST(PayloadWindow, TheExecutableNeverCarriesTheMarkerWhole) {
  // Built from parts at run time; the literal halves are not the marker.
  EXPECT_EQ(PayloadMarker(), std::string("#trev") + "ix#");
}

// The ".scr" name keeps RunsAsExe false. "sub/page2.html" lands as page2.html, and a "my.002~"
// copy stays beside the settings.
TEST_F(PayloadTest, UnpacksTheArchiveAndReadsItsSettings) {
  SaverImage image;
  std::string file = dir.Write(
      "My Saver.scr", image.Finish("my.002", "[Set]\r\nWebInterval=42",
                                   {{"page1.html", "<p>1</p>"}, {"sub/page2.html", "<p>2</p>"}}));
  Load(file);
  EXPECT_TRUE(HasPayload);
  EXPECT_FALSE(RunsAsExe);
  EXPECT_EQ(SettingsFile, work / "my.002");
  EXPECT_EQ(SettingsIni.ReadInteger("Set", "WebInterval", 0), 42);
  // Members land flat; the archive copy stays until the folder is cleaned.
  EXPECT_EQ(work.Read("page1.html"), "<p>1</p>");
  EXPECT_EQ(work.Read("page2.html"), "<p>2</p>");
  EXPECT_TRUE(platform::FileExists(work / "my.002~"));
}

TEST_F(PayloadTest, RunsAsExeOnlyForAnExeExtensionInAnyCase) {
  SaverImage image;
  std::string bytes = image.Finish("s.002", "[Set]");
  // The extension is compared in any case. A file named only "exe" has no extension.
  for (auto [name, exe] : {std::pair{"a.exe", true}, {"b.EXE", true}, {"c.scr", false}, {"exe", false}}) {
    Load(dir.Write(name, bytes));
    EXPECT_EQ(RunsAsExe, exe) << name;
  }
  // A bare executable never runs as exe.
  Load(dir.Write("bare.exe", std::string(200000, 'E')));
  EXPECT_FALSE(HasPayload);
  EXPECT_FALSE(RunsAsExe);
}

TEST_F(PayloadTest, TheMarkerCountsOnlyInTheLast150000Bytes) {
  SaverImage image;
  std::string tail = image.Finish("s.002", "[Set]");
  // Far enough from the end: not a payload.
  Load(dir.Write("far.scr", tail + std::string(kPayloadWindow, 'x')));
  EXPECT_FALSE(HasPayload);
  // An executable shorter than the window is searched whole.
  ASSERT_LT(tail.size(), kPayloadWindow);
  Load(dir.Write("short.scr", tail));
  EXPECT_TRUE(HasPayload);
}

TEST_F(PayloadTest, AMalformedPayloadStartsOnDefaults) {
  const std::string m = PayloadMarker();
  struct Case {
    const char* name;
    std::string bytes;
  };
  SaverImage image;
  const Case cases[] = {
      {"no-separator.scr", "EEEE" + m + "settings.002"},
      {"damaged.scr", "EEEE" + m + "s.002**this is not a zip archive"},
      {"no-member.scr", "EEEE" + m + "s.002**" + Zip({{"other.txt", "x"}})},
  };
  for (const Case& c : cases) {
    // A stale settings file holding 99 is written before each case, so reading it instead of the
    // defaults would show up as 99.
    work.Write("s.002", "[Set]\r\nWebInterval=99\r\n");  // stale copy of an earlier run
    ::testing::internal::CaptureStderr();
    Load(dir.Write(c.name, c.bytes));
    std::string err = ::testing::internal::GetCapturedStderr();
    // The payload still counts as present. Its settings fall back to the default WebInterval of
    // 10, and exactly one stderr line mentions "default settings".
    EXPECT_TRUE(HasPayload) << c.name;
    EXPECT_EQ(SettingsIni.ReadInteger("Set", "WebInterval", 10), 10) << c.name;
    EXPECT_NE(err.find("default settings"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name;
  }
}

TEST_F(PayloadTest, ExtractsEmbeddedFilesStoredOrZipped) {
  SaverImage image;
  // The flag chooses a raw entry (true) or a zipped one (false). Extracting the raw entry also
  // leaves a "~" copy beside the target.
  image.Embed("page.html", "<p>stored</p>", true);
  image.Embed("(zipped).html", Zip({{"zipped.html", "<p>zipped</p>"}}), false);
  Load(dir.Write("s.scr", image.Finish("s.002", "[Set]")));

  ExtractEmbeddedFile("page.html", work / "page.html", "");
  EXPECT_EQ(work.Read("page.html"), "<p>stored</p>");
  EXPECT_EQ(work.Read("page.html~"), "<p>stored</p>");

  ExtractEmbeddedFile("(zipped).html", work / "zipped.html", "");
  EXPECT_EQ(work.Read("zipped.html"), "<p>zipped</p>");

  // An entry that is not in the table does nothing.
  ExtractEmbeddedFile("absent.html", work / "absent.html", "");
  EXPECT_FALSE(platform::FileExists(work / "absent.html"));
}

TEST_F(PayloadTest, RefusesRangesOutsideTheExecutable) {
  SaverImage image;
  // Each range is a [zippos] pair name_1/name_2: past runs beyond the file, backwards has its end
  // before its start, empty has equal ends, and negative starts at -5. Each one throws
  // EmbeddedFileError and leaves no file.
  std::string settings =
      "[Set]\r\n[zippos]\r\npast_1=100\r\npast_2=99999999\r\nbackwards_1=200\r\nbackwards_2=100\r\n"
      "empty_1=100\r\nempty_2=100\r\nnegative_1=-5\r\nnegative_2=10\r\n"
      "[notzip]\r\npast=1\r\nbackwards=1\r\nempty=1\r\nnegative=1\r\n";
  Load(dir.Write("s.scr", image.Finish("s.002", settings)));
  for (const char* key : {"past", "backwards", "empty", "negative"}) {
    EXPECT_THROW(ExtractEmbeddedFile(key, work / key, ""), EmbeddedFileError) << key;
    EXPECT_FALSE(platform::FileExists(work / key)) << key;
  }
}

TEST_F(PayloadTest, TheCarriedDecoderLibraryGoesToThePrivateFolder) {
  SaverImage image;
  image.Embed(kDecoderLibraryName, Zip({{kDecoderLibraryName, "ELF library"}}), false);
  Load(dir.Write("s.scr", image.Finish("s.002", "[Set]")));
  SystemFolder = dir / "lib/";
  platform::MakeFolders(SystemFolder);

  // With no library in SystemFolder, it is unpacked into the work folder and that folder is
  // returned; SystemFolder is left untouched.
  EXPECT_EQ(ExtractDecoderLibrary(), work.path());
  EXPECT_EQ(work.Read(kDecoderLibraryName), "ELF library");
  EXPECT_FALSE(platform::FileExists(SystemFolder + kDecoderLibraryName));

  // An installed library is used as it is.
  ::unlink((work / kDecoderLibraryName).c_str());
  dir.Write(std::string("lib/") + kDecoderLibraryName, "installed");
  EXPECT_EQ(ExtractDecoderLibrary(), SystemFolder);
  EXPECT_FALSE(platform::FileExists(work / kDecoderLibraryName));
}

TEST(Unzip, LandsMembersFlatAndSkipsWhatWouldLeaveTheFolder) {
  testing::TempDir dir;
  // Members with folder parts are written flat. Parent-folder, absolute and drive-letter names are
  // skipped, as are folder entries. "three.txt.part" must not disturb "three.txt".
  std::string archive = dir.Write(
      "a.zip", Zip({{"deep/folder/one.txt", "1"},
                    {"../escape.txt", "bad"},
                    {"/abs/root.txt", "bad"},
                    {"C:\\win\\drive.txt", "bad"},
                    {"folder/", ""},
                    {"two.txt", "2"},
                    {"three.txt.part", "3p"},
                    {"three.txt", "3"},
                    {"locked.txt", "new"}}));
  platform::MakeFolders(dir / "out");
  std::string locked = dir.Write("out/locked.txt", "old");
  ::chmod(locked.c_str(), 0444);

  platform::UnzipResult r = platform::UnzipFlat(archive, dir / "out");
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(dir.Read("out/one.txt"), "1");
  EXPECT_EQ(dir.Read("out/two.txt"), "2");
  // Unpacking one member never touches another of a similar name.
  EXPECT_EQ(dir.Read("out/three.txt.part"), "3p");
  EXPECT_EQ(dir.Read("out/three.txt"), "3");
  EXPECT_EQ(dir.Read("out/locked.txt"), "old");  // read-only files are not replaced
  EXPECT_FALSE(platform::FileExists(dir / "escape.txt"));
  EXPECT_FALSE(platform::FileExists(dir / "out/escape.txt"));
  EXPECT_FALSE(platform::FileExists(dir / "out/root.txt"));
  EXPECT_FALSE(platform::FileExists(dir / "out/drive.txt"));
  // written lists only the files actually written. It is sorted because the test does not check
  // its order.
  std::vector<std::string> written = r.written;
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"one.txt", "three.txt", "three.txt.part", "two.txt"}));

  // An archive that cannot be read reports opened false.
  EXPECT_FALSE(platform::UnzipFlat(dir.Write("bad.zip", "PK not really"), dir / "out").opened);
}

}  // namespace
}  // namespace websaver
