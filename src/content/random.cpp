#include "content/random.h"

#include <chrono>
#include <random>

namespace websaver {

namespace {
std::mt19937_64& Generator() {
  static std::mt19937_64 generator(1);
  return generator;
}
bool& FixedSeed() {
  static bool fixed = false;
  return fixed;
}
}  // namespace

void RandomizeFromClock() {
  // A fixed seed (tests) stays fixed through the reseeds of the shuffles.
  if (FixedSeed()) return;
  auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  Generator().seed(static_cast<std::uint64_t>(now));
}

void RandomSeed(std::uint64_t seed) {
  FixedSeed() = true;
  Generator().seed(seed);
}

std::int32_t RandomBelow(std::int32_t count) {
  if (count < 1) return 0;
  std::uniform_int_distribution<std::int32_t> pick(0, count - 1);
  return pick(Generator());
}

}  // namespace websaver
