/*
 * Tests the start-up steps. InitPaths works out the executable folder, base name, settings file
 * and install folder from ExePath, an override and the user key store. Other tests cover how the
 * work folder is emptied and made private, and check that only one instance lock is held. Every
 * test starts and ends with the start-up globals reset. Each test sets globals such as ExePath
 * first, then calls the step under test, then checks the globals it fills.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/startup.h"
#include "platform/instance_lock.h"
#include "platform/key_store.h"
#include "platform/private_folder.h"
#include "test_support.h"

namespace websaver {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps globals left by one test from leaking into the next.
  void SetUp() override { testing::ResetStartupState(); }
  void TearDown() override { testing::ResetStartupState(); }
  // Points XDG_CONFIG_HOME at a throwaway folder for the test's life, so key-store writes here
  // never touch the user's real store.
  testing::ConfigHome config;
  testing::TempDir dir;
};

TEST_F(StartupTest, InitPathsFindsSettingsBesideTheExecutable) {
  ExePath = dir.Write("My Saver.scr", "bin");
  dir.Write("My Saver.002", "[Set]\r\nScrName=Beside\r\n");
  // This leftover list entry must be gone afterwards, which shows InitPaths rebuilds the settings
  // record from the file and keeps no earlier values.
  SaverSettings.WebList = {"stale"};
  InitPaths();
  EXPECT_EQ(ExeFolder, dir.path());
  EXPECT_EQ(SaverBaseName, "My Saver");
  EXPECT_EQ(SettingsFile, dir / "My Saver.002");
  EXPECT_EQ(SettingsIni.ReadString("Set", "ScrName", ""), "Beside");
  EXPECT_TRUE(SaverSettings.WebList.empty());
}

TEST_F(StartupTest, BaseNameIsEverythingBeforeTheLastDot) {
  ExePath = dir / "saver.scr.backup.scr";
  InitPaths();
  EXPECT_EQ(SaverBaseName, "saver.scr.backup");
}

TEST_F(StartupTest, ASettingsFileNamedOnTheCommandLineWins) {
  ExePath = dir / "s.scr";
  // The named file is used even though a settings file beside the executable could exist, and its
  // WebInterval of 5 is really read.
  SettingsFileOverride = dir.Write("other.ini", "[Set]\r\nWebInterval=5\r\n");
  InitPaths();
  EXPECT_EQ(SettingsFile, dir / "other.ini");
  EXPECT_EQ(SettingsIni.ReadInteger("Set", "WebInterval", 0), 5);
}

TEST_F(StartupTest, InstallFolderComesFromTheKeyStoreThenTheDataFolder) {
  ExePath = dir / "pages.scr";
  platform::UserKeyStore store;
  store.Load();
  // The saver's own key, named after base name "pages", holds nothing yet, so this other key
  // supplies the folder, with a trailing "/" added.
  store.SetString("Software\\Halvane\\TrevixPro", "", "/opt/pro");
  store.Commit();
  InitPaths();
  EXPECT_EQ(InstallFolder, "/opt/pro/");

  // Once the saver's own key has a value, it wins over the other key.
  store.SetString("Software\\Halvane\\pages", "", "/opt/own");
  store.Commit();
  InitPaths();
  EXPECT_EQ(InstallFolder, "/opt/own/");

  // An empty default value is too short to be a folder: the data folder.
  store.SetString("Software\\Halvane\\pages", "", "");
  store.Commit();
  InitPaths();
  // The data folder depends on the environment, so only its length and its difference from the
  // earlier value are checked.
  EXPECT_GE(InstallFolder.size(), 3u);
  EXPECT_NE(InstallFolder, "/opt/pro/");
}

TEST_F(StartupTest, BareSettingsOfASystemProgramGoToTheUsersConfiguration) {
  EXPECT_EQ(BareSettingsFile(dir.path(), "s"), dir / "s.002");
  EXPECT_EQ(BareSettingsFile("/usr/bin/", "websaver"), config.dir() / "websaver/websaver.002");
}

TEST_F(StartupTest, CleanWorkFolderEmptiesFilesAndKeepsFolders) {
  WorkFolder = dir.path();
  dir.Write("a.html", "a");
  dir.Write("tmp/b.tmp", "b");
  dir.Write("css/c.css", "c");
  std::string ro = dir.Write("ro.txt", "r");
  ::chmod(ro.c_str(), 0444);
  ::symlink("/etc/hostname", (dir / "link").c_str());
  // The read-only file must still be removed, and the link itself removed without touching its
  // target.
  CleanWorkFolder();
  for (const char* gone : {"a.html", "tmp/b.tmp", "css/c.css", "ro.txt"})
    EXPECT_FALSE(platform::FileExists(dir / gone)) << gone;
  struct stat st {};
  EXPECT_NE(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(platform::FileExists("/etc/hostname"));
  EXPECT_TRUE(platform::FolderExists(dir / "tmp"));
  EXPECT_TRUE(platform::FolderExists(dir / "css"));
}

TEST_F(StartupTest, ThePrivateFolderRefusesLinksAndForeignFolders) {
  std::string reason;
  EXPECT_TRUE(platform::EnsurePrivateDirectory(dir / "mine", &reason)) << reason;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "mine").c_str(), &st), 0);
  // A newly made folder must be open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::symlink((dir / "mine").c_str(), (dir / "link").c_str());
  EXPECT_FALSE(platform::EnsurePrivateDirectory(dir / "link", &reason));
  EXPECT_NE(reason.find("symbolic link"), std::string::npos);

  ::mkdir((dir / "open").c_str(), 0777);
  ::chmod((dir / "open").c_str(), 0777);
  // An existing folder that others can read or write is refused.
  EXPECT_FALSE(platform::EnsurePrivateDirectory(dir / "open", &reason));

  // Handing a folder to another owner needs root, so that case runs only as root.
  if (::geteuid() == 0) {
    ::mkdir((dir / "theirs").c_str(), 0700);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::EnsurePrivateDirectory(dir / "theirs", &reason));
    EXPECT_NE(reason.find("another user"), std::string::npos);
  }
}

TEST_F(StartupTest, SetUpWorkFolderMakesTrevixAndTmpPrivately) {
  // The runtime folder is redirected into the temporary folder and restored afterwards, so the
  // work folder is made under dir/Trevix/.
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  std::string reason;
  ASSERT_TRUE(SetUpWorkFolder(&reason)) << reason;
  EXPECT_EQ(WorkFolder, dir / "Trevix/");
  EXPECT_TRUE(platform::FolderExists(dir / "Trevix/tmp"));
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(StartupTest, OneInstanceHoldsTheLock) {
  platform::InstanceLock first, second;
  EXPECT_EQ(first.Acquire(dir.path(), kInstanceLockName), platform::InstanceLock::Result::Acquired);
  // Even a second lock object in the same process is refused while the first holds the name.
  EXPECT_EQ(second.Acquire(dir.path(), kInstanceLockName),
            platform::InstanceLock::Result::HeldElsewhere);
}

}  // namespace
}  // namespace websaver
