#include <gtest/gtest.h>

#include <sstream>

#include "host/startup.h"
#include "platform/key_store.h"
#include "settings/saver_settings.h"
#include "settings/user_settings.h"
#include "test_support.h"

namespace websaver {
namespace {

using platform::UserKeyStore;

const char* const kKey = "Software\\Halvane\\My Saver.scr";

// Every written key of the record, as the write-back would store it: a
// complete picture of the record to compare before and after.
std::string Snapshot(const TSaverSetting& s) {
  IniDocument ini;
  WriteSettings(s, ini);
  return ini.Serialize();
}

class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetStartupState();
    ExePath = "/opt/savers/My Saver.scr";
    // The settings file's values: the defaults.
    ReadSettings(IniDocument(), "/opt/websaver/", SaverSettings);
  }
  void TearDown() override { testing::ResetStartupState(); }

  // Stores DWORD values under the saver's key in the user's store.
  void Store(std::initializer_list<std::pair<const char*, std::uint32_t>> values,
             const std::string& key = kKey) {
    UserKeyStore store;
    ASSERT_TRUE(store.Load());
    for (auto [name, value] : values) store.SetDWord(key, name, value);
    store.Commit();
  }

  testing::ConfigHome home_;
};

TEST_F(UserSettingsTest, KeyIsNamedAfterTheExecutableFileName) {
  EXPECT_EQ(UserSettingsKey(), kKey);
  ExePath = "/home/ann/bin/saver";
  EXPECT_EQ(UserSettingsKey(), "Software\\Halvane\\saver");
}

TEST_F(UserSettingsTest, WithoutTheKeyNothingChanges) {
  const std::string before = Snapshot(SaverSettings);
  ReadUserSettings();  // no store file at all
  EXPECT_EQ(Snapshot(SaverSettings), before);

  // Values stored under another name, as for a saver that was renamed.
  Store({{"WebInterval", 99}, {"MouseMoveExit", 1}}, "Software\\Halvane\\Old Name.scr");
  ReadUserSettings();
  EXPECT_EQ(Snapshot(SaverSettings), before);
}

TEST_F(UserSettingsTest, StoredValuesOverrideTheFile) {
  Store({{"MouseMoveExit", 1},
         {"MousePressExit", 0},
         {"KeyboardPressExit", 0},
         {"showcursor", 7},  // names ignore case; any non-zero number is true
         {"OnlyEscKeyExit", 1},
         {"WebSequence", 258},
         {"WebInterval", 0},
         {"WebOffline", 1},
         {"WebHideScrollBar", 0},
         {"WebFlatBorder", 0},
         {"WebStopPopup", 0},
         {"WebShowStatus", 0},
         {"WebLastPage", 1},
         {"PlayMusic", 0},
         // Values of the other saver kinds are not read by this one.
         {"ImageInterval", 99},
         {"BackgroundColor", 255},
         {"CaptionForceHide", 0},
         {"FlashSize", 3},
         {"VideoMute", 1}});
  ReadUserSettings();
  const TSaverSetting& s = SaverSettings;
  EXPECT_TRUE(s.MouseMove);
  EXPECT_FALSE(s.MousePress);
  EXPECT_FALSE(s.KeyboardPress);
  EXPECT_TRUE(s.ShowCursor);
  EXPECT_TRUE(s.OnlyEscKeyExit);
  EXPECT_EQ(s.WebSequence, 2);
  EXPECT_EQ(s.WebInterval, 0);
  EXPECT_TRUE(s.WebOffline);
  EXPECT_FALSE(s.WebHideScrollBar);
  EXPECT_FALSE(s.WebFlatBorder);
  EXPECT_FALSE(s.WebStopPopup);
  EXPECT_FALSE(s.WebShowStatus);
  EXPECT_TRUE(s.WebLastPage);
  EXPECT_FALSE(s.PlayMusic);
  EXPECT_EQ(s.ImageInterval, 3);
  EXPECT_EQ(s.BackgroundColor, 0);
  EXPECT_FALSE(s.ForceHide);
  EXPECT_EQ(s.FlashSize, 0);
  EXPECT_FALSE(s.VideoMute);
}

TEST_F(UserSettingsTest, AbsentValuesKeepTheFileValues) {
  Store({{"WebOffline", 1}});
  TSaverSetting expected = SaverSettings;
  expected.WebOffline = true;
  ReadUserSettings();
  EXPECT_EQ(Snapshot(SaverSettings), Snapshot(expected));
}

