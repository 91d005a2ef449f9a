// Zip archives: unpacking flat into one folder, and writing small archives.
#pragma once

#include <string>
#include <vector>

namespace websaver::platform {

struct UnzipResult {
  bool opened = false;                 // the archive could be read at all
  std::vector<std::string> written;    // file names written into the folder
  std::vector<std::string> skipped;    // member names left out, and why
  std::string error;                   // why the archive could not be read
};

// Unpacks every member of the archive directly into folder (which ends in
// "/"), under the file-name part of its name: folders stored in the archive
// are not recreated. Existing files are replaced, except read-only ones.
// Members whose name is empty, ".", "..", absolute, or holds a ".." step are
// skipped, as are folder entries. A member whose stored attributes say
// read-only is written read-only.
UnzipResult UnzipFlat(const std::string& archive, const std::string& folder);

// The file-name part of a member name: the text after its last "/" or "\".
std::string MemberFileName(const std::string& name);

struct ZipMember {
  std::string name;   // name inside the archive
  std::string bytes;  // content
};

// Builds a deflated zip archive in memory. False with error set on failure.
bool BuildZip(const std::vector<ZipMember>& members, std::string& archive, std::string* error);

// The member names of an archive held in memory ("" error on success).
std::vector<std::string> ListZip(const std::string& archive, std::string* error);

}  // namespace websaver::platform
