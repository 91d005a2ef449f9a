// Builds the bytes of a saver with payload, laid out as the packer lays them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/payload.h"
#include "platform/zip_archive.h"

namespace websaver::testing {

inline std::string Zip(const std::vector<platform::ZipMember>& members) {
  std::string archive, error;
  if (!platform::BuildZip(members, archive, &error)) throw std::runtime_error(error);
  return archive;
}

// Lays out an executable with embedded files and a payload, as the packer does.
struct SaverImage {
  std::string bytes = std::string(4000, 'E');  // stands in for the program
  std::string zippos, notzip;                  // the embedded-file table

  void Embed(const std::string& key, const std::string& data, bool stored) {
    size_t start = bytes.size();
    bytes += data;
    zippos += key + "_1=" + std::to_string(start) + "\r\n" + key + "_2=" +
              std::to_string(bytes.size()) + "\r\n";
    if (stored) notzip += key + "=1\r\n";
  }
  std::string Finish(const std::string& name, const std::string& settings,
                     std::vector<platform::ZipMember> members = {}) {
    members.insert(members.begin(),
                   {name, settings + "\r\n[zippos]\r\n" + zippos + "[notzip]\r\n" + notzip});
    return bytes + PayloadMarker() + name + "**" + Zip(members);
  }
};

}  // namespace websaver::testing
