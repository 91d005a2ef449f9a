/*
 * Checks the model behind the settings dialog and preview. It covers how stored settings become
 * dialog choices and back (ChoicesFromSettings, then StoreChoices), how header texts, page
 * visibility and openable addresses are derived, and when the static preview picture is used. Each
 * test starts from Defaults(), so only the fields a test sets differ. The last fixture resets the
 * shared startup state around each test, since StaticPreviewAvailable reads and rewrites the
 * global SaverSettings.
 */
#include <gtest/gtest.h>

#include "dialog/config_model.h"
#include "preview/preview_forms.h"
#include "settings/saver_settings.h"
#include "test_support.h"

namespace websaver {
namespace {

// Reads an empty IniDocument so every field takes its default; nothing here creates the folder
// path passed in.
TSaverSetting Defaults() {
  TSaverSetting s;
  ReadSettings(IniDocument(), "/opt/websaver/", s);
  return s;
}

TEST(ConfigChoicesTest, SequenceCodesShowAndStore) {
  struct Case {
    std::uint8_t stored;
    int shown;
    std::uint8_t back;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, -1, 2}, {255, -1, 2}};
  for (const Case& c : cases) {
    TSaverSetting s = Defaults();
    s.WebSequence = c.stored;
    ConfigChoices choices = ChoicesFromSettings(s);
    EXPECT_EQ(choices.sequence, c.shown) << int(c.stored);
    StoreChoices(choices, s);
    EXPECT_EQ(s.WebSequence, c.back) << int(c.stored);
  }
}

TEST(ConfigChoicesTest, IntervalShowsInsideItsBounds) {
  // The interval is clamped to 1..10000 for display: 0 and -5 show as 1, and 10001 shows as 10000.
  // StoreChoices then writes the clamped value back.
  for (auto [stored, shown] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {30, 30}, {10000, 10000}, {10001, 10000}}) {
    TSaverSetting s = Defaults();
    s.WebInterval = stored;
    ConfigChoices c = ChoicesFromSettings(s);
    EXPECT_EQ(c.webInterval, shown) << stored;
    StoreChoices(c, s);
    EXPECT_EQ(s.WebInterval, shown) << stored;
  }
}

TEST(ConfigChoicesTest, TypedIntervalText) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {{"42", 42},      {" 7 ", 7},      {"+8", 8},         {"0", 1},       {"-3", 1},
               {"10001", 10000}, {"99999999999999999999", 10000}, {"", 1}, {"abc", 1}, {"12abc", 1},
               {"1.5", 1},      {"-", 1}};
  // Text that is not a plain, optionally signed integer once blanks are trimmed gives 1, as
  // "12abc", "1.5" or "-" do. Values out of range clamp like the stored interval, even a 20-digit
  // one.
  for (const Case& c : cases) EXPECT_EQ(IntervalFromText(c.text), c.value) << '"' << c.text << '"';
}

// Every field of the dialog goes to its own place: flip each choice alone
// and see exactly that field change.
TEST(ConfigChoicesTest, EachControlMapsToItsField) {
  TSaverSetting s = Defaults();
  // A non-empty music list shows the music box, so flipping playMusic reaches PlayMusic instead of
  // the hidden-box rule.
  s.MusicList = {"a.mp3"};
  const ConfigChoices base = ChoicesFromSettings(s);
  struct Flip {
    // Member pointers pair each bool choice with the field it must land in, so one loop covers all
    // twelve controls.
    bool ConfigChoices::*choice;
    bool TSaverSetting::*field;
  } flips[] = {
      {&ConfigChoices::webOffline, &TSaverSetting::WebOffline},
      {&ConfigChoices::webHideScrollBar, &TSaverSetting::WebHideScrollBar},
      {&ConfigChoices::webFlatBorder, &TSaverSetting::WebFlatBorder},
      {&ConfigChoices::webStopPopup, &TSaverSetting::WebStopPopup},
      {&ConfigChoices::webShowStatus, &TSaverSetting::WebShowStatus},
      {&ConfigChoices::webLastPage, &TSaverSetting::WebLastPage},
      {&ConfigChoices::playMusic, &TSaverSetting::PlayMusic},
      {&ConfigChoices::mouseMove, &TSaverSetting::MouseMove},
      {&ConfigChoices::mousePress, &TSaverSetting::MousePress},
      {&ConfigChoices::keyboardPress, &TSaverSetting::KeyboardPress},
      {&ConfigChoices::showCursor, &TSaverSetting::ShowCursor},
      {&ConfigChoices::onlyEscKeyExit, &TSaverSetting::OnlyEscKeyExit},
  };
  for (const Flip& f : flips) {
    // The starting choice must mirror its field, which also checks ChoicesFromSettings.
    EXPECT_EQ(base.*f.choice, s.*f.field);
    ConfigChoices c = base;
    c.*f.choice = !(c.*f.choice);
    TSaverSetting out = s;
    StoreChoices(c, out);
    EXPECT_EQ(out.*f.field, !(s.*f.field));
    // Every other paired field must keep its value, which catches two controls wired to one field.
    for (const Flip& other : flips) {
      if (other.field != f.field) {
        EXPECT_EQ(out.*other.field, s.*other.field);
      }
    }
  }
}

