// Small path and text helpers shared by the whole program. Texts are byte
// strings; folder paths that these return end in "/".
#pragma once

#include <string>
#include <vector>

namespace websaver {

// 1-based position of needle in text, comparing ASCII letters without regard
// to case; 0 when it does not occur or needle is empty.
int PosText(const std::string& needle, const std::string& text);

// The file-name part of a path: the text after its last "\", "/" or ":".
std::string FileNamePart(const std::string& path);

// The file-name part less its extension (everything from its last dot on).
std::string FileBaseName(const std::string& path);

// The name the desktop shows for a file. Linux keeps no short names, so this
// is the path unchanged.
std::string LongFileName(const std::string& path);

// The folder of the running executable.
std::string ExeFolderPath();

// The user's private temporary folder ("" when it is refused; see
// TempFolderRefusal for why).
std::string TempFolderPath();
const std::string& TempFolderRefusal();

// The folder that holds the program's helper libraries.
std::string SystemFolderPath();

// Fills list with the names of the files in folder that match the shell
// pattern mask ("*", "*.html"); folders and "." / ".." are left out.
void ListFiles(std::string folder, const std::string& mask, std::vector<std::string>& list);

// Writes text to path, creating or replacing it; an empty text writes nothing.
// True when the file was written (or nothing had to be).
bool SaveTextToFile(const std::string& text, const std::string& path);

// A path that names a local file: it holds ":\" (written on Windows) or
// begins with "/".
bool IsLocalPath(const std::string& address);

// Completes an address typed without scheme, in place ("host" becomes
// "http://host/"); local paths and words without a dot stay unchanged.
void NormalizeUrl(std::string& address);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
inline int RectWidth(const Rect& r) { return r.right - r.left; }
inline int RectHeight(const Rect& r) { return r.bottom - r.top; }

// Replaces every occurrence of from in text by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace websaver
