#pragma once

#include <cstdint>

namespace ophryx {

// The noise source of the random wave: a linear congruential generator with
// a 32-bit state. It starts from state 1 and nothing reseeds it, so a run
// always draws the same sequence, 41, 18467, 6334, 26500, ...
class NoiseGenerator {
 public:
  // Advances the state one step and gives bits 16 to 30 of the new state,
  // a value from 0 to 32767.
  int next();

 private:
  std::uint32_t state_ = 1;
};

}  // namespace ophryx
