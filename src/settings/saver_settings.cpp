/*
 * Maps each key of the settings file to a member of the settings record through a single table, so
 * reading and writing share each key's section, name and fallback. Each entry's field kind decides
 * how its value is read: as a flag, an integer, a byte, a position limited to 0 to 5, or text.
 * ReadSettings first parses the effect list and then walks the whole table in order. WriteSettings
 * writes only the names in the three written lists, looking each one up in the table.
 * ReadSettingsFile and WriteSettingsFile apply this to the process-wide record and to SettingsIni.
 */
#include "settings/saver_settings.h"

#include <stdexcept>
#include <string_view>
#include <variant>

#include "host/startup.h"

namespace websaver {

TSaverSetting SaverSettings;
bool UseMciForMp3 = false;

// The 105 effect numbers 5-8, 11-12, 14-17, 22-25, 28-29, 31-34, 43-46,
// 53-55, 57-118, 123-135 and 142-144.
const char* const kDefaultEffectList =
    "5,6,7,8,11,12,14,15,16,17,22,23,24,25,28,29,31,32,33,34,43,44,45,46,53,54,55,"
    "57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81,82,"
    "83,84,85,86,87,88,89,90,91,92,93,94,95,96,97,98,99,100,101,102,103,104,105,106,"
    "107,108,109,110,111,112,113,114,115,116,117,118,123,124,125,126,127,128,129,130,"
    "131,132,133,134,135,142,143,144,";

namespace {

using S = TSaverSetting;

// Each field kind pairs a member pointer into TSaverSetting with the value used when the key is
// missing or unreadable. ReadKey and WriteKey choose their handling by kind.
struct BoolField { bool S::*field; bool fallback; };
struct IntField { std::int32_t S::*field; std::int32_t fallback; };
// ByteField and PositionField have the same shape but ReadKey treats them differently: a byte
// keeps the low eight bits, while a position outside 0 to 5 becomes 0.
struct ByteField { std::uint8_t S::*field; std::int32_t fallback; };
struct PositionField { std::uint8_t S::*field; std::int32_t fallback; };
// A null fallback is not treated as text: ReadKey replaces it with the install folder followed by
// "background/".
struct TextField { std::string S::*field; const char* fallback; };

using Field = std::variant<BoolField, IntField, ByteField, PositionField, TextField>;

// Section and name go to the case-blind document lookups as given, so the file may spell them in
// any case.
struct Key {
  const char* name;
  const char* section;
  Field field;
};

// Every key of the settings file, in the order it is read.
const Key kKeys[] = {
    {"ImageSize", "Set", ByteField{&S::ImageSize, 0}},
    {"ImageSequence", "Set", ByteField{&S::ImageSequence, 1}},
    {"FlashSequence", "Set", ByteField{&S::FlashSequence, 0}},
    {"VideoSequence", "Set", ByteField{&S::VideoSequence, 0}},
    {"WebSequence", "Set", ByteField{&S::WebSequence, 0}},
    {"AllowReverseTransition", "Set", BoolField{&S::AllowReverseTransition, false}},
    {"ClearOldImage", "Set", BoolField{&S::ClearOldImage, false}},
    {"PlayMusic", "Set", BoolField{&S::PlayMusic, true}},
    {"RandomMusic", "Set", BoolField{&S::RandomMusic, false}},
    {"LoopMusic", "Set", BoolField{&S::LoopMusic, true}},
    {"ImageInterval", "Set", IntField{&S::ImageInterval, 3}},
    {"BackgroundColor", "Set", IntField{&S::BackgroundColor, 0}},
    {"EffectSpeed2", "Set", IntField{&S::EffectSpeed2, 3}},
    {"PicturePath", "Set", TextField{&S::PicturePath, ""}},
    {"MusicPath", "Set", TextField{&S::MusicPath, ""}},
    {"Author", "Set", TextField{&S::Author, ""}},
    {"Website", "Set", TextField{&S::Website, ""}},
    {"ScrEmail", "Set", TextField{&S::ScrEmail, ""}},
    {"Position", "Caption", PositionField{&S::Position, 0}},
    {"ForceHide", "Caption", BoolField{&S::ForceHide, false}},
    {"X", "Caption", IntField{&S::X, 10}},
    {"Y", "Caption", IntField{&S::Y, 10}},
    {"FontName", "Caption", TextField{&S::FontName, "MS Sans Serif"}},
    {"FontSize", "Caption", IntField{&S::FontSize, 9}},
    {"FontColor", "Caption", IntField{&S::FontColor, 16777215}},
    {"FontBold", "Caption", BoolField{&S::FontBold, false}},
    {"FontItalic", "Caption", BoolField{&S::FontItalic, false}},
    {"FontUnderline", "Caption", BoolField{&S::FontUnderline, false}},
    {"FontStrikeout", "Caption", BoolField{&S::FontStrikeout, false}},
    {"MouseMove", "Set", BoolField{&S::MouseMove, false}},
    {"MousePress", "Set", BoolField{&S::MousePress, true}},
    {"KeyboardPress", "Set", BoolField{&S::KeyboardPress, true}},
    {"ShowCursor", "Set", BoolField{&S::ShowCursor, false}},
    {"OnlyEscKeyExit", "Set", BoolField{&S::OnlyEscKeyExit, false}},
    {"FlashMute", "Set", BoolField{&S::FlashMute, false}},
    {"FlashSize", "Set", IntField{&S::FlashSize, 0}},
    {"FlashQuality", "Set", IntField{&S::FlashQuality, 1}},
    {"FlashColor", "Set", IntField{&S::FlashColor, 0}},
    {"FlashStopTime", "Set", IntField{&S::FlashStopTime, 10}},
    {"FlashDownloadTime", "Set", IntField{&S::FlashDownloadTime, 20}},
    {"FlashPreview", "Set", BoolField{&S::FlashPreview, true}},
    {"VideoMute", "Set", BoolField{&S::VideoMute, false}},
    {"VideoSize", "Set", IntField{&S::VideoSize, 0}},
    {"VideoDownloadTime", "Set", IntField{&S::VideoDownloadTime, 20}},
    {"VideoShowStatus", "Set", BoolField{&S::VideoShowStatus, true}},
    {"VideoPreview", "Set", BoolField{&S::VideoPreview, false}},
    {"WebImage", "Set", BoolField{&S::WebImage, true}},
    {"WebSound", "Set", BoolField{&S::WebSound, true}},
    {"WebVideo", "Set", BoolField{&S::WebVideo, true}},
    {"WebScript", "Set", BoolField{&S::WebScript, true}},
    {"WebActiveX", "Set", BoolField{&S::WebActiveX, true}},
    {"WebOffline", "Set", BoolField{&S::WebOffline, false}},
    {"WebHideScrollBar", "Set", BoolField{&S::WebHideScrollBar, true}},
    {"WebFlatBorder", "Set", BoolField{&S::WebFlatBorder, true}},
    {"WebStopPopup", "Set", BoolField{&S::WebStopPopup, true}},
    {"WebInterval", "Set", IntField{&S::WebInterval, 10}},
    {"WebMaxInterval", "Set", IntField{&S::WebMaxInterval, 20}},
    {"WebShowStatus", "Set", BoolField{&S::WebShowStatus, true}},
    {"WebLastPage", "Set", BoolField{&S::WebLastPage, false}},
    {"ScrName", "Set", TextField{&S::ScrName, "Screensaver Setting"}},
    {"RandomPosition", "Set", BoolField{&S::RandomPosition, false}},
    {"resell", "Set", BoolField{&S::resell, false}},
    {"BuildName", "Set", TextField{&S::BuildName, ""}},
    {"BuildAuthor", "Set", TextField{&S::BuildAuthor, ""}},
    {"BuildWebsite", "Set", TextField{&S::BuildWebsite, ""}},
    {"BuildEmail", "Set", TextField{&S::BuildEmail, ""}},
    {"IconFile", "Set", TextField{&S::IconFile, ""}},
    {"ImageEncrypt", "Set", BoolField{&S::ImageEncrypt, false}},
    {"HideTrevixText", "Set", BoolField{&S::HideTrevixText, false}},
    {"Build_NotCreateIcons", "Set", BoolField{&S::Build_NotCreateIcons, false}},
    {"Build_DisableSetupPrompt", "Set", BoolField{&S::Build_DisableSetupPrompt, false}},
    {"Build_AddPassword", "Set", BoolField{&S::Build_AddPassword, false}},
    {"NoUserSetting", "Set", BoolField{&S::NoUserSetting, false}},
    {"InstallPassword", "Set", TextField{&S::InstallPassword, ""}},
    {"Build_UseBanner", "Set", BoolField{&S::Build_UseBanner, false}},
    {"Build_HideTitle", "Set", BoolField{&S::Build_HideTitle, false}},
    {"Build_BannerTips", "Set", TextField{&S::Build_BannerTips, ""}},
    {"Build_BannerURL", "Set", TextField{&S::Build_BannerURL, ""}},
    {"Build_BannerImage", "Set", TextField{&S::Build_BannerImage, "trevixbanner.jpg"}},
    {"Build_UseStaticPreview", "Set", BoolField{&S::Build_UseStaticPreview, false}},
    {"Build_StaticImage", "Set", TextField{&S::Build_StaticImage, ""}},
    {"Build_ReadmeText", "Set", TextField{&S::Build_ReadmeText, ""}},
    {"Back_Mode_UseColor", "Set", BoolField{&S::Back_Mode_UseColor, true}},
    {"Back_Image_UseTiled", "Set", BoolField{&S::Back_Image_UseTiled, true}},
    {"Back_Image_Filename", "Set", TextField{&S::Back_Image_Filename, ""}},
    {"Back_Image_Path", "Set", TextField{&S::Back_Image_Path, nullptr}},  // install folder based
    {"MediaPlayerMp3", "Set", BoolField{&S::MediaPlayerMp3, false}},
    {"TransparentMode", "Set", BoolField{&S::TransparentMode, false}},
    {"TransparentModeColor", "Set", IntField{&S::TransparentModeColor, 0}},
    {"ShowSplash", "Set", BoolField{&S::ShowSplash, false}},
    {"SplashImage", "Set", TextField{&S::SplashImage, ""}},
    {"ImageSameMonitor", "Set", BoolField{&S::ImageSameMonitor, true}},
    {"FlashSameMonitor", "Set", BoolField{&S::FlashSameMonitor, true}},
    {"VideoSameMonitor", "Set", BoolField{&S::VideoSameMonitor, true}},
    {"WebSameMonitor", "Set", BoolField{&S::WebSameMonitor, true}},
};

// The keys the write-back writes, in its order.
const char* const kWrittenSet1[] = {
    "ImageSize", "ImageSequence", "FlashSequence", "VideoSequence", "WebSequence",
    "AllowReverseTransition", "ClearOldImage", "PlayMusic", "RandomMusic", "LoopMusic",
    "ImageInterval", "BackgroundColor", "EffectSpeed2", "PicturePath", "MusicPath"};
// Caption keys are written in this order, with ForceHide before Position, which differs from the
// table's read order. Keys missing from the document are appended in write order.
const char* const kWrittenCaption[] = {"ForceHide", "Position", "X", "Y", "FontName", "FontSize",
                                       "FontColor", "FontBold", "FontItalic", "FontUnderline",
                                       "FontStrikeout"};
// Table keys absent from all three lists, such as Author, Website, ScrEmail, resell and the banner
// and static preview keys, are read but not written by WriteSettings. Their lines in the document
// are left as they were.
const char* const kWrittenSet2[] = {
    "MouseMove", "MousePress", "KeyboardPress", "ShowCursor", "OnlyEscKeyExit", "FlashMute",
    "FlashSize", "FlashQuality", "FlashColor", "FlashStopTime", "FlashDownloadTime", "VideoMute",
    "VideoSize", "VideoDownloadTime", "VideoShowStatus", "VideoPreview", "FlashPreview",
    "WebImage", "WebSound", "WebVideo", "WebScript", "WebActiveX", "WebOffline",
    "WebHideScrollBar", "WebFlatBorder", "WebStopPopup", "WebInterval", "WebMaxInterval",
    "WebShowStatus", "WebLastPage", "RandomPosition", "ScrName", "BuildName", "BuildAuthor",
    "BuildWebsite", "BuildEmail", "IconFile", "ImageEncrypt", "HideTrevixText",
    "Build_NotCreateIcons", "Build_DisableSetupPrompt", "Build_AddPassword", "NoUserSetting",
    "InstallPassword", "Build_ReadmeText", "Back_Mode_UseColor", "Back_Image_UseTiled",
    "Back_Image_Filename", "Back_Image_Path", "MediaPlayerMp3", "TransparentMode",
    "TransparentModeColor", "ShowSplash", "SplashImage", "ImageSameMonitor", "FlashSameMonitor",
    "VideoSameMonitor", "WebSameMonitor"};

// Searches by exact, case-sensitive name. A written-list name with no table entry throws
// logic_error rather than being skipped.
const Key& KeyNamed(const char* name) {
  for (const Key& k : kKeys)
    if (std::string(k.name) == name) return k;
  throw std::logic_error(std::string("unknown settings key ") + name);
}

// Merges the lambdas passed to std::visit into one callable with one operator() per field kind.
// The deduction guide below lets Overloaded{...} be written without template arguments.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

void ReadKey(const IniDocument& ini, const Key& key, const std::string& installFolder,
             TSaverSetting& s) {
  std::visit(
      Overloaded{
          [&](const BoolField& f) { s.*f.field = ini.ReadBool(key.section, key.name, f.fallback); },
          [&](const IntField& f) { s.*f.field = ini.ReadInteger(key.section, key.name, f.fallback); },
          [&](const ByteField& f) {
            // The integer is cut to its low eight bits, so a stored 300 becomes 44 and -1 becomes
            // 255.
            s.*f.field = static_cast<std::uint8_t>(ini.ReadInteger(key.section, key.name, f.fallback));
          },
          [&](const PositionField& f) {
            std::int32_t v = ini.ReadInteger(key.section, key.name, f.fallback);
            // Any value outside 0 to 5 ends as 0; for example, 7 becomes 0, not 5.
            s.*f.field = (v >= 0 && v <= 5) ? static_cast<std::uint8_t>(v) : 0;
          },
          [&](const TextField& f) {
            // The fallback is built on each call from the folder passed in, with no separator
            // added: "dir/" gives "dir/background/", but "dir" gives "dirbackground/".
            std::string fallback = f.fallback ? f.fallback : installFolder + "background/";
            s.*f.field = ini.ReadString(key.section, key.name, fallback);
          },
      },
      key.field);
}

void WriteKey(IniDocument& ini, const Key& key, const TSaverSetting& s) {
  // Flags are written as 1 or 0 and bytes and positions as decimal integers, which ReadBool and
  // ReadInteger read back to the same values.
  std::visit(Overloaded{
                 [&](const BoolField& f) { ini.WriteBool(key.section, key.name, s.*f.field); },
                 [&](const IntField& f) { ini.WriteInteger(key.section, key.name, s.*f.field); },
                 [&](const ByteField& f) { ini.WriteInteger(key.section, key.name, s.*f.field); },
                 [&](const PositionField& f) { ini.WriteInteger(key.section, key.name, s.*f.field); },
                 [&](const TextField& f) { ini.WriteString(key.section, key.name, s.*f.field); },
             },
             key.field);
}

}  // namespace

// Only items ended by a comma are read: "3,4" gives {3} because the trailing 4 has no comma, and
// an empty text gives the empty set.
EffectSet ParseEffectList(const std::string& text) {
  EffectSet set;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) break;
    std::string item = text.substr(start, comma - start);
    start = comma + 1;
    // A decimal integer: leading blanks and a sign allowed, nothing else.
    if (item.find_first_of("$xX") != std::string::npos) continue;
    // Empty, blank or non-numeric items give nothing and are skipped. A duplicate just sets the
    // same bit again.
    auto n = ParseSettingsInteger(item);
    // Numbers outside 0 to 151, such as 152 or -1, are ignored rather than clamped, matching the
    // 152 places of the bitset.
    if (n && *n >= 0 && *n <= 151) set.set(static_cast<size_t>(*n));
  }
  return set;
}

