/*
 * Tests UserKeyStore, which keeps named keys holding string and DWORD values in a text file. Each
 * key is a bracketed line, and each value is a quoted name, or @ for the default value, set to a
 * quoted string or to dword: with hex digits. Load reads the file, and a missing file gives an
 * empty store. The Set and CreateKey calls change the store in memory, and Commit writes it back,
 * merging with whatever the file holds by then, or throws a KeyStoreError that names the file. The
 * tests cover escaping of awkward text, reading a file written by hand, case-insensitive names and
 * the rejection of key names that contain line breaks.
 */
#include <gtest/gtest.h>

#include "platform/key_store.h"
#include "test_support.h"

namespace websaver::platform {
namespace {

using websaver::testing::TempDir;

const char* const kKey = "Software\\Halvane\\saver.scr";

TEST(UserKeyStore, DefaultFileLiesInTheConfigurationFolder) {
  websaver::testing::ConfigHome home;
  // The default file is websaver/keys.reg under the folder that ConfigHome reports.
  EXPECT_EQ(UserKeyStore::DefaultFile(), home.dir() / "websaver/keys.reg");
}

TEST(UserKeyStore, MissingFileIsAnEmptyStore) {
  TempDir dir;
  UserKeyStore store(dir / "keys.reg");
  // Loading a missing file succeeds and creates nothing, and every lookup then comes back empty.
  EXPECT_TRUE(store.Load());
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_FALSE(store.Value(kKey, "WebInterval"));
  EXPECT_FALSE(store.ReadDWord(kKey, "WebInterval"));
  EXPECT_FALSE(FileExists(dir / "keys.reg"));
}

TEST(UserKeyStore, RoundTripsTypedValuesThroughTheFile) {
  TempDir dir;
  // Each text holds something the file format could misread: quotes, backslashes, literal escape
  // sequences, line ends, brackets, a leading ";", "=" signs, blanks, the empty string or
  // non-ASCII bytes. The last entry puts such characters into the value name instead.
  const std::pair<const char*, std::string> texts[] = {
      {"quotes", "say \"hi\""},
      {"backslashes", "C:\\Program Files\\Saver\\"},
      {"escapes", "\\n is not a newline, \\\" is not a quote"},
      {"lines", "one\ntwo\r\nthree\r"},
      {"section", "[Control Panel\\desktop]"},
      {"comment", "; not a comment"},
      {"assign", "a=\"b\"=c"},
      {"blanks", "  padded  "},
      {"empty", ""},
      {"utf8", "caf\xc3\xa9"},
      {"we\"ird\\ na=me", "value of an odd name"},
  };
  {
    UserKeyStore store(dir / "keys.reg");
    ASSERT_TRUE(store.Load());
    // The empty name is the key's default value, which appears as @ in a file written by hand.
    store.SetString(kKey, "", "/opt/saver default");
    for (const auto& [name, text] : texts) store.SetString(kKey, name, text);
    store.SetDWord(kKey, "Zero", 0);
    // 0 and 0xFFFFFFFF test both ends of the unsigned 32-bit range.
    store.SetDWord(kKey, "Max", 0xFFFFFFFFu);
    store.SetDWord(kKey, "Thirty", 30);
    store.Commit();
  }
  UserKeyStore store(dir / "keys.reg");
  ASSERT_TRUE(store.Load());
  ASSERT_TRUE(store.KeyExists(kKey));
  auto def = store.Value(kKey, "");
  ASSERT_TRUE(def);
  EXPECT_EQ(def->text, "/opt/saver default");
  for (const auto& [name, text] : texts) {
    auto v = store.Value(kKey, name);
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->type, KeyValue::Type::String) << name;
    EXPECT_EQ(v->text, text) << name;
  }
  EXPECT_EQ(store.ReadDWord(kKey, "Zero"), 0u);
  EXPECT_EQ(store.ReadDWord(kKey, "Max"), 0xFFFFFFFFu);
  EXPECT_EQ(store.ReadDWord(kKey, "Thirty"), 30u);
  // Reading a string value as a DWORD throws, while a missing value only gives an empty result.
  EXPECT_THROW(store.ReadDWord(kKey, "quotes"), KeyStoreError);
  // Values with control characters or brackets stay values: no new key.
  EXPECT_FALSE(store.KeyExists("Control Panel\\desktop"));
}

TEST(UserKeyStore, ReadsAHandWrittenFile) {
  TempDir dir;
  dir.Write("keys.reg",
            "; comment\r\n"
            "\r\n"
            "[Software\\Halvane\\saver.scr]\r\n"
            "@=\"/opt/saver\"\r\n"
            "\"WebInterval\"=dword:0000001e\r\n"
            "\"Name\"=\"a \\\"quoted\\\" \\\\ text\"\r\n"
            "\"Broken\"=dword:xyz\r\n"
            "\"Unterminated\"=\"abc\r\n"
            "\r\n"
            "[Control Panel\\desktop]\r\n"
            "\"ScreenSaveActive\"=\"1\"\r\n");
  // dword values are hex, so 0000001e reads as 30. A broken dword and an unterminated string are
  // skipped rather than failing Load, and the rest of the file still loads.
  UserKeyStore store(dir / "keys.reg");
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.Value(kKey, "")->text, "/opt/saver");
  EXPECT_EQ(store.ReadDWord(kKey, "WebInterval"), 30u);
  EXPECT_EQ(store.Value(kKey, "Name")->text, "a \"quoted\" \\ text");
  EXPECT_FALSE(store.Value(kKey, "Broken"));
  EXPECT_FALSE(store.Value(kKey, "Unterminated"));
  EXPECT_EQ(store.Value("Control Panel\\desktop", "ScreenSaveActive")->text, "1");
}

