// The payload at the end of a saver: the tail parser, then the settings
// archive it points at, unpacked flat into a private folder. Nothing may land
// outside that folder, and the unpacker's report must match what is on disk.

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/payload.h"
#include "platform/zip_archive.h"

using namespace websaver;
using fuzzing::Check;

namespace {

struct Folders {
  fuzzing::TempFolder root;
  std::string archive = root.path() + "payload~";
  std::string work = root.path() + "work/";
  Folders() { Check(::mkdir(work.c_str(), 0700) == 0, "cannot make " + work); }
};

void CheckTail(std::string_view window, const PayloadTail& tail) {
  const std::string marker = PayloadMarker();
  Check(tail.found == (window.find(marker) != std::string_view::npos), "found disagrees with the input");
  if (!tail.wellFormed) {
    Check(!tail.found || !tail.problem.empty(), "a malformed payload without a problem");
    return;
  }
  Check(tail.found, "well formed but not found");
  Check(UsablePayloadName(tail.name), "unusable settings name accepted: " + tail.name);
  Check(tail.archiveOffset < window.size(), "the archive starts past the window");
  const std::string head = marker + tail.name + "**";
  Check(tail.archiveOffset >= head.size() &&
            window.substr(tail.archiveOffset - head.size(), head.size()) == head,
        "the archive offset does not follow marker, name and \"**\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folders folders;
  std::string_view window(reinterpret_cast<const char*>(data), size);
  PayloadTail tail = ParsePayloadWindow(window);
  CheckTail(window, tail);
  if (!tail.wellFormed) return 0;

  std::string_view archive = window.substr(tail.archiveOffset);
  {
    std::ofstream out(folders.archive, std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    Check(static_cast<bool>(out), "cannot write " + folders.archive);
  }
  platform::UnzipResult result = platform::UnzipFlat(folders.archive, folders.work);

  // Nothing beside the archive and the target folder.
  auto rootNames = fuzzing::ListFolder(folders.root.path());
  Check(rootNames == std::set<std::string>{"payload~", "work"}, "a file was written outside the folder");

  // Every reported name is a plain file name that exists as a regular file,
  // and nothing else is left in the folder.
  for (const std::string& name : result.written) {
    Check(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
              name.find('\\') == std::string::npos,
          "written name is not a plain file name: " + name);
    struct stat st {};
    Check(::lstat((folders.work + name).c_str(), &st) == 0 && S_ISREG(st.st_mode),
          "reported as written but not a file in the folder: " + name);
  }
  for (const std::string& name : fuzzing::ListFolder(folders.work))
    Check(std::find(result.written.begin(), result.written.end(), name) != result.written.end(),
          "left in the folder but not reported as written: " + name);

  // The in-memory listing reads the same archive the same way.
  std::string error;
  std::vector<std::string> members = platform::ListZip(std::string(archive), &error);
  Check(result.opened == error.empty(), "UnzipFlat and ListZip disagree on opening the archive");
  if (result.opened)
    Check(members.size() == result.written.size() + result.skipped.size(),
          "members neither written nor skipped");

  fuzzing::EmptyFolder(folders.work);
  return 0;
}
