/*
 * Small string and file helpers: case-insensitive search, path splitting on both Windows and Unix
 * separators, folder listing, text saves and web-address normalising. The temp-folder pair shares
 * one static string: TempFolderPath lets the private-folder code record why it refused a folder,
 * and TempFolderRefusal reads that reason back, so it is current only after a TempFolderPath call.
 */
#include "host/helpers.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/program_paths.h"

namespace websaver {

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string& TempRefusal() {
  static std::string reason;
  return reason;
}
}  // namespace

int PosText(const std::string& needle, const std::string& text) {
  if (needle.empty() || needle.size() > text.size()) return 0;
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
  // Returns a 1-based position, or 0 when there is no match: PosText("b", "ABC") is 2.
  return it == text.end() ? 0 : static_cast<int>(it - text.begin()) + 1;
}

std::string FileNamePart(const std::string& path) {
  // Backslash, slash and colon all split, so C:\a\b.htm and /a/b.htm both give "b.htm".
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string FileBaseName(const std::string& path) {
  std::string name = FileNamePart(path);
  size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.htm" gives "a.b", and ".x" gives "".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string LongFileName(const std::string& path) { return path; }

std::string ExeFolderPath() { return platform::FolderOf(platform::ExecutablePath()); }

std::string TempFolderPath() { return platform::PrivateFolder(&TempRefusal()); }

const std::string& TempFolderRefusal() { return TempRefusal(); }

std::string SystemFolderPath() { return platform::LibraryFolder(); }

void ListFiles(std::string folder, const std::string& mask, std::vector<std::string>& list) {
  list.clear();
  folder = platform::WithSlash(folder);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is still listed, and only real folders
    // are skipped; names come in readdir order.
    if (::lstat((folder + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    list.push_back(name);
  }
  ::closedir(dir);
}

bool SaveTextToFile(const std::string& text, const std::string& path) {
  // Empty text counts as saved without touching the file.
  if (text.empty()) return true;
  return platform::WriteFileAtomic(path, text);
}

bool IsLocalPath(const std::string& address) {
  // A drive path such as C:\x, or an absolute Unix path.
  return address.find(":\\") != std::string::npos || (!address.empty() && address[0] == '/');
}

void NormalizeUrl(std::string& address) {
  if (IsLocalPath(address) || address.find('.') == std::string::npos) return;
  if (address.find(":/") == std::string::npos) address = "http://" + address;
  size_t scheme = address.find("://");
  if (scheme == std::string::npos) return;
  size_t from = scheme + 5;
  std::string rest = from < address.size() ? address.substr(from) : std::string();
  if (rest.find('/') == std::string::npos) address += '/';
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Searching resumes after the inserted text, so ReplaceAll("aa", "a", "aa") gives "aaaa"
    // instead of looping.
    pos += to.size();
  }
  return text;
}

}  // namespace websaver
