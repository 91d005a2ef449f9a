// Shared pieces of the unit tests: a throwaway folder and a clean start-up
// state.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/startup.h"
#include "platform/files.h"
#include "settings/saver_settings.h"

namespace websaver::testing {

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "websaver-test-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = std::string(made) + "/";
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only files and folders must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, with trailing "/".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

  // Writes a file below the folder (making folders as needed) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string file = path_ + name;
    platform::MakeFolders(platform::FolderOf(file));
    if (!platform::WriteFileAtomic(file, bytes)) throw std::runtime_error("cannot write " + file);
    return file;
  }
  std::string Read(const std::string& name) const {
    std::string bytes;
    platform::ReadWholeFile(path_ + name, bytes);
    return bytes;
  }

 private:
  std::string path_;
};

// Puts every start-up global and the settings record back to their state at
// process start.
inline void ResetStartupState() {
  RunMode = kRunDialogNoArgument;
  ParentWindow = 0;
  PreviousForegroundWindow = 0;
  SaverKind = kWebSaver;
  HasPayload = false;
  RunsAsExe = false;
  WorkFolder.clear();
  SystemFolder.clear();
  ExeFolder.clear();
  ExePath.clear();
  SaverBaseName.clear();
  SettingsFile.clear();
  InstallFolder.clear();
  PayloadName.clear();
  SettingsFileOverride.clear();
  SettingsIni = IniDocument();
  SaverSettings = TSaverSetting();
  UseMciForMp3 = false;
}

// Points XDG_CONFIG_HOME (the user key store) at a throwaway folder for the
// life of the object.
class ConfigHome {
 public:
  ConfigHome() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  ~ConfigHome() {
    if (had_)
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool had_ = false;
  std::string old_;
};

}  // namespace websaver::testing
