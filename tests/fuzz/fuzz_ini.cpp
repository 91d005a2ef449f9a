// Settings documents: any text parses, reading never fails, and saving is
// stable: what was saved once reads back and saves to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "settings/ini_document.h"

using namespace websaver;
using fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IniDocument doc;
  doc.Parse(text);

  std::vector<std::string> sections = doc.SectionNames();
  sections.push_back("set");
  sections.push_back("zippos");
  for (const std::string& section : sections) {
    for (const std::string& key : doc.ReadSection(section)) {
      if (key.empty()) continue;
      // The key of a listed line finds a value.
      Check(doc.Find(section, key).has_value(), "listed key not found: [" + section + "] " + key);
      std::string value = doc.ReadString(section, key, "");
      std::int32_t n = doc.ReadInteger(section, key, 7);
      auto parsed = ParseSettingsInteger(value);
      Check(n == parsed.value_or(7), "ReadInteger disagrees with ParseSettingsInteger");
      if (parsed) {
        // A value read as an integer reads back the same from its decimal form.
        Check(ParseSettingsInteger(std::to_string(*parsed)) == parsed,
              "integer does not round-trip: " + value);
      }
    }
    doc.ReadInteger(section, "useeffects", 0);
    doc.ReadBool(section, "PlayMusic", false);
  }
  ParseSettingsInteger(text);

  const std::string once = doc.Serialize();
  IniDocument again;
  again.Parse(once);
  Check(again.SectionNames() == doc.SectionNames(), "sections change when saved and read back");
  Check(again.Serialize() == once, "saving is not stable");
  return 0;
}
