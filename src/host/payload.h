// The payload a built saver carries at the end of its executable:
//
//   executable | embedded files | "#trevix#" | settings name | "**" | zip
//
// The marker is looked for in the last 150000 bytes only; the zip archive
// holds the settings file and runs to the end of the file. Embedded files lie
// at the offsets the settings file lists in its "zippos" section.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/zip_archive.h"

namespace websaver {

inline constexpr std::size_t kPayloadWindow = 150000;

// The marker text. It is assembled at run time so that the executable never
// carries it as a literal and is never taken for a saver with payload.
std::string PayloadMarker();

struct PayloadTail {
  bool found = false;          // the marker occurs in the window
  bool wellFormed = false;     // a usable name and an archive follow it
  std::string name;            // the settings file's name
  std::size_t archiveOffset = 0;  // where the archive starts in the window
  std::string problem;         // why it is not well formed
};

// Looks for the payload in the last bytes of an executable.
PayloadTail ParsePayloadWindow(std::string_view window);

// A settings name that can be used as a file name in the working folder.
bool UsablePayloadName(const std::string& name);

// Reads the payload of the running executable (or of path): sets HasPayload,
// RunsAsExe, PayloadName and SettingsFile, and unpacks the archive into
// WorkFolder. A malformed payload starts the saver on default settings and
// prints one line on standard error.
void ReadPayload();
void ReadPayloadFrom(const std::string& path);

// Closes the executable kept open for the embedded files.
void ClosePayload();

class EmbeddedFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Copies the embedded file of table key out of the executable into
// destination + "~", then to destination itself ("notzip") or unpacked into
// unzipFolder ("" for WorkFolder). A missing table entry does nothing.
// Throws EmbeddedFileError on any failure, including a range that runs past
// the end of the executable or ends at or before its start.
void ExtractEmbeddedFile(const std::string& key, const std::string& destination,
                         const std::string& unzipFolder);

// The decoder library's name and table key.
inline constexpr const char* kDecoderLibraryName = "mpegdll.so";

// With a payload, and when SystemFolder holds no decoder library, unpacks the
// carried one into the working folder. Returns the folder that holds the
// library to load.
std::string ExtractDecoderLibrary();

// Unpacks every member of archive flat into folder ("" for WorkFolder).
platform::UnzipResult UnzipArchive(const std::string& archive, const std::string& folder);

}  // namespace websaver
