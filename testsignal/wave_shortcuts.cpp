// The integer shortcuts: the steps of the waves with fewer operations,
// where each shortcut gives exactly what the step gives.
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/arithmetic/double_bits.h"
#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "testsignal/wave_paths.h"

namespace ophryx {

namespace {

// A finite non-zero double as (-1)^negative * odd * 2^power, odd an odd integer.
struct OddParts {
  std::uint64_t odd;
  int power;
  bool negative;
};

OddParts odd_parts(double value) {
  const DoubleBits bits = DoubleBits::of(value);
  const bool normal = bits.biased != 0;
  const std::uint64_t integer = normal ? bits.significand() : bits.fraction;
  const int zeros = std::countr_zero(integer);
  const int power = normal ? bits.exponent() - DoubleBits::kFractionBits : 1 - DoubleBits::kBias - DoubleBits::kFractionBits;
  return {integer >> zeros, power + zeros, bits.negative};
}

// With bin = (-1)^s b 2^e (b odd) and the pi constant p 2^g (p odd):
// i × bin is exact when i b fits 64 bits, so (i × bin) × pi is
// i b p 2^(e+g) rounded once, the exact integer i b p below 2^128; × 2.0
// only adds one to the exponent (scaling by 2 commutes with rounding, and
// no value comes near the ends of the range), and so does / N for N a power
// of two. Rounding is symmetric, so the sign is put back on the stored
// argument. Index 0 takes the steps themselves (its zero keeps the sign of
// the bin).
template <double (*wave)(double)>
bool add_sinusoid_by_shortcuts(Sinusoid kind, std::span<double> signal, double amplitude, double bin) {
  const int points = static_cast<int>(signal.size());
  if (bin == 0 || !std::isfinite(bin) || !std::isfinite(amplitude)) return false;
  const OddParts b = odd_parts(bin), p = odd_parts(kSignalPi);
  if (std::bit_width(b.odd) + std::bit_width(static_cast<unsigned>(points - 1)) > 64) return false;
  const u128 step = multiply_wide(b.odd, p.odd);  // below 2^106
  const bool power_of_two = std::has_single_bit(static_cast<unsigned>(points));
  const int power = b.power + p.power + 1 - (power_of_two ? std::countr_zero(static_cast<unsigned>(points)) : 0);
  const Extended count(power_of_two ? 1 : points), wide_amplitude(amplitude);
  add_sinusoid_by_steps(kind, signal.first(1), amplitude, bin);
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

}  // namespace

bool add_sinusoid_by_shortcuts(Sinusoid wave, std::span<double> signal, double amplitude, double bin) {
  return wave == Sinusoid::sine ? add_sinusoid_by_shortcuts<ophryx::sin>(wave, signal, amplitude, bin)
                                : add_sinusoid_by_shortcuts<ophryx::cos>(wave, signal, amplitude, bin);
}

// For non-zero r1 - 16384 = (-1)^s m and r2, the product centred × scale
// is m × the significand of scale, rounded once (centred = m 2^-14 is
// exact), and its sign goes to the amplitude (rounding is symmetric); the
// quotient r2 / 32767 comes from `noise_scale`. A zero factor, about once
// in 16384 entries, takes the entry's steps, which keep the sign of its
// zero product.
bool add_random_by_shortcuts(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  if (!std::isfinite(amplitude)) return false;
  const Extended wide_amplitude(amplitude);
  for (double& entry : signal) {
    const int r1 = noise.next();
    const int r2 = noise.next();
    if (r1 == 16384 || r2 == 0) [[unlikely]] {
      entry = random_entry_by_steps(r1, r2, wide_amplitude, entry);
      continue;
    }
    const Extended::Parts scale = noise_scale(r2).parts();
    const int centred = r1 - 16384;
    const Extended magnitude = Extended::rounded(
        multiply_wide(static_cast<std::uint64_t>(centred < 0 ? -centred : centred), scale.significand),
        scale.exponent - 63 - 14);
    entry = Extended::multiply_add_stored(magnitude, centred < 0 ? -amplitude : amplitude, entry);
  }
  return true;
}

}  // namespace ophryx
