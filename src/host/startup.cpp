/*
 * Holds the process-wide start-up globals and fills them: the private working folder, the settings
 * file's location, the install folder from the user key store, and SettingsIni. main calls
 * SetUpWorkFolder before ReadPayload, and LoadSaver calls InitPaths after it, so InitPaths sees
 * the HasPayload and SettingsFile that the payload set. CleanWorkFolder empties the working folder
 * at the end of main.
 */
#include "host/startup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "content/content_list.h"
#include "host/helpers.h"
#include "platform/files.h"
#include "platform/key_store.h"
#include "platform/private_folder.h"
#include "platform/program_paths.h"
#include "settings/saver_settings.h"

namespace websaver {

std::int32_t RunMode = kRunDialogNoArgument;
WindowId ParentWindow = 0;
WindowId PreviousForegroundWindow = 0;
std::uint8_t SaverKind = kPictureSaver;
bool HasPayload = false;
bool RunsAsExe = false;

std::string WorkFolder;
std::string SystemFolder;
std::string ExeFolder;
std::string ExePath;
std::string SaverBaseName;
std::string SettingsFile;
std::string InstallFolder;
std::string PayloadName;
IniDocument SettingsIni;
std::string SettingsFileOverride;
bool Hosted = false;
WindowId HostWindow = 0;

bool SetUpWorkFolder(std::string* reason) {
  std::string temp = TempFolderPath();
  if (temp.empty()) {
    if (reason) *reason = TempFolderRefusal();
    return false;
  }
  // Every non-hosted saver of the user shares this one folder; main gives each hosted show a
  // folder of its own instead.
  WorkFolder = temp + "Trevix/";
  SystemFolder = SystemFolderPath();
  return platform::EnsurePrivateDirectory(WorkFolder, reason) &&
         platform::EnsurePrivateDirectory(WorkFolder + "tmp", reason);
}

std::string BareSettingsFile(const std::string& exeFolder, const std::string& baseName) {
  // Example: the folder "/home/u/bin/" and the base "saver" give "/home/u/bin/saver.002". That
  // path is used when the file exists, or when the user owns that folder and may write to it.
  std::string beside = exeFolder + baseName + ".002";
  if (platform::FileExists(beside)) return beside;
  struct stat st {};
  bool systemFolder = false;
  // "/lib" has no trailing slash, so "/lib64/" and "/libexec/" count as system folders too. No new
  // settings file is placed beside an executable in one of these.
  for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/lib", "/opt/", "/snap/"})
    if (exeFolder.rfind(prefix, 0) == 0) systemFolder = true;
  if (!systemFolder && ::stat(exeFolder.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
      ::access(exeFolder.c_str(), W_OK) == 0)
    return beside;
  // Example: with HOME "/home/u" and no XDG_CONFIG_HOME, a saver in "/usr/bin/" uses
  // "/home/u/.config/websaver/saver.002". With neither variable set, it falls back to the file
  // beside the executable.
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    return beside;
  }
  return platform::WithSlash(config) + "websaver/" + baseName + ".002";
}

void InitPaths() {
  SaverSettings.PictureList.clear();
  SaverSettings.MusicList.clear();
  SaverSettings.FlashList.clear();
  SaverSettings.VideoList.clear();
  SaverSettings.WebList.clear();

  if (ExePath.empty()) ExePath = platform::ExecutablePath();
  ExeFolder = platform::FolderOf(ExePath);
  std::string path = ExePath;
  if (FileNamePart(path).find('~') != std::string::npos) path = LongFileName(path);
  SaverBaseName = FileBaseName(path);

  // With a payload and no override, SettingsFile keeps the value ReadPayloadFrom gave it, which is
  // empty when the payload was malformed.
  if (!SettingsFileOverride.empty()) {
    SettingsFile = SettingsFileOverride;
  } else if (!HasPayload) {
    SettingsFile = BareSettingsFile(ExeFolder, SaverBaseName);
  }

  InstallFolder.clear();
  platform::UserKeyStore store;
  if (store.Load()) {
    auto defaultOf = [&](const std::string& key) -> std::string {
      auto v = store.Value(key, "");
      return v && v->type == platform::KeyValue::Type::String ? v->text : std::string();
    };
    // A key named after this saver wins over the shared one. Only a default value of string type
    // is used.
    if (store.KeyExists("Software\\Halvane\\" + SaverBaseName)) {
      InstallFolder = platform::WithSlash(defaultOf("Software\\Halvane\\" + SaverBaseName));
    } else if (store.KeyExists("Software\\Halvane\\TrevixPro")) {
      InstallFolder = platform::WithSlash(defaultOf("Software\\Halvane\\TrevixPro"));
    }
  }
  // A result shorter than three characters counts as unset.
  if (InstallFolder.size() < 3) InstallFolder = platform::DataFolder();

  SettingsIni.LoadFile(SettingsFile);
}

namespace {
// depth stops the descent sixteen levels below WorkFolder.
void EmptyFolder(const std::string& folder, int depth) {
  if (depth > 16) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + name;
    struct stat st {};
    // lstat reports a symbolic link as itself, so a link to a folder is unlinked rather than
    // followed.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      EmptyFolder(path + "/", depth + 1);
    } else {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}
}  // namespace

// Without a working folder, which only SetUpWorkFolder or main set, there is nothing to empty.
void CleanWorkFolder() {
  if (WorkFolder.empty()) return;
  EmptyFolder(WorkFolder, 0);
}

}  // namespace websaver
