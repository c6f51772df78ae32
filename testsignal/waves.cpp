#include "testsignal/waves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <array>
#include <span>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/native_extended.h"
#include "common/arithmetic/trig.h"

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
void add_sinusoid_by_steps(std::span<double> signal, double amplitude, double bin) {
  const int points = static_cast<int>(signal.size());
  const Extended wide_bin(bin), pi(kSignalPi), two(2.0), count(points), wide_amplitude(amplitude);
  for (int i = 0; i < points; ++i) {
    const double x = ((((Extended(i) * wide_bin) * pi) * two) / count).to_double();
    signal[i] = ((wide_amplitude * wave(x)) + signal[i]).to_double();
  }
}

#ifndef OPHRYX_MPFR_ARITHMETIC

// A finite non-zero double as (-1)^negative * odd * 2^power, odd an odd integer.
struct OddParts {
  std::uint64_t odd;
  int power;
  bool negative;
};

OddParts odd_parts(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) m |= std::uint64_t{1} << 52;
  const int zeros = std::countr_zero(m);
  return {m >> zeros, (biased != 0 ? biased - 1075 : -1074) + zeros, (bits >> 63) != 0};
}

// The same steps with fewer operations, where each shortcut gives exactly
// what the step gives. With bin = (-1)^s b 2^e (b odd) and the pi constant
// p 2^g (p odd): i × bin is exact when i b fits 64 bits, so
// (i × bin) × pi is i b p 2^(e+g) rounded once, the exact integer i b p
// below 2^128; × 2.0 only adds one to the exponent (scaling by 2 commutes
// with rounding, and no value comes near the ends of the range), and so
// does / N for N a power of two. Rounding is symmetric, so the sign is put
// back on the stored argument. Index 0 takes the steps themselves (its
// zero keeps the sign of the bin). Returns false, with nothing done, where
// a shortcut is not exact.
template <double (*wave)(double)>
bool add_sinusoid_by_shortcuts(std::span<double> signal, double amplitude, double bin) {
  const int points = static_cast<int>(signal.size());
  if (bin == 0 || !std::isfinite(bin) || !std::isfinite(amplitude)) return false;
  const OddParts b = odd_parts(bin), p = odd_parts(kSignalPi);
  if (std::bit_width(b.odd) + std::bit_width(static_cast<unsigned>(points - 1)) > 64) return false;
  const u128 step = multiply_wide(b.odd, p.odd);  // below 2^106
  const bool power_of_two = std::has_single_bit(static_cast<unsigned>(points));
  const int power = b.power + p.power + 1 - (power_of_two ? std::countr_zero(static_cast<unsigned>(points)) : 0);
  const Extended count(power_of_two ? 1 : points), wide_amplitude(amplitude);
  add_sinusoid_by_steps<wave>(signal.first(1), amplitude, bin);
  u128 product = 0;
  for (int i = 1; i < points; ++i) {
    product += step;  // i b p
    const double magnitude = (power_of_two ? Extended::rounded(product, power)
                                           : Extended::rounded(product, power) / count).to_double();
    const double x = b.negative ? -magnitude : magnitude;
    signal[i] = Extended::multiply_add_stored(wide_amplitude, wave(x), signal[i]);
  }
  return true;
}

#endif

#ifdef OPHRYX_NATIVE_EXTENDED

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

bool fits_native_blocks(std::span<const double> signal) { return signal.size() <= kNativeCapacity; }

// A plain loop, not turned into a call of memcpy: the library's block copy
// (rep movsb) was several times slower for these 32 KiB blocks.
#ifdef __clang__
__attribute__((no_builtin("memcpy")))
#else
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void copy_entries(std::span<const double> from, double* to) {
  for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i];
}

void save_entries(std::span<const double> signal) { copy_entries(signal, saved_entries().data()); }

void restore_entries(std::span<double> signal) {
  copy_entries(std::span<const double>(saved_entries().data(), signal.size()), signal.data());
}

std::array<double, kNativeCapacity>& wave_values() {
  static std::array<double, kNativeCapacity> values;
  return values;
}

// wave(value) for every value, by `sin_in_place` or `cos_in_place`.
template <double (*wave)(double)>
void in_place(std::span<double> values);
template <>
void in_place<ophryx::sin>(std::span<double> values) { sin_in_place(values); }
template <>
void in_place<ophryx::cos>(std::span<double> values) { cos_in_place(values); }

