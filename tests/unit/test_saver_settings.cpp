/*
 * Tests for the settings file. ReadSettings fills a TSaverSetting from an IniDocument and
 * WriteSettings puts the fields back. ReadSettingsFile and WriteSettingsFile do the same through
 * the globals SettingsIni, SaverSettings and SettingsFile, keeping lines the settings do not own.
 * Default tables list every key with its default, and the helpers build sections, drop keys and
 * move every value off its default, so a round trip proves each key is both read and written. The
 * fixture sets InstallFolder to "/opt/websaver/", which shapes the Back_Image_Path default, and
 * puts SettingsFile in a temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "host/startup.h"
#include "settings/saver_settings.h"
#include "test_support.h"

namespace websaver {
namespace {

using Lines = std::vector<std::string>;

// What the write-back of a file without any settings writes, in its order,
// with the install folder "/opt/websaver/".
const Lines kSetDefaults = {
    "ImageSize=0", "ImageSequence=1", "FlashSequence=0", "VideoSequence=0", "WebSequence=0",
    "AllowReverseTransition=0", "ClearOldImage=0", "PlayMusic=1", "RandomMusic=0", "LoopMusic=1",
    "ImageInterval=3", "BackgroundColor=0", "EffectSpeed2=3", "PicturePath=", "MusicPath=",
    "MouseMove=0", "MousePress=1", "KeyboardPress=1", "ShowCursor=0", "OnlyEscKeyExit=0",
    "FlashMute=0", "FlashSize=0", "FlashQuality=1", "FlashColor=0", "FlashStopTime=10",
    "FlashDownloadTime=20", "VideoMute=0", "VideoSize=0", "VideoDownloadTime=20",
    "VideoShowStatus=1", "VideoPreview=0", "FlashPreview=1", "WebImage=1", "WebSound=1",
    "WebVideo=1", "WebScript=1", "WebActiveX=1", "WebOffline=0", "WebHideScrollBar=1",
    "WebFlatBorder=1", "WebStopPopup=1", "WebInterval=10", "WebMaxInterval=20", "WebShowStatus=1",
    "WebLastPage=0", "RandomPosition=0", "ScrName=Screensaver Setting", "BuildName=",
    "BuildAuthor=", "BuildWebsite=", "BuildEmail=", "IconFile=", "ImageEncrypt=0",
    "HideTrevixText=0", "Build_NotCreateIcons=0", "Build_DisableSetupPrompt=0",
    "Build_AddPassword=0", "NoUserSetting=0", "InstallPassword=", "Build_ReadmeText=",
    "Back_Mode_UseColor=1", "Back_Image_UseTiled=1", "Back_Image_Filename=",
    "Back_Image_Path=/opt/websaver/background/", "MediaPlayerMp3=0", "TransparentMode=0",
    "TransparentModeColor=0", "ShowSplash=0", "SplashImage=", "ImageSameMonitor=1",
    "FlashSameMonitor=1", "VideoSameMonitor=1", "WebSameMonitor=1"};
// The [Caption] defaults, in the order the write-back puts them.
const Lines kCaptionDefaults = {
    "ForceHide=0", "Position=0", "X=10", "Y=10", "FontName=MS Sans Serif", "FontSize=9",
    "FontColor=16777215", "FontBold=0", "FontItalic=0", "FontUnderline=0", "FontStrikeout=0"};

// Builds a section with CRLF line ends and a blank line after it, the layout the serialized files
// are compared against.
std::string Section(const std::string& name, const Lines& lines) {
  std::string out = "[" + name + "]\r\n";
  for (const std::string& line : lines) out += line + "\r\n";
  return out + "\r\n";
}

// Matching on "key=" at the start keeps "WebInterval" from also removing "WebMaxInterval".
Lines Without(Lines lines, const std::vector<std::string>& keys) {
  std::erase_if(lines, [&](const std::string& line) {
    for (const std::string& key : keys)
      if (line.rfind(key + "=", 0) == 0) return true;
    return false;
  });
  return lines;
}

// Every line changed to a value other than its default: numbers move off
// their default (1 becomes 0, so booleans flip), texts gain "junk".
Lines Changed(const Lines& lines) {
  // Worked values: "WebInterval=10" becomes 11, "ImageSequence=1" becomes 0, "FontColor=16777215"
  // becomes 16777216, and "ScrName=Screensaver Setting" becomes "Screensaver Settingjunk".
  Lines out;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    std::string value = line.substr(eq + 1);
    auto n = ParseSettingsInteger(value);
    value = n ? std::to_string(*n == 1 ? 0 : *n + 1) : value + "junk";
    out.push_back(line.substr(0, eq + 1) + value);
  }
  return out;
}

// The ranges are inclusive: {5, 8} sets bits 5, 6, 7 and 8.
EffectSet Effects(std::initializer_list<std::pair<int, int>> ranges) {
  EffectSet set;
  for (auto [from, to] : ranges)
    for (int n = from; n <= to; ++n) set.set(static_cast<size_t>(n));
  return set;
}

class SaverSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetStartupState();
    InstallFolder = "/opt/websaver/";
    SettingsFile = dir_ / "saver.002";
  }
  void TearDown() override { testing::ResetStartupState(); }

  // Opens the settings file as start-up does and reads it.
  void Load() {
    SettingsIni.LoadFile(SettingsFile);
    ReadSettingsFile();
  }
  void LoadText(const std::string& text) {
    dir_.Write("saver.002", text);
    Load();
  }

  testing::TempDir dir_;
};

using S = TSaverSetting;

// Every field that a key fills, with the key's default.
template <class Field, class Value>
struct Default {
  const char* name;
  Field S::*field;
  Value value;
};
#define D(name, value) \
  { #name, &S::name, value }
const Default<bool, bool> kBoolDefaults[] = {
    D(AllowReverseTransition, false), D(ClearOldImage, false), D(PlayMusic, true),
    D(RandomMusic, false), D(LoopMusic, true), D(ForceHide, false),
    D(FontBold, false), D(FontItalic, false), D(FontUnderline, false),
    D(FontStrikeout, false), D(MouseMove, false), D(MousePress, true),
    D(KeyboardPress, true), D(ShowCursor, false), D(OnlyEscKeyExit, false),
    D(FlashMute, false), D(FlashPreview, true), D(VideoMute, false),
    D(VideoShowStatus, true), D(VideoPreview, false), D(WebImage, true),
    D(WebSound, true), D(WebVideo, true), D(WebScript, true), D(WebActiveX, true),
    D(WebOffline, false), D(WebHideScrollBar, true), D(WebFlatBorder, true),
    D(WebStopPopup, true), D(WebShowStatus, true), D(WebLastPage, false),
    D(RandomPosition, false), D(resell, false), D(ImageEncrypt, false),
    D(HideTrevixText, false), D(Build_NotCreateIcons, false),
    D(Build_DisableSetupPrompt, false), D(Build_AddPassword, false),
    D(NoUserSetting, false), D(Build_UseBanner, false), D(Build_HideTitle, false),
    D(Build_UseStaticPreview, false), D(Back_Mode_UseColor, true),
    D(Back_Image_UseTiled, true), D(MediaPlayerMp3, false), D(TransparentMode, false),
    D(ShowSplash, false), D(ImageSameMonitor, true), D(FlashSameMonitor, true),
    D(VideoSameMonitor, true), D(WebSameMonitor, true)};
const Default<std::int32_t, std::int32_t> kIntDefaults[] = {
    D(ImageInterval, 3), D(BackgroundColor, 0), D(EffectSpeed2, 3), D(X, 10),
    D(Y, 10), D(FontSize, 9), D(FontColor, 16777215), D(FlashSize, 0),
    D(FlashQuality, 1), D(FlashColor, 0), D(FlashStopTime, 10),
    D(FlashDownloadTime, 20), D(VideoSize, 0), D(VideoDownloadTime, 20),
    D(WebInterval, 10), D(WebMaxInterval, 20), D(TransparentModeColor, 0)};
const Default<std::uint8_t, std::uint8_t> kByteDefaults[] = {
    D(ImageSize, 0),     D(Position, 0),      D(ImageSequence, 1),
    D(FlashSequence, 0), D(VideoSequence, 0), D(WebSequence, 0)};
// The Back_Image_Path default depends on the InstallFolder that SetUp sets.
const Default<std::string, const char*> kTextDefaults[] = {
    D(PicturePath, ""), D(MusicPath, ""), D(FontName, "MS Sans Serif"),
    D(ScrName, "Screensaver Setting"), D(BuildName, ""), D(BuildAuthor, ""),
    D(BuildWebsite, ""), D(BuildEmail, ""), D(IconFile, ""),
    D(Back_Image_Filename, ""), D(Back_Image_Path, "/opt/websaver/background/"),
    D(Author, ""), D(Website, ""), D(ScrEmail, ""), D(SplashImage, ""),
    D(Build_BannerTips, ""), D(Build_BannerURL, ""),
    D(Build_BannerImage, "trevixbanner.jpg"), D(Build_StaticImage, ""),
    D(Build_ReadmeText, ""), D(InstallPassword, "")};

#undef D

// The cases are: no file, an empty file, only a comment, and empty [Set] and [Caption] sections.
TEST_F(SaverSettingsTest, MissingOrEmptyFileGivesTheDefaults) {
  const char* const cases[] = {nullptr, "", "; only a comment\r\n\r\n", "[Set]\r\n[Caption]\r\n"};
  for (const char* text : cases) {
    SCOPED_TRACE(text ? text : "(no file)");
    // Every field away from its default first, so that a field the read
    // misses shows.
    TSaverSetting& s = SaverSettings;
    // Every field is moved off its default first, so a field the read skips keeps its stale value
    // and fails the check.
    for (const auto& d : kBoolDefaults) s.*d.field = !d.value;
    for (const auto& d : kIntDefaults) s.*d.field = d.value + 1;
    for (const auto& d : kByteDefaults) s.*d.field = static_cast<std::uint8_t>(d.value + 1);
    for (const auto& d : kTextDefaults) s.*d.field = "stale";
    s.UseEffects.reset();
    s.WebList = {"kept"};
    s.SubstitutePage = "kept.html";
    UseMciForMp3 = true;
    // Removing the file makes the nullptr case read a file that does not exist.
    std::filesystem::remove(SettingsFile);
    if (text) {
      LoadText(text);
    } else {
      Load();
    }

    for (const auto& d : kBoolDefaults) EXPECT_EQ(s.*d.field, d.value) << d.name;
    for (const auto& d : kIntDefaults) EXPECT_EQ(s.*d.field, d.value) << d.name;
    for (const auto& d : kByteDefaults) EXPECT_EQ(s.*d.field, d.value) << d.name;
    for (const auto& d : kTextDefaults) EXPECT_EQ(s.*d.field, d.value) << d.name;
    EXPECT_FALSE(UseMciForMp3);
    // The default effect set has 105 entries, the sum of the ranges: 4+2+4+4+2+4+4+3+62+13+3.
    EXPECT_EQ(s.UseEffects, Effects({{5, 8}, {11, 12}, {14, 17}, {22, 25}, {28, 29}, {31, 34},
                                     {43, 46}, {53, 55}, {57, 118}, {123, 135}, {142, 144}}));
    EXPECT_EQ(s.UseEffects.count(), 105u);
    // The read leaves the content lists and the substitute page alone.
    EXPECT_EQ(s.WebList, std::vector<std::string>{"kept"});
    EXPECT_EQ(s.SubstitutePage, "kept.html");
  }
}

// Written output must equal the input byte for byte. That proves every key is read and written
// back in table order, and that nothing else is added, not even the effect list.
TEST_F(SaverSettingsTest, EveryWrittenKeyRoundTrips) {
  // A file that sets every written key to something other than its default
  // is written back as it was read.
  const Lines set = Changed(kSetDefaults), caption = Changed(kCaptionDefaults);
  IniDocument changed;
  changed.Parse(Section("Set", set) + Section("Caption", caption));
  TSaverSetting s;
  ReadSettings(changed, "/opt/websaver/", s);
  IniDocument written;
  WriteSettings(s, written);
  EXPECT_EQ(written.Serialize(), Section("Set", set) + Section("Caption", caption));
}

TEST_F(SaverSettingsTest, KeysThatAreNotWrittenBackAreStillRead) {
  IniDocument ini;
  // The section is spelt "set" in lower case. These keys are absent from kSetDefaults, so the
  // write-back never emits them.
  ini.Parse(
      "[set]\r\n"
      "Author=Ann\r\nWebsite=w.example\r\nScrEmail=a@w.example\r\nresell=1\r\n"
      "Build_UseBanner=1\r\nBuild_HideTitle=1\r\nBuild_BannerTips=tip\r\n"
      "Build_BannerURL=http://b/\r\nBuild_BannerImage=b.jpg\r\n"
      "Build_UseStaticPreview=1\r\nBuild_StaticImage=s.jpg\r\n");
  TSaverSetting s;
  ReadSettings(ini, "/", s);
  EXPECT_EQ(s.Author, "Ann");
  EXPECT_EQ(s.Website, "w.example");
  EXPECT_EQ(s.ScrEmail, "a@w.example");
  EXPECT_TRUE(s.resell);
  EXPECT_TRUE(s.Build_UseBanner);
  EXPECT_TRUE(s.Build_HideTitle);
  EXPECT_EQ(s.Build_BannerTips, "tip");
  EXPECT_EQ(s.Build_BannerURL, "http://b/");
  EXPECT_EQ(s.Build_BannerImage, "b.jpg");
  EXPECT_TRUE(s.Build_UseStaticPreview);
  EXPECT_EQ(s.Build_StaticImage, "s.jpg");
}

TEST_F(SaverSettingsTest, ValuesAreReadWithTheFileRules) {
  struct Case {
    const char* text;  // the file, section names spelt in other cases
    std::function<std::int64_t(const TSaverSetting&)> field;
    std::int64_t expected;
  };
  // Worked rules. Byte fields keep the low 8 bits (258 gives 2, -1 gives 255, 256 gives 0).
  // Position takes only 0 to 5, so 261 gives 0 although its low byte is 5. Hex takes "0x" or "$".
  // A bare "0x", an empty value, trailing text or 2147483648 keep the default 10. Leading spaces
  // are allowed, key names match in any case, and a space before "=" makes a different key.
  // Booleans take any nonzero number as true and keep the default for non-numbers.
  const Case cases[] = {
      {"[SET]\nWebSequence=258", [](const TSaverSetting& s) { return s.WebSequence; }, 2},
      {"[SET]\nWebSequence=-1", [](const TSaverSetting& s) { return s.WebSequence; }, 255},
      {"[SET]\nImageSize=256", [](const TSaverSetting& s) { return s.ImageSize; }, 0},
      {"[SET]\nImageSequence=", [](const TSaverSetting& s) { return s.ImageSequence; }, 1},
      {"[CAPTION]\nPosition=5", [](const TSaverSetting& s) { return s.Position; }, 5},
      {"[CAPTION]\nPosition=6", [](const TSaverSetting& s) { return s.Position; }, 0},
      {"[CAPTION]\nPosition=-1", [](const TSaverSetting& s) { return s.Position; }, 0},
      {"[CAPTION]\nPosition=261", [](const TSaverSetting& s) { return s.Position; }, 0},
      {"[SET]\nWebInterval=0x1E", [](const TSaverSetting& s) { return s.WebInterval; }, 30},
      {"[SET]\nWebInterval=$1E", [](const TSaverSetting& s) { return s.WebInterval; }, 30},
      {"[SET]\nWebInterval=0x", [](const TSaverSetting& s) { return s.WebInterval; }, 10},
      {"[SET]\nWebInterval=", [](const TSaverSetting& s) { return s.WebInterval; }, 10},
      {"[SET]\nWebInterval=  45", [](const TSaverSetting& s) { return s.WebInterval; }, 45},
      {"[SET]\nWebInterval=45s", [](const TSaverSetting& s) { return s.WebInterval; }, 10},
      {"[SET]\nWebInterval=0", [](const TSaverSetting& s) { return s.WebInterval; }, 0},
      {"[SET]\nWebInterval=2147483648", [](const TSaverSetting& s) { return s.WebInterval; }, 10},
      {"[SET]\nwebinterval=7", [](const TSaverSetting& s) { return s.WebInterval; }, 7},
      {"[SET]\nWebInterval =7", [](const TSaverSetting& s) { return s.WebInterval; }, 10},
      {"[SET]\nPlayMusic=2", [](const TSaverSetting& s) { return s.PlayMusic; }, 1},
      {"[SET]\nPlayMusic=0", [](const TSaverSetting& s) { return s.PlayMusic; }, 0},
      {"[SET]\nPlayMusic=", [](const TSaverSetting& s) { return s.PlayMusic; }, 1},
      {"[SET]\nPlayMusic=no", [](const TSaverSetting& s) { return s.PlayMusic; }, 1},
      {"[SET]\nMouseMove=-1", [](const TSaverSetting& s) { return s.MouseMove; }, 1},
      {"[CAPTION]\nFontColor=$FF", [](const TSaverSetting& s) { return s.FontColor; }, 255},
  };
  for (const Case& c : cases) {
    IniDocument ini;
    ini.Parse(c.text);
    TSaverSetting s;
    ReadSettings(ini, "/", s);
    EXPECT_EQ(c.field(s), c.expected) << c.text;
  }

  IniDocument ini;
  // Text values are taken exactly, including the surrounding spaces, and an empty value replaces a
  // non-empty default.
  ini.Parse("[Caption]\nFontName=\n[Set]\nScrName= My saver \n");
  TSaverSetting s;
  ReadSettings(ini, "/", s);
  EXPECT_EQ(s.FontName, "");
  EXPECT_EQ(s.ScrName, " My saver ");
}

TEST(ParseEffectList, TakesDecimalItemsFollowedByACommaFrom0To151) {
  // An item counts only when a comma follows it, so "1,2,3" loses the 3 and "7" gives nothing.
  // Items must be decimal, within 0 to 151, and may have leading spaces but not trailing ones.
  // Empty items are skipped and duplicates set one bit.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"1,2,3", {1, 2}},
      {"1,a,200,-4,151,", {1, 151}},
      {"", {}},
      {"7", {}},
      {"0,151,152,", {0, 151}},
      {",,5,,", {5}},
      {" 7,8 ,", {7}},
      {"$9,0x10,11,", {11}},
      {"3,3,", {3}},
  };
  for (const auto& [text, numbers] : cases) {
    EffectSet expected;
    for (int n : numbers) expected.set(static_cast<size_t>(n));
    EXPECT_EQ(ParseEffectList(text), expected) << '"' << text << '"';
  }
}

TEST_F(SaverSettingsTest, EffectListComesFromSectionSetInAnyCase) {
  LoadText("[SET]\r\nUSEEFFECTS=1,2,3\r\n");
  EXPECT_EQ(SaverSettings.UseEffects, Effects({{1, 2}}));
  // An empty effect list leaves no effect selected, rather than the default set.
  LoadText("[Set]\r\nuseeffects=\r\n");
  EXPECT_TRUE(SaverSettings.UseEffects.none());
}

TEST_F(SaverSettingsTest, UseMciForMp3FollowsMediaPlayerMp3) {
  // The global UseMciForMp3 is set again from MediaPlayerMp3 on each read.
  LoadText("[Set]\r\nMediaPlayerMp3=1\r\n");
  EXPECT_TRUE(SaverSettings.MediaPlayerMp3);
  EXPECT_TRUE(UseMciForMp3);
  LoadText("[Set]\r\nMediaPlayerMp3=0\r\n");
  EXPECT_FALSE(UseMciForMp3);
}

TEST_F(SaverSettingsTest, WriteBackRewritesTheFileAndKeepsWhatItDoesNotOwn) {
  // Keys present in [Set] stay in place with normalized values ("PlayMusic=2" is written as 1).
  // Unknown keys and the lower-case useeffects line are kept as written, and missing keys follow
  // in table order. Comments, blank lines and lines before the first section are dropped, and line
  // ends become CRLF. Other sections keep their entries in file order, and "fontname" is rewritten
  // in place as FontName.
  LoadText(
      "; made by the builder\r\n"
      "stray=before any section\r\n"
      "[Set]\r\n"
      "WebInterval=30\r\n"
      "; a comment\r\n"
      "\r\n"
      "PlayMusic=2\n"
      "Unknown Key=kept as is\r\n"
      "useeffects=1,2,\r\n"
      "Website=w.example\r\n"
      "\r\n\r\n"
      "[Pictures]\r\n"
      "b.jpg\r\n"
      "a.jpg\r\n"
      "[Web]\r\n"
      "http://one.example/\r\n"
      "; not an entry\r\n"
      "C:\\pages\\two.html\r\n"
      "[Caption]\r\n"
      "fontname=Arial\r\n"
      "[Music]\r\n"
      "song.mp3\r\n");
  EXPECT_TRUE(SaverSettings.PlayMusic);
  std::string error;
  ASSERT_TRUE(WriteSettingsFile(&error)) << error;

  const std::string expected =
      Section("Set", [] {
        Lines set = {"WebInterval=30", "PlayMusic=1", "Unknown Key=kept as is", "useeffects=1,2,",
                     "Website=w.example"};
        for (const std::string& line : Without(kSetDefaults, {"WebInterval", "PlayMusic"}))
          set.push_back(line);
        return set;
      }()) +
      Section("Pictures", {"b.jpg", "a.jpg"}) +
      Section("Web", {"http://one.example/", "C:\\pages\\two.html"}) +
      Section("Caption", [] {
        Lines caption = Without(kCaptionDefaults, {"FontName"});
        caption.insert(caption.begin(), "FontName=Arial");
        return caption;
      }()) +
      Section("Music", {"song.mp3"});
  EXPECT_EQ(dir_.Read("saver.002"), expected);
  // No Author entry appears when there was none.
  IniDocument reread;
  reread.LoadFile(SettingsFile);
  EXPECT_FALSE(reread.Find("Set", "Author"));
  // Nothing is left beside the file.
  std::vector<std::string> names;
  // Only the settings file remains in the folder: no temporary or backup file is left beside it.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"saver.002"});
}

TEST_F(SaverSettingsTest, MissingIconFileIsAddedAtTheEndOfSet) {
  // A missing IconFile is appended at the end of [Set], not at its place in the table, and [Web]
  // stays before [Caption].
  const Lines set = Without(kSetDefaults, {"IconFile"});
  LoadText(Section("Set", set) + Section("Web", {"http://a/"}) + Section("Caption", kCaptionDefaults));
  ASSERT_TRUE(WriteSettingsFile());
  Lines expected = set;
  expected.push_back("IconFile=");
  EXPECT_EQ(dir_.Read("saver.002"),
            Section("Set", expected) + Section("Web", {"http://a/"}) + Section("Caption", kCaptionDefaults));
}

// With no file on disk, the write creates [Set] and then [Caption], holding every default except
// the changed WebInterval.
TEST_F(SaverSettingsTest, FirstWriteBackCreatesTheFile) {
  Load();
  SaverSettings.WebInterval = 25;
  ASSERT_TRUE(WriteSettingsFile());
  Lines set = kSetDefaults;
  std::replace(set.begin(), set.end(), std::string("WebInterval=10"), std::string("WebInterval=25"));
  EXPECT_EQ(dir_.Read("saver.002"), Section("Set", set) + Section("Caption", kCaptionDefaults));
}

// Each failure returns false, names SettingsFile in the error, creates no folder and leaves the
// existing contents untouched.
TEST_F(SaverSettingsTest, FailedSaveNamesTheFileAndChangesNothingOnDisk) {
  const std::string original = "[Set]\r\nWebInterval=30\r\n; comment\r\n";
  dir_.Write("saver.002", original);
  Load();
  SaverSettings.WebInterval = 99;

  // The folder of the settings file does not exist.
  SettingsFile = dir_ / "gone/saver.002";
  std::string error;
  EXPECT_FALSE(WriteSettingsFile(&error));
  EXPECT_NE(error.find(SettingsFile), std::string::npos) << error;
  EXPECT_FALSE(platform::FolderExists(dir_ / "gone"));

  // The settings file's name is taken by a folder.
  dir_.Write("folder.002/inside", "x");
  SettingsFile = dir_ / "folder.002";
  error.clear();
  EXPECT_FALSE(WriteSettingsFile(&error));
  EXPECT_NE(error.find(SettingsFile), std::string::npos) << error;
  EXPECT_EQ(dir_.Read("folder.002/inside"), "x");

  EXPECT_EQ(dir_.Read("saver.002"), original);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.002", "saver.002"}));
}

TEST_F(SaverSettingsTest, FailedSaveInAReadOnlyFolderKeepsTheOldFile) {
  // The check is skipped for root, because permission bits do not stop it from writing.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  const std::string original = "[Set]\r\nWebInterval=30\r\n; comment\r\n";
  SettingsFile = dir_.Write("ro/saver.002", original);
  Load();
  SaverSettings.WebInterval = 99;
  // The folder is made read-only only after the file exists; the old content must survive the
  // failed save.
  ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
  std::string error;
  EXPECT_FALSE(WriteSettingsFile(&error));
  EXPECT_NE(error.find(SettingsFile), std::string::npos) << error;
  EXPECT_EQ(dir_.Read("ro/saver.002"), original);
}

}  // namespace
}  // namespace websaver
