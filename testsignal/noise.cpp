#include "testsignal/noise.h"

namespace ophryx {

namespace {

// Multiplier and increment of the Microsoft C library's rand(), whose noise
// the signal files have always carried.
constexpr std::uint32_t kMultiplier = 214013;
constexpr std::uint32_t kIncrement = 2531011;

}  // namespace

int NoiseGenerator::next() {
  state_ = state_ * kMultiplier + kIncrement;  // modulo 2^32
  return static_cast<int>((state_ >> 16) & 0x7FFF);
}

}  // namespace ophryx
