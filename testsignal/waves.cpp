#include "testsignal/waves.h"

#include <algorithm>

#include "common/extended.h"
#include "common/trig.h"

namespace ophryx {

namespace {

// The pi of the signal generators, the decimal literal they have always
// used; it exceeds pi by about 2.07e-13, which shows at the zeros of a wave.
constexpr double kSignalPi = 3.14159265359;

// The operands that stay the same are converted once, before the first
// entry and in the order of its steps: the conversions are exact, and an
// infinite bin or amplitude stops the run before any entry changes, as it
// would in the first entry's steps.
template <double (*wave)(double)>
void add_sinusoid(std::span<double> signal, double amplitude, double bin) {
  if (signal.empty()) return;
  const int points = static_cast<int>(signal.size());
  const Extended wide_bin(bin), pi(kSignalPi), two(2.0), count(points), wide_amplitude(amplitude);
  for (int i = 0; i < points; ++i) {
    const double x = ((((Extended(i) * wide_bin) * pi) * two) / count).to_double();
    signal[i] = ((wide_amplitude * wave(x)) + signal[i]).to_double();
  }
}

}  // namespace

void add_sine_wave(std::span<double> signal, double amplitude, double bin) {
  add_sinusoid<ophryx::sin>(signal, amplitude, bin);
}

void add_cosine_wave(std::span<double> signal, double amplitude, double bin) {
  add_sinusoid<ophryx::cos>(signal, amplitude, bin);
}

void add_pulse(std::span<double> buffer, double amplitude, std::int16_t start, std::int16_t length) {
  const int first = std::max<int>(start, 0);
  const int last = std::min<int>(start + length - 1, static_cast<int>(buffer.size()) - 1);
  for (int i = first; i <= last; ++i) buffer[i] = (Extended(amplitude) + buffer[i]).to_double();
}

// r1 - 16384 lies within +-16384, so the 64-bit difference is exact and
// the integer difference gives it (0 as +0 either way); the amplitude is
// converted once (see `add_sinusoid`).
void add_random_wave(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  if (signal.empty()) return;
  const Extended wide_amplitude(amplitude), half_range(16384.0), top(32767.0);
  for (double& entry : signal) {
    const int r1 = noise.next();
    const int r2 = noise.next();
    const Extended centred = Extended(r1 - 16384) / half_range;
    const Extended scale = Extended(r2) / top;
    entry = (((centred * scale) * wide_amplitude) + entry).to_double();
  }
}

}  // namespace ophryx