TEST(UserKeyStore, NamesIgnoreCase) {
  TempDir dir;
  UserKeyStore store(dir / "keys.reg");
  // Both calls name the same key and value in different case, so the second write replaces the
  // first. The file then holds one section and the value 40, with no trace of 30, which is hex 1e.
  store.SetDWord("Software\\Halvane\\Saver.SCR", "WebInterval", 30);
  store.SetDWord("SOFTWARE\\halvane\\saver.scr", "WEBINTERVAL", 40);
  store.Commit();

  UserKeyStore reread(dir / "keys.reg");
  ASSERT_TRUE(reread.Load());
  EXPECT_TRUE(reread.KeyExists("software\\HALVANE\\SAVER.scr"));
  // A leading backslash in a key name is ignored when names are matched.
  EXPECT_TRUE(reread.KeyExists("\\Software\\Halvane\\saver.scr"));
  EXPECT_EQ(reread.ReadDWord(kKey, "webinterval"), 40u);
  // One key with one value, not two of each.
  const std::string text = dir.Read("keys.reg");
  EXPECT_EQ(text.find("[", text.find("[") + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("dword:0000001e"), std::string::npos) << text;
}

TEST(UserKeyStore, CreatedKeyExistsWithoutValues) {
  TempDir dir;
  UserKeyStore store(dir / "keys.reg");
  // CreateKey alone makes an empty key that survives Commit, and its parent path does not become a
  // key of its own.
  store.CreateKey(kKey);
  store.Commit();
  UserKeyStore reread(dir / "keys.reg");
  ASSERT_TRUE(reread.Load());
  EXPECT_TRUE(reread.KeyExists(kKey));
  EXPECT_FALSE(reread.KeyExists("Software\\Halvane"));
}

TEST(UserKeyStore, CommitKeepsWhatOthersStoredMeanwhile) {
  TempDir dir;
  {
    UserKeyStore first(dir / "keys.reg");
    first.SetString("Control Panel\\desktop", "SCRNSAVE.EXE", "/opt/saver.scr");
    first.SetDWord(kKey, "WebInterval", 10);
    first.Commit();
  }
  // Both stores load the same file. a commits first, then b commits without reloading, and b's
  // commit must merge a's changes rather than overwrite them, while b's WebInterval of 20 replaces
  // the 10 written earlier.
  UserKeyStore a(dir / "keys.reg"), b(dir / "keys.reg");
  ASSERT_TRUE(a.Load());
  ASSERT_TRUE(b.Load());
  a.SetDWord(kKey, "WebOffline", 1);
  a.SetDWord("Software\\Halvane\\other.scr", "WebInterval", 5);
  a.Commit();
  b.SetDWord(kKey, "WebInterval", 20);
  b.Commit();

  UserKeyStore reread(dir / "keys.reg");
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.Value("Control Panel\\desktop", "SCRNSAVE.EXE")->text, "/opt/saver.scr");
  EXPECT_EQ(reread.ReadDWord(kKey, "WebOffline"), 1u);
  EXPECT_EQ(reread.ReadDWord(kKey, "WebInterval"), 20u);
  EXPECT_EQ(reread.ReadDWord("Software\\Halvane\\other.scr", "WebInterval"), 5u);
  // The committing store sees the merged state too.
  EXPECT_EQ(b.ReadDWord(kKey, "WebOffline"), 1u);
}

TEST(UserKeyStore, FailedCommitThrowsNamingTheFile) {
  TempDir dir;
  // One path fails because a file stands where its folder should be, the other because a folder
  // has the target's name.
  const std::string blocked[] = {
      dir.Write("plain-file", "x") + "/keys.reg",  // its folder is a file
      dir / "folder.reg",                          // the file is a folder
  };
  platform::MakeFolders(dir / "folder.reg");
  for (const std::string& file : blocked) {
    UserKeyStore store(file);
    store.SetDWord(kKey, "WebInterval", 30);
    try {
      store.Commit();
      ADD_FAILURE() << "Commit to " << file << " did not fail";
    } catch (const KeyStoreError& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
  // The failed commits must leave both obstacles untouched.
  EXPECT_EQ(dir.Read("plain-file"), "x");
  EXPECT_TRUE(platform::FolderExists(dir / "folder.reg"));
}

TEST(UserKeyStore, KeyNamesCannotSmuggleInOtherKeys) {
  TempDir dir;
  UserKeyStore store(dir / "keys.reg");
  // A CR or LF in a key name could start a new bracketed line in the file, so both setting a value
  // under such a key and creating it must throw.
  for (const char* crafted : {"Software\\Halvane\\a]\n[Control Panel\\desktop",
                              "Software\\Halvane\\a]\r[Control Panel\\desktop"}) {
    EXPECT_THROW(store.SetString(crafted, "SCRNSAVE.EXE", "/tmp/evil"), KeyStoreError);
    EXPECT_THROW(store.CreateKey(crafted), KeyStoreError);
  }
  store.SetDWord(kKey, "WebInterval", 30);
  store.Commit();
  UserKeyStore reread(dir / "keys.reg");
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.ReadDWord(kKey, "WebInterval"), 30u);
  // The rejected calls leave nothing behind, and only the valid value reaches the file.
  EXPECT_FALSE(reread.KeyExists("Control Panel\\desktop"));
}

}  // namespace
}  // namespace websaver::platform
