#pragma once

// The parts of `sin` and `cos` (common/arithmetic/trig.h): the exact reduction by c,
// a fast evaluation of sin θ and cos θ on [0, c] in 128-bit fixed point
// with a proven error bound, the rounding test that accepts or declines
// it, and the accurate evaluation by MPFR behind it.

#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/arithmetic/double_bits.h"
#include "common/arithmetic/extended.h"
#include "common/arithmetic/wide_integer.h"

namespace ophryx {

// Reduction constant c = kReductionConstant * 2^-64: pi/4 rounded to nearest
// with a 64-bit significand. It exceeds pi/4 by about 1.254e-20.
inline constexpr std::uint64_t kReductionConstant = 0xC90FDAA22168C235;

// An angle 0 <= θ <= c, exactly significand * 2^(exponent - 63) with the
// significand in [2^63, 2^64), or significand 0 for θ = 0. From 2^-10 on, θ
// is a multiple of 2^-64, as every θ of the reduction is.
struct Angle {
  std::uint64_t significand;
  int exponent;
};

// The exact reduction a = q*c + r, 0 <= r < c, of 0 <= a <= 2^31: the
// quotient q, and θ = r for an even q, c - r for an odd q. Nothing is
// rounded.
struct Reduction {
  std::uint64_t quotient;
  Angle theta;
};
inline Reduction reduce(double a);

// A positive approximation y = value * 2^scale of a positive real f, with
// |y - f| < error * 2^scale.
struct Approximation {
  u128 value;
  int scale;
  u128 error;
};

// The second evaluation of sin θ or cos θ, with tighter bounds, for
// 0 < θ <= c (cos also for θ = 0): near zero below 2^-10, from the table
// point below from 2^-10 on, each with its bound in sin_cos_bounds.h.
Approximation approximate_from_point_below_or_near_zero(Angle theta, bool cosine);

// The first and cheaper evaluation, of sin θ or cos θ for 2^-10 <= θ <= c
// from the nearest table point, with its own (looser) bound in
// sin_cos_bounds.h; sine_or_cosine tries it first.
Approximation approximate_from_nearest_point(Angle theta, bool cosine);

// The rounding test: the double that f rounds to, first to 64 bits and
// then to double (both to nearest, ties to even), when every real within
// the error of the approximation gives the same; nothing when they do not
// all agree. Inline, its common case without 128-bit shifts: a normal
// double whose 11 bits below its last place are not 0x3FF or 0x400, so that
// the 64-bit values below and above y give it both; out of line, the rest.
[[gnu::noinline]] std::optional<double> round_if_decided_in_full(const Approximation& y);

[[gnu::always_inline]] inline std::optional<double> round_if_decided(const Approximation& y) {
  const std::uint64_t high = high_half(y.value);
  if (high != 0) {
    const int shift = std::countl_zero(high);
    const std::uint64_t below = (high << shift) | ((low_half(y.value) >> 1) >> (63 - shift));
    const int exponent = y.scale - shift + 127;
    const std::uint64_t last_bits = below & 0x7FF;
    if (exponent >= -1022 && exponent <= 1022 && last_bits != 0x3FF && last_bits != 0x400) {
      // the store of `Extended::to_double`, for either value
      const std::uint64_t kept = extended_detail::rounded_to_double(below);  // 2^53 carries into the exponent
      return DoubleBits::with_hidden_bit(false, exponent, kept);
    }
  }
  return round_if_decided_in_full(y);
}


// sin θ or cos θ rounded correctly to 64 bits by MPFR, then to double.
double accurate_sine_or_cosine(Angle theta, bool cosine);

// The fast evaluation, or the accurate one where the rounding test
// declines: sin θ or cos θ rounded to 64 bits, then to double.
double sine_or_cosine(Angle theta, bool cosine);

// For tests: the same with one fast stage made to decline wherever it would
// be used, so that what follows it must give the same bits.
enum class SinCosStage { none, nearest_point, point_below_or_near_zero };
double sine_or_cosine(Angle theta, bool cosine, SinCosStage declined);

// The first evaluation alone, for θ = fixed * 2^-64 with 2^-10 <= θ <= c:
// sin θ or cos θ rounded to 64 bits and then to double where the rounding
// test decides it (`approximate_from_nearest_point`), else 0.
double sine_or_cosine_from_nearest_point(std::uint64_t fixed, bool cosine);

// The reduction of `reduce` for 2^-10 <= a <= 2^31, with θ as the integer
// θ * 2^64 (exact, below 2^64) instead of normalized.
struct FixedReduction {
  std::uint64_t quotient;
  std::uint64_t fixed;
};
inline FixedReduction reduce_to_fixed(double a);

namespace reduction_detail {

// An estimate of a/c, below a/c by less than 1 or above it by less than 1:
// kInverseC is rounded twice (kReductionConstant to double, then the
// quotient), each within 2^-53, so its relative error is below 2^-52 (for
// this constant it is 2^-53.84); the product a * kInverseC adds at most
// 2^-53, and a/c < 2^31.35, so the estimate is off by less than
// 2^31.35 * (2^-52 + 2^-53) < 2^-20.06 (2^-21.0 with the actual error).
inline constexpr double kInverseC = 18446744073709551616.0 / static_cast<double>(kReductionConstant);

inline Angle angle_of_double(double a) {
  const DoubleBits bits = DoubleBits::of(a);
  if (bits.biased != 0) return {bits.significand() << 11, bits.exponent()};
  if (bits.fraction == 0) return {0, 0};
  const int shift = std::countl_zero(bits.fraction);  // subnormal
  return {bits.fraction << shift, -1011 - shift};
}

// q = floor(a / c) and the remainder a * 2^64 - q * kReductionConstant,
// given `scaled` = a * 2^64 exactly: the estimate of q (below 2^32, so a
// signed conversion serves), then the exact correction, each loop running
// at most once.
inline std::pair<std::uint64_t, std::uint64_t> divide_exactly(double a, u128 scaled) {
  auto q = static_cast<std::uint64_t>(static_cast<std::int64_t>(a * kInverseC));
  u128 product = multiply_wide(q, kReductionConstant);
  while (product > scaled) {
    --q;
    product -= kReductionConstant;
  }
  u128 remainder = scaled - product;
  while (remainder >= kReductionConstant) {
    ++q;
    remainder -= kReductionConstant;
  }
  return {q, static_cast<std::uint64_t>(remainder)};
}

}  // namespace reduction_detail

inline FixedReduction reduce_to_fixed(double a) {
  using namespace reduction_detail;
  const DoubleBits bits = DoubleBits::of(a);
  // a * 2^64 = m << (biased - 1011), from 2 (a >= 2^-10) to 43 (a <= 2^31).
  const std::uint64_t m = bits.significand();
  const int shift = bits.biased - 1011;
  const u128 scaled = static_cast<u128>(m) << shift;
  const auto [q, r] = divide_exactly(a, scaled);
  const std::uint64_t odd = 0 - (q & 1);  // all ones for an odd q: a mask, since q's parity is not predictable
  return {q, r ^ ((r ^ (kReductionConstant - r)) & odd)};
}

inline Reduction reduce(double a) {
  using namespace reduction_detail;
  const DoubleBits bits = DoubleBits::of(a);
  if (bits.biased < 1022) return {0, angle_of_double(a)};  // a < 1/2 < c: q = 0, θ = a
  // a = m * 2^(biased - 1075) with a 53-bit m, so a * 2^64 is the integer
  // m << shift, shift = biased - 1011 from 11 to 43 for a <= 2^31.
  const std::uint64_t m = bits.significand();
  const int shift = bits.biased - 1011;
  const u128 scaled = (static_cast<u128>(m >> (64 - shift)) << 64) | (m << shift);
  const auto [q, r] = divide_exactly(a, scaled);
  // θ = fixed * 2^-64, not 0 (a is not a multiple of c).
  const std::uint64_t fixed = (q & 1) != 0 ? kReductionConstant - r : r;
  const int zeros = std::countl_zero(fixed);
  return {q, {fixed << zeros, -1 - zeros}};
}

}  // namespace ophryx
