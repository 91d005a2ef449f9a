/*
 * Turns the content sections of the settings file into the lists the saver plays, and resolves one
 * entry at a time into the web address or local file to open. Building a list skips lines whose
 * value is the integer 0. Lines marked "(Resource) " or "(External) " are not listed: their files
 * are unpacked from the embedded payload into the working folder, and SafeRelativePath keeps each
 * unpack inside that folder. ShuffleContentLists reorders some lists once, through the shared
 * generator of random.h. ResolveContentEntry later strips the markers, unpacks payload files on
 * demand and searches the sample and install folders when the saver has no payload.
 */
#include "content/content_list.h"

#include <sys/stat.h>

#include <cstdio>

#include "content/random.h"
#include "host/helpers.h"
#include "host/payload.h"
#include "host/startup.h"
#include "platform/files.h"

namespace websaver {

namespace {

// Each marker includes its trailing space and only counts at the very start of an entry.
const char* const kUrl = "(URL) ";
const char* const kFavorites = "(Favorites) ";
const char* const kFile = "(File) ";
const char* const kResource = "(Resource) ";
const char* const kExternal = "(External) ";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A line is enabled unless its value parses as an integer equal to 0. A missing value or one that
// does not parse leaves the line on: "=0" turns it off, "=yes" keeps it.
bool Enabled(const std::string& section, const std::string& name) {
  auto v = SettingsIni.Find(section, name);
  if (!v) return true;
  auto n = ParseSettingsInteger(*v);
  return !n || *n != 0;
}

}  // namespace

// Always returns a copy. entry is rewritten only when update is set and the prefix matched.
std::string StripPrefix(std::string& entry, const std::string& prefix, bool update) {
  if (!StartsWith(entry, prefix)) return entry;
  std::string rest = entry.substr(prefix.size());
  if (update) entry = rest;
  return rest;
}

// Splits on both separators, drops empty and "." parts, and rejoins with "/". "img\.\a.png" gives
// "img/a.png", "a//b" gives "a/b", and "a/../b" or "C:x" give "". The loop runs while start <=
// size, so a trailing separator yields one empty part that is skipped. A path made only of "." and
// separators ends up empty, which is the refusal value.
std::string SafeRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return {};
  if (path.find(':') != std::string::npos) return {};
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // std::string can hold '\0', and a name with one would be cut short when passed on as a C
    // string.
    if (part == ".." || part.find('\0') != std::string::npos) return {};
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// In a settings name "**" stands for "=" in the file name. The payload lookup key keeps the name
// as written, with only the markers stripped.
bool ExtractAuxiliaryEntry(const std::string& entry) {
  if (!HasPayload) return false;
  std::string key = entry;
  std::string target = ReplaceAll(entry, "**", "=");
  // The two markers are checked in this order, and each is stripped from both the key and the
  // target.
  if (StartsWith(target, kResource)) {
    target.erase(0, std::string(kResource).size());
    StripPrefix(key, kResource, true);
  }
  if (StartsWith(target, kExternal)) {
    target.erase(0, std::string(kExternal).size());
    StripPrefix(key, kExternal, true);
  }
  std::string relative = SafeRelativePath(target);
  if (relative.empty()) {
    std::fprintf(stderr, "websaver: refusing to unpack \"%s\": its path leaves the working folder\n",
                 target.c_str());
    return false;
  }
  // WorkFolder is joined without adding a separator.
  std::string destination = WorkFolder + relative;
  std::string folder = platform::FolderOf(destination);
  try {
    // Failures to create folders or to extract give false here instead of reaching
    // BuildContentList.
    if (!platform::MakeFolders(folder)) return false;
    // Zipped members land beside the destination, so the file keeps the
    // relative name the pages use.
    ExtractEmbeddedFile(key, destination, folder);
  } catch (const std::exception&) {
    return false;
  }
  // Success is judged only by the destination file existing afterwards.
  return platform::FileExists(destination);
}

// The list is cleared even when the section has no lines. What the unpack of an auxiliary line
// returns is ignored.
void BuildContentList(const std::string& section, ContentList& list) {
  std::vector<std::string> names = SettingsIni.ReadSection(section);
  list.clear();
  for (const std::string& name : names) {
    if (!Enabled(section, name)) continue;
    if (StartsWith(name, kResource) || StartsWith(name, kExternal)) {
      ExtractAuxiliaryEntry(name);
      continue;
    }
    list.push_back(name);
  }
}

void BuildContentLists() {
  BuildContentList("Pictures", SaverSettings.PictureList);
  BuildContentList("Music", SaverSettings.MusicList);
  BuildContentList("Flash", SaverSettings.FlashList);
  BuildContentList("Video", SaverSettings.VideoList);
  BuildContentList("Web", SaverSettings.WebList);
}

// Each step moves a uniformly drawn element of what remains to the end of the new list. The
// generator is reseeded from the clock on every call unless RandomSeed fixed it.
void ShuffleList(ContentList& list) {
  RandomizeFromClock();
  ContentList shuffled;
  shuffled.reserve(list.size());
  while (!list.empty()) {
    auto index = static_cast<size_t>(RandomBelow(static_cast<std::int32_t>(list.size())));
    shuffled.push_back(std::move(list[index]));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  }
  list = std::move(shuffled);
}

void ShuffleContentLists() {
  TSaverSetting& s = SaverSettings;
  if (s.ImageSequence == kSequenceIntelligentRandom) ShuffleList(s.PictureList);
  if (s.FlashSequence == kSequenceIntelligentRandom) ShuffleList(s.FlashList);
  if (s.VideoSequence == kSequenceIntelligentRandom) ShuffleList(s.VideoList);
  if (s.WebSequence == kSequenceIntelligentRandom) ShuffleList(s.WebList);
}

// The payload key is taken before "**" becomes "=". The cases are tried in order: any "://" means
// a web address, which is always true; a trailing separator means a folder, tried as is and then
// without "(Favorites) "; "(URL) " without "://" means a local file; "(File) " and unmarked
// entries come from the payload when there is one; "(Resource) " and "(External) " only check that
// the file exists.
bool ResolveContentEntry(std::string& entry) {
  const std::string key = FileNamePart(entry);
  entry = ReplaceAll(entry, "**", "=");
  if (entry.empty()) return false;

  if (entry.find("://") != std::string::npos) {
    StripPrefix(entry, kUrl, true);
    return true;
  }
  if (entry.back() == '\\' || entry.back() == '/') {
    if (platform::FolderExists(entry)) return true;
    StripPrefix(entry, kFavorites, true);
    return platform::FolderExists(entry);
  }
  if (StartsWith(entry, kUrl)) {
    StripPrefix(entry, kUrl, true);
    return platform::FileExists(entry);
  }
  bool embedded = false;
  if (StartsWith(entry, kFile)) {
    StripPrefix(entry, kFile, true);
    if (!HasPayload) return platform::FileExists(entry);
    embedded = true;
  } else if (StartsWith(entry, kResource) || StartsWith(entry, kExternal)) {
    // Here entry itself keeps its marker. Only the check uses the stripped name.
    std::string rest = entry.substr(std::string(StartsWith(entry, kResource) ? kResource : kExternal).size());
    return platform::FileExists(rest);
  } else {
    embedded = HasPayload;
  }

  if (embedded) {
    // Only the file name is kept, so "pics/a.jpg" resolves to WorkFolder + "a.jpg".
    std::string path = WorkFolder + FileNamePart(entry);
    entry = path;
    if (!platform::FileExists(path)) {
      try {
        ExtractEmbeddedFile(key, path, "");
      } catch (const std::exception&) {
        // A file that cannot be unpacked is simply not there.
      }
    }
    if (!platform::FileExists(path)) return false;
    ::chmod(path.c_str(), 0644);  // a read-only flag that came with it goes
    return true;
  }

  // Local search of a saver without payload.
  if (entry.find(':') == std::string::npos && entry[0] != '/')
    entry = ExeFolder + "sample/" + ReplaceAll(entry, "\\", "/");
  if (platform::FileExists(entry)) return true;
  const std::string name = FileNamePart(entry);
  // Fallbacks use only the bare file name, tried in this order. The first one that exists replaces
  // entry.
  for (const std::string& candidate :
       {InstallFolder + name, InstallFolder + "sample/" + name, ExeFolder + name}) {
    if (platform::FileExists(candidate)) {
      entry = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace websaver
