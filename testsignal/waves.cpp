#include "testsignal/waves.h"

#include <algorithm>

#include "common/extended.h"
#include "common/trig.h"

namespace ophryx {

namespace {

// The pi of the signal generators, the decimal literal they have always
// used; it exceeds pi by about 2.07e-13, which shows at the zeros of a wave.
constexpr double kSignalPi = 3.14159265359;

void add_sinusoid(std::span<double> signal, double amplitude, double bin, double (*wave)(double)) {
  const int points = static_cast<int>(signal.size());
  for (int i = 0; i < points; ++i) {
    const double x = ((((Extended(i) * bin) * kSignalPi) * 2.0) / points).to_double();
    signal[i] = ((Extended(amplitude) * wave(x)) + signal[i]).to_double();
  }
}

}  // namespace

void add_sine_wave(std::span<double> signal, double amplitude, double bin) {
  add_sinusoid(signal, amplitude, bin, ophryx::sin);
}

void add_cosine_wave(std::span<double> signal, double amplitude, double bin) {
  add_sinusoid(signal, amplitude, bin, ophryx::cos);
}

void add_pulse(std::span<double> buffer, double amplitude, std::int16_t start, std::int16_t length) {
  const int first = std::max<int>(start, 0);
  const int last = std::min<int>(start + length - 1, static_cast<int>(buffer.size()) - 1);
  for (int i = first; i <= last; ++i) buffer[i] = (Extended(amplitude) + buffer[i]).to_double();
}

void add_random_wave(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  for (double& entry : signal) {
    const int r1 = noise.next();
    const int r2 = noise.next();
    const Extended centred = (Extended(r1) - 16384.0) / 16384.0;
    const Extended scale = Extended(r2) / 32767.0;
    entry = (((centred * scale) * amplitude) + entry).to_double();
  }
}

}  // namespace ophryx