TEST(ConfigChoicesTest, MusicBoxOnlyWithMusic) {
  TSaverSetting s = Defaults();
  s.PlayMusic = false;
  ConfigChoices c = ChoicesFromSettings(s);  // no music: hidden, keeps its checked state
  EXPECT_FALSE(c.playMusicShown);
  EXPECT_TRUE(c.playMusic);
  c.playMusic = false;  // a hidden box stores true whatever its state
  StoreChoices(c, s);
  EXPECT_TRUE(s.PlayMusic);

  // With a song listed, the box is shown and its unchecked state is stored as given.
  s.MusicList = {"song.mp3"};
  s.PlayMusic = false;
  c = ChoicesFromSettings(s);
  EXPECT_TRUE(c.playMusicShown);
  EXPECT_FALSE(c.playMusic);
  StoreChoices(c, s);
  EXPECT_FALSE(s.PlayMusic);
}

TEST(ConfigChoicesTest, EnablingRuleOfTheExitBoxes) {
  // The exit boxes are enabled only when both flags are false.
  EXPECT_TRUE(ExitBoxesEnabled(false, false));
  EXPECT_FALSE(ExitBoxesEnabled(true, false));
  EXPECT_FALSE(ExitBoxesEnabled(false, true));
  EXPECT_FALSE(ExitBoxesEnabled(true, true));
  // Disabled boxes still store what they show.
  TSaverSetting s = Defaults();
  ConfigChoices c = ChoicesFromSettings(s);
  // All four boxes set at once must all reach the settings, whatever the enabling rule would show.
  c.onlyEscKeyExit = true;
  c.mouseMove = c.mousePress = c.keyboardPress = true;
  StoreChoices(c, s);
  EXPECT_TRUE(s.MouseMove && s.MousePress && s.KeyboardPress && s.OnlyEscKeyExit);
}

TEST(HeaderTextsTest, TitlesAndCredit) {
  TSaverSetting s = Defaults();
  // With an empty name, the window title ends in its separator and the title itself is empty.
  s.ScrName = "";
  HeaderTexts h = MakeHeaderTexts(s);
  EXPECT_EQ(h.windowTitle, "Web Saver Setting - ");
  EXPECT_EQ(h.title, "");
  s.ScrName = "Ocean Pages";
  EXPECT_EQ(MakeHeaderTexts(s).windowTitle, "Web Saver Setting - Ocean Pages");
  // The credit shows by default; either resell or HideTrevixText hides it.
  EXPECT_TRUE(MakeHeaderTexts(s).showCredit);
  s.resell = true;
  EXPECT_FALSE(MakeHeaderTexts(s).showCredit);
  s.resell = false;
  s.HideTrevixText = true;
  EXPECT_FALSE(MakeHeaderTexts(s).showCredit);
}

TEST(HeaderTextsTest, WebSiteAndMailVariants) {
  const std::string long_site = "http://" + std::string(120, 'x');
  struct Case {
    std::string site, mail;
    std::string shown, siteHint, authorHint;
    bool authorIsLink, authorOnSiteLine;
  } cases[] = {
      {"http://example.com/a", "", "example.com/a", "http://example.com/a", "", false, false},
      {"HTTP://Example.com", "", "Example.com", "HTTP://Example.com", "", false, false},
      {"https://example.com", "", "https://example.com", "https://example.com", "", false, false},
      {long_site, "", std::string(100, 'x'), long_site, "", false, false},
      {"www.example.com", "ann@example.com", "www.example.com", "www.example.com", "mailto:ann@example.com", true,
       false},
      {"", "ann@example.com", "ann@example.com", "mailto:ann@example.com", "", false, false},
      {"", "", "", "", "", false, true},
  };
  for (const Case& c : cases) {
    TSaverSetting s = Defaults();
    s.Author = "Ann";
    s.Website = c.site;
    s.ScrEmail = c.mail;
    HeaderTexts h = MakeHeaderTexts(s);
    EXPECT_EQ(h.author, "Ann");
    EXPECT_EQ(h.site, c.shown) << c.site << "|" << c.mail;
    EXPECT_EQ(h.siteHint, c.siteHint) << c.site << "|" << c.mail;
    EXPECT_EQ(h.authorHint, c.authorHint) << c.site << "|" << c.mail;
    EXPECT_EQ(h.authorIsLink, c.authorIsLink) << c.site << "|" << c.mail;
    EXPECT_EQ(h.authorOnSiteLine, c.authorOnSiteLine) << c.site << "|" << c.mail;
  }
}

