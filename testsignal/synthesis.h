#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/dialogue/command_line.h"
#include "common/run/program.h"

namespace ophryx {

// The samples of the signal, at most 4096 points.
inline constexpr int kSampleCapacity = 4096;
using SampleBuffer = std::array<double, kSampleCapacity>;

// The run's one sample buffer, in static storage, all 0.0 at program start.
SampleBuffer& sample_buffer();

// A signal as the synthesis dialogue made it: N, and its samples s(i) as a
// formula in ASCII, each wave a term, as replied ("0.5*sin(2*pi*37*i/1024)
// + 0.25*(i in 10...19)"), "0" for none.
struct Signal {
  std::int16_t points;
  std::string formula;
};

// The synthesis dialogue: asks for the number of points N (a number above
// the capacity is refused), the number of waves and every
// wave, and adds the waves into entries 0 .. N-1 of the sample buffer, which
// it first sets to 0.0. Entries from N upwards are changed only by pulses.
// Random waves draw from the run's one noise generator. Gives the signal,
// whose N may be 0 or less for one without points. The samples change only
// in `run`'s passes.
Signal synthesis_dialogue(Run& run);

// The questions of the synthesis dialogue, in the order asked: the number of
// points, the number of waves, and the waves (asked again and again).
std::span<const Question> synthesis_questions();

// Of `replies`, given in the order the synthesis dialogue asks, the first
// that it does not ask for; nothing when it asks for each of them, or when
// the number of waves or a wave type among them cannot be used (the
// dialogue refuses it then).
std::optional<std::size_t> first_unasked_synthesis_reply(std::span<const std::string> replies);

}  // namespace ophryx
