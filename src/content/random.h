// The one pseudo-random generator of the process.
#pragma once

#include <cstdint>

namespace websaver {

// Seeds the generator from the clock.
void RandomizeFromClock();
// Seeds it with a fixed value (tests).
void RandomSeed(std::uint64_t seed);
// A uniformly drawn integer in 0 .. count - 1 (0 when count is below 1).
std::int32_t RandomBelow(std::int32_t count);

}  // namespace websaver
