/*
 * Translates between the settings record and the dialog: control states, header texts, which pages
 * show, and the addresses a click may open. ChoicesFromSettings fills the controls when the dialog
 * opens, and StoreChoices writes them back on OK. Both pass the interval through ClampInterval, so
 * the record and the spin box stay within 1 to 10000, and IntervalFromText brings typed text into
 * the same range. OpenableAddress is the filter that OpenAddress applies before anything reaches
 * the desktop.
 */
#include "dialog/config_model.h"

#include <algorithm>
#include <cctype>

#include "dialog/program_credit.h"
#include "host/helpers.h"

namespace websaver {

namespace {
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
}  // namespace

ConfigChoices ChoicesFromSettings(const TSaverSetting& s) {
  ConfigChoices c;
  // Codes 0 to 2 check their radio; 3 or more becomes -1, which StoreChoices turns into
  // Intelligent Random.
  c.sequence = s.WebSequence <= kSequenceIntelligentRandom ? s.WebSequence : -1;
  c.webOffline = s.WebOffline;
  c.webHideScrollBar = s.WebHideScrollBar;
  c.webFlatBorder = s.WebFlatBorder;
  c.webStopPopup = s.WebStopPopup;
  c.webShowStatus = s.WebShowStatus;
  c.webLastPage = s.WebLastPage;
  c.webInterval = ClampInterval(s.WebInterval);
  c.playMusicShown = !s.MusicList.empty();
  // Without music the box is hidden and set checked, matching the true that StoreChoices stores
  // for a hidden box.
  c.playMusic = c.playMusicShown ? s.PlayMusic : true;
  c.mouseMove = s.MouseMove;
  c.mousePress = s.MousePress;
  c.keyboardPress = s.KeyboardPress;
  c.showCursor = s.ShowCursor;
  c.onlyEscKeyExit = s.OnlyEscKeyExit;
  return c;
}

void StoreChoices(const ConfigChoices& c, TSaverSetting& s) {
  s.MouseMove = c.mouseMove;
  s.MousePress = c.mousePress;
  s.KeyboardPress = c.keyboardPress;
  s.ShowCursor = c.showCursor;
  s.OnlyEscKeyExit = c.onlyEscKeyExit;
  // Only 0 and 1 are stored as they are; -1 or any other code stores Intelligent Random.
  s.WebSequence = c.sequence == kSequenceNormalize ? kSequenceNormalize
                  : c.sequence == kSequenceShuffle ? kSequenceShuffle
                                                   : kSequenceIntelligentRandom;
  s.WebOffline = c.webOffline;
  s.WebHideScrollBar = c.webHideScrollBar;
  s.WebFlatBorder = c.webFlatBorder;
  s.WebStopPopup = c.webStopPopup;
  s.WebInterval = ClampInterval(c.webInterval);
  s.WebShowStatus = c.webShowStatus;
  s.WebLastPage = c.webLastPage;
  s.PlayMusic = c.playMusicShown ? c.playMusic : true;
}

std::int32_t ClampInterval(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kIntervalMin, kIntervalMax));
}

std::int32_t IntervalFromText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blank text or a lone sign such as "+" reaches here with i == end and gives the lower bound.
  if (i == end) return kIntervalMin;
  std::int64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return kIntervalMin;
    // The 2^40 cap keeps value*10 from overflowing on long digit runs; the clamp follows, so
    // "99999999999999" gives 10000 and "-7" gives 1.
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 40);
  }
  return ClampInterval(negative ? -value : value);
}

HeaderTexts MakeHeaderTexts(const TSaverSetting& s) {
  HeaderTexts h;
  h.windowTitle = "Web Saver Setting - " + s.ScrName;
  h.title = s.ScrName;
  h.author = s.Author;
  h.site = s.Website;
  h.siteHint = s.Website;
  if (StartsWithNoCase(s.Website, "http://")) h.site = s.Website.substr(7, 100);
  const bool mail = !s.ScrEmail.empty(), site = !s.Website.empty();
  // With both, the author label links to the mail; with mail only, the site line shows and opens
  // it; with neither, the author takes the site line; with a site only, the defaults stand.
  if (mail && site) {
    h.authorIsLink = true;
    h.authorHint = "mailto:" + s.ScrEmail;
  } else if (mail) {
    h.site = s.ScrEmail;
    h.siteHint = "mailto:" + s.ScrEmail;
  } else if (!site) {
    h.authorOnSiteLine = true;
  }
  h.showCredit = ShowsCredit(s);
  return h;
}

PageVisibility MakePageVisibility(bool noUserSetting, bool readmeHasText) {
  PageVisibility p;
  // Only the readme page can show, and only when it has text.
  if (noUserSetting) {
    p.options = p.exitConditions = false;
    p.readme = readmeHasText;
    p.selected = 2;
  }
  return p;
}

std::string BannerAddress(const std::string& bannerUrl) {
  if (bannerUrl.empty()) return "";
  if (bannerUrl.find("://") == std::string::npos) return "http://" + bannerUrl;
  return bannerUrl;
}

std::string OpenableAddress(const std::string& address) {
  if (address.empty()) return "";
  for (unsigned char ch : address)
    if (ch < 0x20 || ch == 0x7f) return "";
  if (address.find("://") != std::string::npos) {
    for (const char* scheme : {"http://", "https://", "ftp://"})
      if (StartsWithNoCase(address, scheme)) return address;
    return "";
  }
  if (StartsWithNoCase(address, "mailto:")) return address.size() > 7 ? address : "";
  return "http://" + address;
}

}  // namespace websaver
