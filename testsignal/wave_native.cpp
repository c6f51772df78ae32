// The waves' steps in the processor's native 64-bit format (see
// common/arithmetic/native_extended.h), each run given back to `Extended`
// where an x87 fault flag was raised. Where that header has no native path,
// the accelerators at the end of this file always decline.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <span>

#include "common/arithmetic/native_extended.h"
#include "common/arithmetic/trig.h"
#include "testsignal/wave_paths.h"

namespace ophryx {

#ifdef OPHRYX_NATIVE_EXTENDED

namespace {

// Normal or zero: loading it raises no x87 flag, and it is no infinity.
bool plain(double value) { return value == 0 || std::isnormal(value); }

// The entries as they were before a wave, for a wave that the native path
// gives back to `Extended`; and the arguments, then the values, of sin or
// cos for every entry. Fixed blocks of the most points a signal has, so the
// native path never runs out of memory; a longer signal is left to
// `Extended`.
constexpr std::size_t kNativeCapacity = 4096;

std::array<double, kNativeCapacity>& saved_entries() {
  static std::array<double, kNativeCapacity> entries;
  return entries;
}

std::array<double, kNativeCapacity>& wave_values() {
  static std::array<double, kNativeCapacity> values;
  return values;
}

bool fits_native_blocks(std::span<const double> signal) { return signal.size() <= kNativeCapacity; }

void save_entries(std::span<const double> signal) { std::ranges::copy(signal, saved_entries().begin()); }

void restore_entries(std::span<double> signal) {
  std::copy_n(saved_entries().begin(), signal.size(), signal.begin());
}

// Whether every argument x = (((i × bin) × pi) × 2) / N, 0 <= i < N, lies
// within the range of sin and cos (|x| <= 2^31; beyond it they write their
// message, which must not be written twice). Each of the four steps rounds
// to 64 bits, which enlarges a magnitude by a factor of at most 1 + 2^-64,
// and the store by at most 1 + 2^-53, so with the pi constant below 3.1416
//   |((i × bin) × pi) × 2| <= (N - 1) |bin| 6.2832 (1 + 2^-64)^3 < 8 N |bin|,
// and |x|, that over N >= 1 rounded twice more, is below 8 |bin| too: the
// 8 covers 2 pi and the roundings with a wide margin. The test in double is
// as safe: |bin| × 8 is exact, and rounding × N cannot bring an exact 2^31
// or more below 2^31, a double. (8 |bin| < 2^31 would already bound x; the
// factor N, which also bounds the product before the division, is kept so
// that the same waves take this path.)
bool arguments_in_range(double bin, int points) { return std::fabs(bin) * 8.0 * points < 0x1p31; }

// The steps of `add_sinusoid_by_steps`, for bins that keep every argument
// in range. The arguments, the sines or cosines and the sums are three
// loops, so that no x87 value is kept across a call; for N a power of two,
// dividing by N is the exact product with 1/N, which rounds alike.
template <void (*in_place)(std::span<double>)>
bool add_sinusoid_natively(std::span<double> signal, double amplitude, double bin) {
  const int points = static_cast<int>(signal.size());
  if (!native_extended_usable() || !fits_native_blocks(signal) || !plain(amplitude) || !plain(bin) ||
      !arguments_in_range(bin, points)) {
    return false;
  }
  save_entries(signal);
  std::span<double> values(wave_values().data(), signal.size());
  clear_native_faults();
  const long double wide_bin = bin, pi = kSignalPi, two = 2.0, count = points, wide_amplitude = amplitude;
  if (std::has_single_bit(static_cast<unsigned>(points))) {
    const long double reciprocal = 1.0 / static_cast<double>(points);
    for (int i = 0; i < points; ++i) {
      values[i] = static_cast<double>((((static_cast<long double>(i) * wide_bin) * pi) * two) * reciprocal);
    }
  } else {
    for (int i = 0; i < points; ++i) {
      values[i] = static_cast<double>((((static_cast<long double>(i) * wide_bin) * pi) * two) / count);
    }
  }
  in_place(values);
  for (int i = 0; i < points; ++i) signal[i] = static_cast<double>(wide_amplitude * values[i] + signal[i]);
  if (!native_faults_raised()) return true;
  restore_entries(signal);
  return false;
}

}  // namespace

bool add_sinusoid_natively(Sinusoid wave, std::span<double> signal, double amplitude, double bin) {
  return wave == Sinusoid::sine ? add_sinusoid_natively<sin_in_place>(signal, amplitude, bin)
                                : add_sinusoid_natively<cos_in_place>(signal, amplitude, bin);
}

// The steps of `add_random_by_steps`; dividing by 16384 is the exact
// product with 2^-14, which rounds alike.
bool add_random_natively(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  if (!native_extended_usable() || !fits_native_blocks(signal) || !plain(amplitude)) return false;
  const NoiseGenerator start = noise;
  save_entries(signal);
  clear_native_faults();
  const long double wide_amplitude = amplitude, reciprocal_half_range = 0x1p-14, top = 32767.0;
  for (double& entry : signal) {
    const int r1 = noise.next();
    const int r2 = noise.next();
    const long double centred = static_cast<long double>(r1 - 16384) * reciprocal_half_range;
    const long double scale = static_cast<long double>(r2) / top;
    entry = static_cast<double>(((centred * scale) * wide_amplitude) + entry);
  }
  if (!native_faults_raised()) return true;
  noise = start;
  restore_entries(signal);
  return false;
}

#else

bool add_sinusoid_natively(Sinusoid, std::span<double>, double, double) { return false; }

bool add_random_natively(std::span<double>, double, NoiseGenerator&) { return false; }

#endif

}  // namespace ophryx
