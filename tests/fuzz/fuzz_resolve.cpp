// Content entries as a settings file may hold them. The first line of the
// input is the entry, the rest the settings file (so that its "zippos"
// section can name embedded files). The executable is never open here, so
// resolving may look for files but must never write one, and unpacking an
// embedded file must fail cleanly.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "content/content_list.h"
#include "fuzz_support.h"
#include "host/payload.h"
#include "host/startup.h"

using namespace websaver;
using fuzzing::Check;

namespace {

struct Folders {
  fuzzing::TempFolder root;
  std::string work = root.path() + "work/";
  Folders() { Check(::mkdir(work.c_str(), 0700) == 0, "cannot make " + work); }
};

void CheckSafePath(const std::string& path) {
  std::string safe = SafeRelativePath(path);
  if (safe.empty()) return;
  Check(safe[0] != '/', "safe path is absolute: " + safe);
  Check(safe.find('\\') == std::string::npos, "safe path keeps a backslash: " + safe);
  Check(safe.find('\0') == std::string::npos, "safe path holds a NUL: " + safe);
  for (const std::string& part : fuzzing::Split(safe, '/'))
    Check(!part.empty() && part != "." && part != "..", "safe path has step \"" + part + "\": " + safe);
  Check(SafeRelativePath(safe) == safe, "a safe path is not safe again: " + safe);
}

// Only folders may have been made below the working folder.
void CheckOnlyFolders(const std::string& folder) {
  for (const std::string& name : fuzzing::ListFolder(folder)) {
    struct stat st {};
    Check(::lstat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode),
          "a file was written without an executable: " + folder + name);
    CheckOnlyFolders(folder + name + "/");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folders folders;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string entry = input.substr(0, newline);
  SettingsIni.Parse(newline == std::string::npos ? std::string() : input.substr(newline + 1));
  WorkFolder = folders.work;
  ExeFolder = folders.root.path();
  InstallFolder = folders.root.path();
  ClosePayload();

  CheckSafePath(entry);

  for (bool payload : {false, true}) {
    HasPayload = payload;
    std::string resolved = entry;
    ResolveContentEntry(resolved);
    Check(fuzzing::ListFolder(folders.work).empty(), "resolving wrote into the working folder");
  }

  HasPayload = true;
  Check(!ExtractAuxiliaryEntry(entry), "unpacked an entry without an executable");
  try {
    ExtractEmbeddedFile(entry, folders.work + "target", "");
  } catch (const EmbeddedFileError&) {
    // Expected whenever the table names the entry.
  }
  CheckOnlyFolders(folders.work);
  Check(fuzzing::ListFolder(folders.root.path()) == std::set<std::string>{"work"},
        "a file was written outside the working folder");
  fuzzing::EmptyFolder(folders.work);
  return 0;
}
