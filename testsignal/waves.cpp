#include "testsignal/waves.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "testsignal/wave_paths.h"

namespace ophryx {

namespace {

// The operands that stay the same are converted once, before the first
// entry and in the order of its steps: the conversions are exact, and an
// infinite bin or amplitude stops the run before any entry changes, as it
// would in the first entry's steps.
template <double (*wave)(double)>
void add_sinusoid_by_steps(std::span<double> signal, double amplitude, double bin) {
  const int points = static_cast<int>(signal.size());
  const Extended wide_bin(bin), pi(kSignalPi), two(2.0), count(points), wide_amplitude(amplitude);
  for (int i = 0; i < points; ++i) {
    const double x = ((((Extended(i) * wide_bin) * pi) * two) / count).to_double();
    signal[i] = ((wide_amplitude * wave(x)) + signal[i]).to_double();
  }
}

// r1 - 16384 lies within +-16384, so the 64-bit difference is exact and
// the integer difference gives it (0 as +0 either way).
double random_entry_by_steps(int r1, int r2, const Extended& amplitude, double entry) {
  const Extended centred = Extended(r1 - 16384) / Extended(16384.0);
  const Extended scale = Extended(r2) / Extended(32767.0);
  return (((centred * scale) * amplitude) + entry).to_double();
}

// The native x87 path where it can give the steps' bits, the steps where
// it declines: the native path takes every ordinary wave at about half the
// cost of the steps (bench/wave_benchmarks tells by how much on a machine).
void add_sinusoid(Sinusoid wave, std::span<double> signal, double amplitude, double bin) {
  if (signal.empty()) return;
  if (add_sinusoid_natively(wave, signal, amplitude, bin)) return;
  add_sinusoid_by_steps(wave, signal, amplitude, bin);
}

}  // namespace

void add_sinusoid_by_steps(Sinusoid wave, std::span<double> signal, double amplitude, double bin) {
  if (wave == Sinusoid::sine) {
    add_sinusoid_by_steps<ophryx::sin>(signal, amplitude, bin);
  } else {
    add_sinusoid_by_steps<ophryx::cos>(signal, amplitude, bin);
  }
}

// The amplitude is converted once (see `add_sinusoid_by_steps`).
void add_random_by_steps(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  const Extended wide_amplitude(amplitude);
  for (double& entry : signal) {
    const int r1 = noise.next();
    const int r2 = noise.next();
    entry = random_entry_by_steps(r1, r2, wide_amplitude, entry);
  }
}

void add_sine_wave(std::span<double> signal, double amplitude, double bin) {
  add_sinusoid(Sinusoid::sine, signal, amplitude, bin);
}

void add_cosine_wave(std::span<double> signal, double amplitude, double bin) {
  add_sinusoid(Sinusoid::cosine, signal, amplitude, bin);
}

void add_pulse(std::span<double> buffer, double amplitude, std::int16_t start, std::int16_t length) {
  const int first = std::max<int>(start, 0);
  const int last = std::min<int>(start + length - 1, static_cast<int>(buffer.size()) - 1);
  for (int i = first; i <= last; ++i) buffer[i] = (Extended(amplitude) + buffer[i]).to_double();
}

void add_random_wave(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  if (signal.empty()) return;
  if (add_random_natively(signal, amplitude, noise)) return;
  add_random_by_steps(signal, amplitude, noise);
}

}  // namespace ophryx