void ReadSettings(const IniDocument& ini, const std::string& installFolder, TSaverSetting& s) {
  // The effect list is read before the table, under the lowercase names "set" and "useeffects",
  // which match through the case-blind lookup. A missing key gives the default list.
  s.UseEffects = ParseEffectList(ini.ReadString("set", "useeffects", kDefaultEffectList));
  for (const Key& key : kKeys) {
    ReadKey(ini, key, installFolder, s);
    // UseMciForMp3 is set right after MediaPlayerMp3 is read, so once ReadSettings returns it
    // equals the record's value.
    if (std::string_view(key.name) == "MediaPlayerMp3") UseMciForMp3 = s.MediaPlayerMp3;
  }
}

// If SettingsIni holds nothing, every key takes its fallback.
void ReadSettingsFile() { ReadSettings(SettingsIni, InstallFolder, SaverSettings); }

void WriteSettings(const TSaverSetting& s, IniDocument& ini) {
  // In an empty document this creates [Set] before [Caption], and the second Set list is appended
  // to that same [Set] section after the first.
  for (const char* name : kWrittenSet1) WriteKey(ini, KeyNamed(name), s);
  for (const char* name : kWrittenCaption) WriteKey(ini, KeyNamed(name), s);
  for (const char* name : kWrittenSet2) WriteKey(ini, KeyNamed(name), s);
}

bool WriteSettingsFile(std::string* error) {
  // The record is merged into the document already in memory, so keys this code does not write
  // keep their lines.
  WriteSettings(SaverSettings, SettingsIni);
  std::string why;
  // The document is saved to SettingsFile whatever file name it holds.
  if (SettingsIni.SaveAs(SettingsFile, &why)) return true;
  // why holds the reason given by SaveAs, for example "no file name" when SettingsFile is empty.
  if (error) *error = "Cannot save the settings to " + SettingsFile + ": " + why;
  return false;
}

}  // namespace websaver