// The steps of `add_sinusoid_by_steps` in the native format (see
// common/arithmetic/native_extended.h), where no argument can reach the range limit of
// sin and cos (whose message must not be written twice). Returns false
// with the entries unchanged where a fault flag was raised. The arguments,
// the sines or cosines and the sums are three loops, so that no x87 value
// is kept across a call; for N a power of two, dividing by N is the exact
// product with 1/N, which rounds alike.
template <double (*wave)(double)>
bool add_sinusoid_natively(std::span<double> signal, double amplitude, double bin) {
  const int points = static_cast<int>(signal.size());
  if (!native_extended_usable() || !fits_native_blocks(signal) || !plain(amplitude) || !plain(bin) ||
      std::fabs(bin) * 8.0 * points >= 0x1p31) {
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
  in_place<wave>(values);
  for (int i = 0; i < points; ++i) signal[i] = static_cast<double>(wide_amplitude * values[i] + signal[i]);
  if (!native_faults_raised()) return true;
  restore_entries(signal);
  return false;
}

#endif

template <double (*wave)(double)>
void add_sinusoid(std::span<double> signal, double amplitude, double bin) {
  if (signal.empty()) return;
#ifdef OPHRYX_NATIVE_EXTENDED
  if (add_sinusoid_natively<wave>(signal, amplitude, bin)) return;
#endif
#ifndef OPHRYX_MPFR_ARITHMETIC
  if (add_sinusoid_by_shortcuts<wave>(signal, amplitude, bin)) return;
#endif
  add_sinusoid_by_steps<wave>(signal, amplitude, bin);
}

#ifndef OPHRYX_MPFR_ARITHMETIC

// r2 / 32767 rounded to 64 bits, for 0 < r2 <= 32767. As 32767 = 2^15 - 1,
// r2 / 32767 = r2 (2^-15 + 2^-30 + ...): r2's 15 bits repeated without end,
// (r2 R + t) 2^-120 with R = 2^0 + 2^15 + ... + 2^105 and 0 < t <= 1. The
// integer r2 R, at least 2^105, with t jammed into its bit 0 rounds as
// the exact quotient does (for r2 = 32767 it is 2^120 - 1, which rounds
// up to the exact 1).
Extended noise_scale(int r2) {
  constexpr u128 kRepeat = [] {
    u128 r = 0;
    for (int k = 0; k < 8; ++k) r |= static_cast<u128>(1) << (15 * k);
    return r;
  }();
  return Extended::rounded((static_cast<u128>(static_cast<unsigned>(r2)) * kRepeat) | 1, -120);
}

#endif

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
// converted once (see `add_sinusoid`). In the integer arithmetic, for
// non-zero r1 - 16384 = (-1)^s m and r2, the product centred × scale is
// m × the significand of scale, rounded once, and its sign goes to the
// amplitude (rounding is symmetric); the quotient r2 / 32767 comes from
// `noise_scale`.
void add_random_wave(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  if (signal.empty()) return;
#ifdef OPHRYX_NATIVE_EXTENDED
  // The same steps in the native format, given back to `Extended` (entries
  // and noise as they were) where a fault flag was raised.
  if (native_extended_usable() && fits_native_blocks(signal) && plain(amplitude)) {
    const NoiseGenerator start = noise;
    save_entries(signal);
    clear_native_faults();
    // dividing by 16384 is the exact product with 2^-14, which rounds alike
    const long double wide_amplitude = amplitude, reciprocal_half_range = 0x1p-14, top = 32767.0;
    for (double& entry : signal) {
      const int r1 = noise.next();
      const int r2 = noise.next();
      const long double centred = static_cast<long double>(r1 - 16384) * reciprocal_half_range;
      const long double scale = static_cast<long double>(r2) / top;
      entry = static_cast<double>(((centred * scale) * wide_amplitude) + entry);
    }
    if (!native_faults_raised()) return;
    noise = start;
    restore_entries(signal);
  }
#endif
  const Extended wide_amplitude(amplitude), half_range(16384.0), top(32767.0);
#ifndef OPHRYX_MPFR_ARITHMETIC
  const bool finite = std::isfinite(amplitude);
  const Extended negated_amplitude(-amplitude);
#endif
  for (double& entry : signal) {
    const int r1 = noise.next();
    const int r2 = noise.next();
#ifndef OPHRYX_MPFR_ARITHMETIC
    if (finite && r1 != 16384 && r2 != 0) [[likely]] {
      const Extended::Parts scale = noise_scale(r2).parts();
      const int centred = r1 - 16384;
      const Extended magnitude = Extended::rounded(
          multiply_wide(static_cast<std::uint64_t>(centred < 0 ? -centred : centred), scale.significand),
          scale.exponent - 63 - 14);
      entry = Extended::multiply_add_stored(magnitude, centred < 0 ? -amplitude : amplitude, entry);
      continue;
    }
#endif
    const Extended centred = Extended(r1 - 16384) / half_range;
    const Extended scale = Extended(r2) / top;
    entry = (((centred * scale) * wide_amplitude) + entry).to_double();
  }
}

}  // namespace ophryx