TEST_F(UserSettingsTest, ValueOfTheWrongTypeStopsTheReading) {
  {
    UserKeyStore store;
    store.SetDWord(kKey, "MouseMoveExit", 1);
    store.SetDWord(kKey, "WebSequence", 2);
    store.SetString(kKey, "WebInterval", "30");
    store.SetDWord(kKey, "WebOffline", 1);
    store.SetDWord(kKey, "PlayMusic", 0);
    store.Commit();
  }
  ReadUserSettings();
  const TSaverSetting& s = SaverSettings;
  EXPECT_TRUE(s.MouseMove);
  EXPECT_EQ(s.WebSequence, 2);
  EXPECT_EQ(s.WebInterval, 10);
  EXPECT_FALSE(s.WebOffline);
  EXPECT_TRUE(s.PlayMusic);
}

TEST_F(UserSettingsTest, WritesExactlyTheFourteenValuesAsDWords) {
  {
    // Something else of the same saver's key and of other keys stays.
    UserKeyStore store;
    store.SetString(kKey, "", "/opt/websaver/");
    store.SetDWord(kKey, "ImageInterval", 7);
    store.SetString("Control Panel\\desktop", "ScreenSaveActive", "1");
    store.Commit();
  }
  TSaverSetting& s = SaverSettings;
  s.MouseMove = true;
  s.MousePress = false;
  s.KeyboardPress = true;
  s.ShowCursor = true;
  s.OnlyEscKeyExit = false;
  s.WebSequence = 200;
  s.WebInterval = -1;
  s.WebOffline = true;
  s.WebHideScrollBar = false;
  s.WebFlatBorder = true;
  s.WebStopPopup = false;
  s.WebShowStatus = true;
  s.WebLastPage = true;
  s.PlayMusic = false;
  // Fields that belong to no written value.
  s.ImageInterval = 55;
  s.ForceHide = true;
  const TSaverSetting written = s;
  WriteUserSettings();

  UserKeyStore store;
  ASSERT_TRUE(store.Load());
  const std::pair<const char*, std::uint32_t> expected[] = {
      {"MouseMoveExit", 1},    {"MousePressExit", 0}, {"KeyboardPressExit", 1},
      {"ShowCursor", 1},       {"OnlyEscKeyExit", 0}, {"WebSequence", 200},
      {"WebInterval", 0xFFFFFFFFu}, {"WebOffline", 1}, {"WebHideScrollBar", 0},
      {"WebFlatBorder", 1},    {"WebStopPopup", 0},   {"WebShowStatus", 1},
      {"WebLastPage", 1},      {"PlayMusic", 0}};
  for (auto [name, value] : expected) {
    auto v = store.Value(kKey, name);
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->type, platform::KeyValue::Type::DWord) << name;
    EXPECT_EQ(v->dword, value) << name;
  }
  EXPECT_EQ(store.Value(kKey, "")->text, "/opt/websaver/");
  EXPECT_EQ(store.ReadDWord(kKey, "ImageInterval"), 7u);
  EXPECT_EQ(store.Value("Control Panel\\desktop", "ScreenSaveActive")->text, "1");
  // Nothing else is written: the key holds its old values and the fourteen,
  // in the order they were written.
  std::vector<std::string> names;
  {
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(store.file(), text));
    std::istringstream lines(text);
    bool inKey = false;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] == '[') inKey = line == std::string("[") + kKey + "]";
      else if (inKey && !line.empty()) names.push_back(line.substr(0, line.find('=')));
    }
  }
  std::vector<std::string> expectedNames = {"@", "\"ImageInterval\""};
  for (auto [name, value] : expected) expectedNames.push_back(std::string("\"") + name + "\"");
  EXPECT_EQ(names, expectedNames);

  // Read back over the file's values, the record is as it was written.
  ReadSettings(IniDocument(), "/opt/websaver/", SaverSettings);
  ReadUserSettings();
  TSaverSetting expectedRecord = written;
  expectedRecord.ImageInterval = 3;
  expectedRecord.ForceHide = false;
  EXPECT_EQ(Snapshot(SaverSettings), Snapshot(expectedRecord));
}

TEST_F(UserSettingsTest, WriteThatCannotBeStoredThrowsNamingTheStore) {
  testing::TempDir dir;
  const std::string file = dir.Write("not-a-folder", "x") + "/keys.reg";
  UserKeyStore store(file);
  try {
    WriteUserSettings(store);
    FAIL() << "no error";
  } catch (const platform::KeyStoreError& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace websaver
