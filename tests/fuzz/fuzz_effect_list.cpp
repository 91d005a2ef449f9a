// Effect lists ("1,2,3,"): the parsed set matches a plain reading of the
// items, and writing the set out again gives the same set.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "settings/saver_settings.h"

using namespace websaver;
using fuzzing::Check;

namespace {

// One item: blanks, an optional sign, then decimal digits only. The effect
// number it names, or -1.
int ItemNumber(const std::string& item) {
  std::size_t i = item.find_first_not_of(' ');
  if (i == std::string::npos) return -1;
  bool negative = false;
  if (item[i] == '+' || item[i] == '-') negative = item[i++] == '-';
  if (i >= item.size()) return -1;
  long value = 0;
  for (; i < item.size(); ++i) {
    if (item[i] < '0' || item[i] > '9') return -1;
    value = value * 10 + (item[i] - '0');
    if (value > 1000) value = 1000;  // far past the last effect; stop growing
  }
  if (negative && value != 0) return -1;
  return value <= 151 ? static_cast<int>(value) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  EffectSet set = ParseEffectList(text);

  // Only items followed by a comma count.
  EffectSet expected;
  std::vector<std::string> items = fuzzing::Split(text, ',');
  items.pop_back();
  for (const std::string& item : items)
    if (int n = ItemNumber(item); n >= 0) expected.set(static_cast<std::size_t>(n));
  Check(set == expected, "parsed " + set.to_string() + "\nexpected " + expected.to_string());

  std::string written;
  for (std::size_t n = 0; n < set.size(); ++n)
    if (set.test(n)) written += std::to_string(n) + ",";
  Check(ParseEffectList(written) == set, "the written list reads back differently: " + written);
  return 0;
}
