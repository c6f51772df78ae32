#pragma once

#include <array>
#include <cstdint>

namespace ophryx {

// The samples of the signal, at most 4096 points.
inline constexpr int kSampleCapacity = 4096;
using SampleBuffer = std::array<double, kSampleCapacity>;

// The run's one sample buffer, in static storage, all 0.0 at program start.
SampleBuffer& sample_buffer();

// The synthesis dialogue: asks for the number of points N (a number above
// the capacity is refused), the number of waves and every
// wave, and adds the waves into entries 0 .. N-1 of the sample buffer, which
// it first sets to 0.0. Entries from N upwards are changed only by pulses.
// Random waves draw from the run's one noise generator. Gives N, which may
// be 0 or less for a signal without points.
std::int16_t synthesis_dialogue();

}  // namespace ophryx
