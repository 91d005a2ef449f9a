/*
 * Loads the saver's settings and content lists into the shared SaverSettings, then reports them
 * for the check mode. LoadSaver runs the start-up steps in a fixed order. PrintSaverCheck reads
 * what LoadSaver left behind, so it must run after it.
 */
#include "host/load_saver.h"

#include <ostream>

#include "content/content_list.h"
#include "content/random.h"
#include "host/startup.h"
#include "settings/saver_settings.h"
#include "settings/user_settings.h"

namespace websaver {

void LoadSaver(const SettingsOverrides& overrides) {
  RandomizeFromClock();
  InitPaths();
  ReadSettingsFile();
  if (HasPayload) ReadUserSettings();
  // The overrides apply after the settings file and the user's values are read, so the command
  // line wins over both.
  if (overrides.interval) SaverSettings.WebInterval = *overrides.interval;
  if (overrides.order) SaverSettings.WebSequence = static_cast<std::uint8_t>(*overrides.order);
  BuildContentLists();
  // The given pages replace the web list only after BuildContentLists has filled it, and before
  // the shuffle, so they are shuffled like any other list.
  if (!overrides.urls.empty()) SaverSettings.WebList = overrides.urls;
  ShuffleContentLists();
}

int PrintSaverCheck(std::ostream& out) {
  IniDocument effective;
  WriteSettings(SaverSettings, effective);
  // The install password is a secret: say whether there is one, not what.
  if (!SaverSettings.InstallPassword.empty()) effective.WriteString("Set", "InstallPassword", "********");
  std::string text = effective.Serialize();
  // Dropping carriage returns turns "\r\n" line ends into plain newlines on the terminal.
  for (char c : text)
    if (c != '\r') out << c;

  int status = 0;
  struct Section {
    const char* name;
    const ContentList& list;
    bool required;
  };
  const Section sections[] = {{"Pictures", SaverSettings.PictureList, false},
                              {"Music", SaverSettings.MusicList, true},
                              {"Flash", SaverSettings.FlashList, false},
                              {"Video", SaverSettings.VideoList, false},
                              {"Web", SaverSettings.WebList, true}};
  for (const Section& s : sections) {
    for (const std::string& entry : s.list) {
      std::string resolved = entry;
      // A copy is resolved, so each line shows the entry as written beside what it became,
      // tab-separated, e.g. "Web", entry, resolved, "ok". Empty lists print nothing and leave the
      // status at 0.
      bool ok = ResolveContentEntry(resolved);
      out << s.name << '\t' << entry << '\t' << resolved << '\t' << (ok ? "ok" : "missing") << '\n';
      if (!ok && s.required) status = 1;
    }
  }
  return status;
}

}  // namespace websaver
