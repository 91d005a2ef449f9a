// The saver's settings: one record filled from the settings file at start-up
// and written back by the settings dialog.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/ini_document.h"

namespace websaver {

// A content list: entry texts exactly as the settings file names them.
using ContentList = std::vector<std::string>;
// A Windows colour value, 0x00BBGGRR.
using Colour = std::int32_t;
// The set of effect numbers 0 to 151.
using EffectSet = std::bitset<152>;

// Sequence codes of the content lists.
enum SequenceCodes : std::uint8_t { kSequenceNormalize = 0, kSequenceShuffle = 1, kSequenceIntelligentRandom = 2 };

struct TSaverSetting {
  ContentList PictureList;
  std::uint8_t ImageSize = 0;
  bool AllowReverseTransition = false, ClearOldImage = false;
  std::int32_t ImageInterval = 0;
  Colour BackgroundColor = 0;
  std::string PicturePath;

  ContentList MusicList;
  bool PlayMusic = false, RandomMusic = false, LoopMusic = false;
  std::string MusicPath;

  std::int32_t EffectSpeed2 = 0;
  EffectSet UseEffects;

  bool ForceHide = false;
  std::uint8_t Position = 0;
  std::int32_t X = 0, Y = 0;
  std::string FontName;
  std::int32_t FontSize = 0;
  Colour FontColor = 0;
  bool FontBold = false, FontItalic = false, FontUnderline = false, FontStrikeout = false;

  bool MouseMove = false, MousePress = false, KeyboardPress = false, ShowCursor = false,
       OnlyEscKeyExit = false;

  ContentList FlashList;
  std::int32_t FlashSize = 0, FlashQuality = 0;
  Colour FlashColor = 0;
  bool FlashMute = false;
  std::int32_t FlashStopTime = 0, FlashDownloadTime = 0;
  bool FlashPreview = false;

  ContentList VideoList;
  std::int32_t VideoSize = 0;
  bool VideoMute = false;
  std::int32_t VideoDownloadTime = 0;
  bool VideoShowStatus = false, VideoPreview = false;

  ContentList WebList;
  bool WebImage = false, WebSound = false, WebVideo = false, WebScript = false, WebActiveX = false,
       WebOffline = false, WebHideScrollBar = false, WebFlatBorder = false, WebStopPopup = false;
  std::int32_t WebInterval = 0, WebMaxInterval = 0;
  bool WebShowStatus = false, WebLastPage = false;

  std::string ScrName;
  bool RandomPosition = false, resell = false;
  std::string BuildName, BuildAuthor, BuildWebsite, BuildEmail, IconFile;
  bool ImageEncrypt = false, HideTrevixText = false, Build_NotCreateIcons = false,
       Build_DisableSetupPrompt = false, NoUserSetting = false;

  bool Back_Mode_UseColor = false, Back_Image_UseTiled = false;
  std::string Back_Image_Filename, Back_Image_Path;

  std::string Author, Website, ScrEmail;

  bool MediaPlayerMp3 = false, TransparentMode = false;
  Colour TransparentModeColor = 0;
  bool ShowSplash = false;
  std::string SplashImage;

  bool ImageSameMonitor = false, FlashSameMonitor = false, VideoSameMonitor = false,
       WebSameMonitor = false;
  std::uint8_t ImageSequence = 0, FlashSequence = 0, VideoSequence = 0, WebSequence = 0;

  bool Build_UseBanner = false, Build_HideTitle = false;
  std::string Build_BannerTips, Build_BannerURL, Build_BannerImage;
  bool Build_UseStaticPreview = false;
  std::string Build_StaticImage;

  std::string Build_ReadmeText;
  bool Build_AddPassword = false;
  std::string InstallPassword;

  // The page shown when a page can neither be reached nor found offline.
  std::string SubstitutePage;
};

// The one settings record of the process.
extern TSaverSetting SaverSettings;

// Mirrors MediaPlayerMp3 for the music: MP3 files go to the media player.
extern bool UseMciForMp3;

// The effect list stored when the settings file has none.
extern const char* const kDefaultEffectList;

// Fills SaverSettings from SettingsIni (the content lists stay as they are).
void ReadSettingsFile();
// The same, from any document and with any install folder.
void ReadSettings(const IniDocument& ini, const std::string& installFolder, TSaverSetting& s);

// Reads "1,2,3," style effect lists: every item followed by a comma that is a
// decimal number from 0 to 151.
EffectSet ParseEffectList(const std::string& text);

// Writes the written keys of the record into the document, in write-back
// order.
void WriteSettings(const TSaverSetting& s, IniDocument& ini);

// Writes SaverSettings into SettingsIni and saves it to SettingsFile,
// atomically. False with error set (naming the file) when it could not be
// saved; the file on disk is then unchanged.
bool WriteSettingsFile(std::string* error = nullptr);

}  // namespace websaver
