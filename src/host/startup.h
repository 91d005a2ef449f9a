// Process-wide start-up state: the run mode from the command line, the
// payload flags and the start-up paths. Each is written once during start-up
// and read by the rest of the program. Folder paths end in "/".
#pragma once

#include <cstdint>
#include <string>

#include "settings/ini_document.h"

namespace websaver {

enum RunModes : std::int32_t {
  kRunDialogNoArgument = 1,
  kRunDialog = 2,
  kRunShow = 3,
  kRunPreview = 4,
  kRunPasswordChange = 5,
};

enum SaverKinds : std::uint8_t { kPictureSaver = 0, kFlashSaver = 1, kVideoSaver = 2, kWebSaver = 3 };

using WindowId = std::uint64_t;  // an X11 window id; 0 for none

extern std::int32_t RunMode;
extern WindowId ParentWindow;
extern WindowId PreviousForegroundWindow;
extern std::uint8_t SaverKind;
extern bool HasPayload;
extern bool RunsAsExe;

extern std::string WorkFolder;     // private temporary folder + "Trevix/"
extern std::string SystemFolder;   // where the helper libraries lie
extern std::string ExeFolder;      // folder of the running executable
extern std::string ExePath;        // full path of the running executable
extern std::string SaverBaseName;  // executable's file name less extension
extern std::string SettingsFile;
extern std::string InstallFolder;  // the program's data folder, or the key store's
extern std::string PayloadName;    // settings file name inside the payload
extern IniDocument SettingsIni;    // SettingsFile, loaded once

// A settings file named on the command line (--settings FILE); when set,
// InitPaths uses it instead of the one beside the executable.
extern std::string SettingsFileOverride;

// Hosted by an X screensaver daemon: the show runs inside HostWindow (or
// over the root window), and the daemon owns input, locking and the end.
extern bool Hosted;
extern WindowId HostWindow;

// The lock shared by every web saver of the user.
inline constexpr const char* kInstanceLockName = "halvanescreensaverweb";

// Makes WorkFolder and its "tmp" subfolder (private to the user) and fixes
// SystemFolder. False, with reason, when the private folder is refused.
bool SetUpWorkFolder(std::string* reason = nullptr);

// Empties the lists, fixes ExeFolder, SaverBaseName, SettingsFile (without a
// payload), InstallFolder, and loads SettingsIni.
void InitPaths();

// Deletes the files in WorkFolder (and in the folders below it); the folders
// themselves stay. Failures are ignored.
void CleanWorkFolder();

// The settings file of a saver without payload: beside the executable when
// that file exists or the folder is the user's own, else in the user's
// configuration folder.
std::string BareSettingsFile(const std::string& exeFolder, const std::string& baseName);

}  // namespace websaver