TEST(PageVisibilityTest, NoUserSettingLeavesTheReadme) {
  // With the first flag set, the options and exit pages are hidden and index 2 is selected; the
  // second flag decides whether the readme stays.
  PageVisibility all = MakePageVisibility(false, false);
  EXPECT_TRUE(all.options && all.exitConditions && all.readme);
  EXPECT_EQ(all.selected, 0);
  PageVisibility readme = MakePageVisibility(true, true);
  EXPECT_FALSE(readme.options || readme.exitConditions);
  EXPECT_TRUE(readme.readme);
  EXPECT_EQ(readme.selected, 2);
  PageVisibility none = MakePageVisibility(true, false);
  EXPECT_FALSE(none.options || none.exitConditions || none.readme);
  EXPECT_EQ(none.selected, 2);
}

TEST(AddressTest, BannerAddress) {
  EXPECT_EQ(BannerAddress(""), "");
  EXPECT_EQ(BannerAddress("example.com/x"), "http://example.com/x");
  EXPECT_EQ(BannerAddress("https://example.com"), "https://example.com");
  EXPECT_EQ(BannerAddress("go?u=http://example.com"), "go?u=http://example.com");  // "://" anywhere
}

TEST(AddressTest, OnlyWebAndMailAddressesAreOpened) {
  struct Case {
    const char* given;
    const char* opened;
  } cases[] = {
      {"http://example.com", "http://example.com"},
      {"HTTPS://example.com/a?b=c", "HTTPS://example.com/a?b=c"},
      {"ftp://example.com/f", "ftp://example.com/f"},
      {"mailto:ann@example.com", "mailto:ann@example.com"},
      {"www.example.com", "http://www.example.com"},
      {"go?u=http://example.com", ""},
      {"file:///etc/passwd", ""},
      {"smb://host/share", ""},
      {"/usr/bin/xterm", "http:///usr/bin/xterm"},
      {"--help", "http://--help"},
      {"mailto:", ""},
      {"http://a\nb", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenableAddress(c.given), c.opened) << c.given;
}

}  // namespace
}  // namespace websaver

namespace websaver {
namespace {

class StaticPreviewTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps SaverSettings changes from leaking between tests.
  void SetUp() override { testing::ResetStartupState(); }
  void TearDown() override { testing::ResetStartupState(); }
  testing::TempDir dir_;
};

TEST_F(StaticPreviewTest, ThePictureOnlyWhenItIsOnAndExists) {
  const std::string picture = dir_.Write("still.png", "picture bytes");
  struct Case {
    bool use;
    std::string image;
    bool available;
  } cases[] = {{true, picture, true}, {true, dir_ / "missing.png", false}, {false, picture, false}};
  for (const Case& c : cases) {
    SaverSettings.Build_UseStaticPreview = c.use;
    SaverSettings.Build_StaticImage = c.image;
    // The picture is available only when the switch is on and the file exists on disk.
    EXPECT_EQ(StaticPreviewAvailable(), c.available) << c.use << " " << c.image;
  }
  // Switched off, the entry is not even resolved.
  SaverSettings.Build_UseStaticPreview = false;
  // While the switch is off, the "(File) " entry stays untouched; turning it on resolves the entry
  // and rewrites Build_StaticImage to the plain path.
  SaverSettings.Build_StaticImage = "(File) " + picture;
  EXPECT_FALSE(StaticPreviewAvailable());
  EXPECT_EQ(SaverSettings.Build_StaticImage, "(File) " + picture);
  SaverSettings.Build_UseStaticPreview = true;
  EXPECT_TRUE(StaticPreviewAvailable());
  EXPECT_EQ(SaverSettings.Build_StaticImage, picture);
}

}  // namespace
}  // namespace websaver
