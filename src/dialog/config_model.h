// What the settings dialog decides, apart from its windows: which controls
// show what, the enabling rule of the exit conditions, and how the choices
// go back into the settings record.
#pragma once

#include <cstdint>
#include <string>

#include "settings/saver_settings.h"

namespace websaver {

inline constexpr std::int32_t kIntervalMin = 1;
inline constexpr std::int32_t kIntervalMax = 10000;

// The state of the dialog's option controls.
struct ConfigChoices {
  int sequence = kSequenceIntelligentRandom;  // checked radio: 0, 1, 2, or -1 for none
  bool webOffline = false, webStopPopup = true, webHideScrollBar = true, webFlatBorder = true;
  bool webShowStatus = true, webLastPage = true;
  std::int32_t webInterval = 10;
  bool playMusicShown = true;  // the box is shown only when there is music
  bool playMusic = true;
  bool mouseMove = false, mousePress = false, keyboardPress = false, showCursor = false,
       onlyEscKeyExit = false;
};

// The controls as the dialog opens on the record. A sequence code above 2
// checks no radio; an interval outside 1 to 10000 shows as the nearer bound;
// without music the music box is hidden and keeps its checked state.
ConfigChoices ChoicesFromSettings(const TSaverSetting& s);

// Stores the controls into the record, as OK does: no radio checked stores
// "Intelligent Random", a hidden music box stores true.
void StoreChoices(const ConfigChoices& c, TSaverSetting& s);

// The enabling rule: the three boxes of "Saver Exit Conditions" are enabled
// exactly when neither "Show mouse cursor" nor "Exit only when press ESC key"
// is checked.
inline bool ExitBoxesEnabled(bool showCursor, bool onlyEscKeyExit) { return !showCursor && !onlyEscKeyExit; }

// The interval spin box: a number brought into 1 to 10000, and the text typed
// into it (blanks around allowed); a text that is not a whole number counts
// as 1, a whole number too large for any range as the upper bound.
std::int32_t ClampInterval(std::int64_t value);
std::int32_t IntervalFromText(const std::string& text);

// The header and credit texts of the dialog, and what a click on each label
// opens ("" when it opens nothing).
struct HeaderTexts {
  std::string windowTitle;  // "Web Saver Setting - " + ScrName
  std::string title;        // ScrName
  std::string author;
  std::string authorHint;     // the author's link, when the author label is one
  bool authorIsLink = false;  // drawn and clicked like the web site label
  bool authorOnSiteLine = false;  // no web site and no e-mail: the author takes that line
  std::string site;               // the web site line
  std::string siteHint;           // what a click on it opens
  bool showCredit = true;         // "- Powered by" and the builder's link
};
HeaderTexts MakeHeaderTexts(const TSaverSetting& s);

// The pages of the dialog that are shown, and the one selected at start.
struct PageVisibility {
  bool options = true, exitConditions = true, readme = true;
  int selected = 0;  // 0 Options, 1 Exit Conditions, 2 Readme
};
PageVisibility MakePageVisibility(bool noUserSetting, bool readmeHasText);

// The banner's address as it is opened: "http://" in front when it holds no
// "://"; "" when the banner has no address.
std::string BannerAddress(const std::string& bannerUrl);

// What the dialog and preview hand to the desktop to open: web and mail
// addresses only. An address without a scheme is taken as a web address;
// anything else (file paths, other schemes, option-like or control
// characters) gives "", so that a saver's settings cannot make the desktop
// run or open a local program.
std::string OpenableAddress(const std::string& address);

}  // namespace websaver
