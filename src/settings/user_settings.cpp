/*
 * Reads and writes the saver's per-user settings as 32-bit values under one key of the user key
 * store, driven by the kValues table. Each row ties a value name to one member of TSaverSetting
 * through a member pointer. Store and Load convert between the stored number and that member
 * according to the row's kind. Reading applies rows to the global SaverSettings in two passes: the
 * every-kind rows first, then the rows of the current SaverKind. Writing emits only the rows
 * marked written, taken from the same global.
 */
#include "settings/user_settings.h"

#include <cstdint>

#include "host/helpers.h"
#include "host/startup.h"
#include "platform/key_store.h"
#include "settings/saver_settings.h"

namespace websaver {

namespace {

using S = TSaverSetting;

// NotBool stores the flag inverted, so a stored 0 means true and a true flag is written as 0.
enum class Kind { Bool, Int, Byte, NotBool };

// Each row sets exactly one of flag, number or byte, the one that matches kind; Store and Load
// dereference only that one.
struct Value {
  const char* name;
  std::uint8_t saverKind;  // 255: read for every kind
  Kind kind;
  bool S::*flag = nullptr;
  std::int32_t S::*number = nullptr;
  std::uint8_t S::*byte = nullptr;
  // Only written rows are saved: the five every-kind rows and the nine Web rows, fourteen in all.
  bool written = false;
};

constexpr std::uint8_t kEveryKind = 255;

// In the order they are read.
const Value kValues[] = {
    {"MouseMoveExit", kEveryKind, Kind::Bool, &S::MouseMove, nullptr, nullptr, true},
    {"MousePressExit", kEveryKind, Kind::Bool, &S::MousePress, nullptr, nullptr, true},
    {"KeyboardPressExit", kEveryKind, Kind::Bool, &S::KeyboardPress, nullptr, nullptr, true},
    {"ShowCursor", kEveryKind, Kind::Bool, &S::ShowCursor, nullptr, nullptr, true},
    {"OnlyEscKeyExit", kEveryKind, Kind::Bool, &S::OnlyEscKeyExit, nullptr, nullptr, true},
    {"BackgroundColor", kPictureSaver, Kind::Int, nullptr, &S::BackgroundColor},
    {"ImageInterval", kPictureSaver, Kind::Int, nullptr, &S::ImageInterval},
    {"ImageSize", kPictureSaver, Kind::Byte, nullptr, nullptr, &S::ImageSize},
    {"ImageSequence", kPictureSaver, Kind::Byte, nullptr, nullptr, &S::ImageSequence},
    {"EffectSpeed2", kPictureSaver, Kind::Int, nullptr, &S::EffectSpeed2},
    {"PlayMusic", kPictureSaver, Kind::Bool, &S::PlayMusic},
    {"CaptionForceHide", kPictureSaver, Kind::NotBool, &S::ForceHide},
    {"FlashSequence", kFlashSaver, Kind::Byte, nullptr, nullptr, &S::FlashSequence},
    {"FlashSize", kFlashSaver, Kind::Int, nullptr, &S::FlashSize},
    {"FlashQuality", kFlashSaver, Kind::Int, nullptr, &S::FlashQuality},
    {"FlashColor", kFlashSaver, Kind::Int, nullptr, &S::FlashColor},
    {"FlashDownloadTime", kFlashSaver, Kind::Int, nullptr, &S::FlashDownloadTime},
    {"FlashMute", kFlashSaver, Kind::Bool, &S::FlashMute},
    {"VideoSequence", kVideoSaver, Kind::Byte, nullptr, nullptr, &S::VideoSequence},
    {"VideoSize", kVideoSaver, Kind::Int, nullptr, &S::VideoSize},
    {"VideoMute", kVideoSaver, Kind::Bool, &S::VideoMute},
    {"VideoDownloadTime", kVideoSaver, Kind::Int, nullptr, &S::VideoDownloadTime},
    {"VideoShowStatus", kVideoSaver, Kind::Bool, &S::VideoShowStatus},
    {"WebSequence", kWebSaver, Kind::Byte, nullptr, nullptr, &S::WebSequence, true},
    {"WebInterval", kWebSaver, Kind::Int, nullptr, &S::WebInterval, nullptr, true},
    {"WebOffline", kWebSaver, Kind::Bool, &S::WebOffline, nullptr, nullptr, true},
    {"WebHideScrollBar", kWebSaver, Kind::Bool, &S::WebHideScrollBar, nullptr, nullptr, true},
    {"WebFlatBorder", kWebSaver, Kind::Bool, &S::WebFlatBorder, nullptr, nullptr, true},
    {"WebStopPopup", kWebSaver, Kind::Bool, &S::WebStopPopup, nullptr, nullptr, true},
    {"WebShowStatus", kWebSaver, Kind::Bool, &S::WebShowStatus, nullptr, nullptr, true},
    {"WebLastPage", kWebSaver, Kind::Bool, &S::WebLastPage, nullptr, nullptr, true},
    {"PlayMusic", kWebSaver, Kind::Bool, &S::PlayMusic, nullptr, nullptr, true},
};

// Int reinterprets the bits, so 0xFFFFFFFF becomes -1 and Load turns it back; Byte keeps the low
// eight bits, so 300 becomes 44.
void Store(const Value& v, std::uint32_t raw, TSaverSetting& s) {
  switch (v.kind) {
    case Kind::Bool: s.*v.flag = raw != 0; break;
    case Kind::NotBool: s.*v.flag = raw == 0; break;
    case Kind::Int: s.*v.number = static_cast<std::int32_t>(raw); break;
    case Kind::Byte: s.*v.byte = static_cast<std::uint8_t>(raw); break;
  }
}

std::uint32_t Load(const Value& v, const TSaverSetting& s) {
  switch (v.kind) {
    case Kind::Bool: return s.*v.flag ? 1 : 0;
    case Kind::NotBool: return s.*v.flag ? 0 : 1;
    case Kind::Int: return static_cast<std::uint32_t>(s.*v.number);
    case Kind::Byte: return s.*v.byte;
  }
  return 0;
}

}  // namespace

std::string UserSettingsKey() { return "Software\\Halvane\\" + FileNamePart(ExePath); }

void ReadUserSettings(const platform::UserKeyStore& store) {
  const std::string key = UserSettingsKey();
  if (!store.KeyExists(key)) return;
  try {
    for (int pass = 0; pass < 2; ++pass) {
      for (const Value& v : kValues) {
        // Pass 0 takes the every-kind rows; pass 1 excludes them explicitly, so none is read
        // twice, and takes the rows of SaverKind. "PlayMusic" has a picture row and a Web row that
        // point at the same member, and this filter picks at most one of them.
        bool wanted = pass == 0 ? v.saverKind == kEveryKind
                                : v.saverKind != kEveryKind && v.saverKind == SaverKind;
        if (!wanted) continue;
        if (auto raw = store.ReadDWord(key, v.name)) Store(v, *raw, SaverSettings);
      }
    }
  } catch (const platform::KeyStoreError&) {
    // A value of the wrong type ends the reading; what was read stays.
  }
}

void ReadUserSettings() {
  platform::UserKeyStore store;
  // If the store cannot be loaded, nothing is read and SaverSettings is untouched.
  if (!store.Load()) return;
  ReadUserSettings(store);
}

void WriteUserSettings(platform::UserKeyStore& store) {
  const std::string key = UserSettingsKey();
  // The key is created before any value is set under it, and Commit runs once after all fourteen
  // values.
  store.CreateKey(key);
  for (const Value& v : kValues)
    if (v.written) store.SetDWord(key, v.name, Load(v, SaverSettings));
  store.Commit();
}

void WriteUserSettings() {
  platform::UserKeyStore store;
  store.Load();
  WriteUserSettings(store);
}

}  // namespace websaver
