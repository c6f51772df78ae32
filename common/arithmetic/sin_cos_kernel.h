#pragma once

// The parts of `sin` and `cos` (common/arithmetic/trig.h): the exact reduction by c,
// a fast evaluation of sin θ and cos θ on [0, c] in 128-bit fixed point
// with a proven error bound, the rounding test that accepts or declines
// it, and the accurate evaluation by MPFR behind it, tried in turn by one
// dispatcher.

#include <bit>
#include <cstdint>
#include <optional>
#include <tuple>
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
// rounded. θ is given twice: normalized, and as `fixed` = θ * 2^64 where
// θ >= 2^-10 (an integer there: every θ of an a >= 1/2 is a multiple of
// 2^-64, and so is a itself from 2^-11 on), the form the first evaluation
// takes; below 2^-10, `fixed` is below 2^54.
struct Reduction {
  std::uint64_t quotient;
  Angle theta;
  std::uint64_t fixed;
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

// The constants of the evaluation from the nearest point, each a 64-bit
// fraction rounded to nearest (sin_cos_kernel.cpp; the lanes of
// sin_cos_batch.cpp take the same).
namespace nearest_point_constants {
inline constexpr std::uint64_t kTwoThirds = rounded_power_quotient(65, 3);  // 2/3
inline constexpr std::uint64_t kFifth = rounded_power_quotient(48, 120);    // 2^-16/5!
inline constexpr std::uint64_t kFourth = rounded_power_quotient(45, 24);    // 2^-19/4!
inline constexpr std::uint64_t kSixth = rounded_power_quotient(25, 720);    // 2^-39/6!
}  // namespace nearest_point_constants

// The first and cheaper evaluation, of sin θ or cos θ for 2^-10 <= θ <= c
// from the nearest table point, with its own (looser) bound in
// sin_cos_bounds.h; sine_or_cosine tries it first.
Approximation approximate_from_nearest_point(Angle theta, bool cosine);

// The rounding test: the stored value (the double, for `Extended`) that f
// rounds to, first to the P = Format::kSignificandBits bits of the
// arithmetic and then to the stored format (both to nearest, ties to even),
// when every real within the error of the approximation gives the same;
// nothing when they do not all agree. For a y.value below 2^(2P) whose
// error is at most a quarter of a unit in y's P-th bit, so that f rounds to
// the P-bit value below y or the one above (the sine and cosine bounds lie
// far below that). The programs use the 64-bit instance; a small one is
// checked against an exact rounding of every interval it can be given.
//
// Inline, its common case without 2P-bit shifts: a normal stored value
// whose bits below its last place are not 0111...1 or 1000...0, so that the
// P-bit values below and above y give it both; out of line, the rest,
// which gives the stored value's bits or kUndecided (GCC keeps an
// `optional` returned from a call and merged with another in memory).
namespace rounding_detail {

inline constexpr std::uint64_t kUndecided = ~std::uint64_t{0};  // the bits of no positive stored value

template <class Format>
[[gnu::noinline]] std::uint64_t bits_if_decided_in_full(const Approximation& y);

}  // namespace rounding_detail

template <class Format = ExtendedFormat64>
[[gnu::always_inline]] inline std::optional<typename BasicExtended<Format>::Stored> round_if_decided(
    const Approximation& y) {
  constexpr int kBits = Format::kSignificandBits;
  using W = Words<kBits>;
  using StoredBits = typename BasicExtended<Format>::StoredBits;
  constexpr int kStoredBits = StoredBits::kFractionBits + 1;
  constexpr std::uint64_t kDroppedHalf = std::uint64_t{1} << (kBits - kStoredBits - 1);
  const std::uint64_t high = W::high(y.value);
  if (high != 0) {
    const int shift = W::leading_zeros(high);
    const std::uint64_t below = ((high << shift) | ((W::low(y.value) >> 1) >> (kBits - 1 - shift))) & W::kMask;
    const int exponent = y.scale - shift + (2 * kBits - 1);
    const std::uint64_t dropped = below & (2 * kDroppedHalf - 1);
    // a normal value below the top binade, where a rounding up stays finite
    if (exponent >= StoredBits::kMinNormal && exponent < StoredBits::kMaxNormal && dropped - (kDroppedHalf - 1) > 1)
        [[likely]] {
      // the store of `BasicExtended::to_stored`, for either value; a carry moves the exponent
      const std::uint64_t kept = extended_detail::rounded_to_stored<kBits, kStoredBits>(below);
      return StoredBits::with_hidden_bit(false, exponent, kept);
    }
  }
  const std::uint64_t bits = rounding_detail::bits_if_decided_in_full<Format>(y);
  if (bits == rounding_detail::kUndecided) return std::nullopt;
  return StoredBits::from_bits(bits);
}

// With y normalized to 2P bits, its top P bits are the P-bit value below it
// and the low P bits decide the rounding; the error keeps f between that
// value and the one above, so f rounds to one of these two. When both give
// the same stored value, that is the result. Otherwise f lies on one side
// of the half-way point between them when all of (y - error, y + error)
// does; if not, the test declines.
template <class Format>
std::uint64_t rounding_detail::bits_if_decided_in_full(const Approximation& y) {
  using Number = BasicExtended<Format>;
  constexpr int kBits = Format::kSignificandBits;
  using W = Words<kBits>;
  const int shift = count_leading_zeros(y.value) - (128 - 2 * kBits);
  const u128 value = y.value << shift;
  const std::uint64_t error = W::low(y.error << shift);
  const int exponent = y.scale - shift + (2 * kBits - 1);  // y lies in [2^exponent, 2^(exponent + 1))
  const std::uint64_t below = W::high(value), rest = W::low(value);
  // the bits of significand * 2^(exponent - (P - 1)) stored, for a significand up to 2^P
  const auto stored = [exponent](std::uint64_t significand) {
    const Number number = significand > W::kMask ? Number::exact(W::kTopBit, exponent - (kBits - 2))
                                                 : Number::exact(significand, exponent - (kBits - 1));
    return Format::Stored::bits(number.to_stored());
  };
  if (rest >= W::kTopBit + error) return stored(below + 1);
  if (rest + error <= W::kTopBit) return stored(below);
  const std::uint64_t down = stored(below);
  return down == stored(below + 1) ? down : kUndecided;
}

// sin θ or cos θ rounded correctly to 64 bits by MPFR, then to double.
double accurate_sine_or_cosine(Angle theta, bool cosine);

// The one dispatcher of `sin` and `cos`: from 2^-10 on the evaluation from
// the nearest point, then the one from the point below (near zero below
// 2^-10), then the accurate one, each tried once and the next taken only
// where the rounding test declines: sin θ or cos θ rounded to 64 bits, then
// to double. A stage given as declined (for tests) is skipped as if its
// rounding test had declined, so that what follows it must give the same
// bits. Inline, only the choice of the first stage; the stages are out of
// line, each going on to the next where it declines, so that the caller
// keeps nothing across the call.
enum class SinCosStage { none, nearest_point, point_below_or_near_zero };

namespace dispatch_detail {

// From the evaluation from the nearest point on, for θ = fixed * 2^-64 from
// 2^-10 on.
double from_nearest_point_on(std::uint64_t fixed, bool cosine, SinCosStage declined);

// From the evaluation from the point below or near zero on, with θ's
// fields apart: GCC passes an `Angle` by value with its second register
// built in memory, by a 4-byte store and an 8-byte load that cannot be
// forwarded, a stall on every call. Never inlined (`sin` and `cos` inline
// all they call), so that the common path stays short.
[[gnu::noinline]] double from_point_below_on(std::uint64_t significand, int exponent, bool cosine, SinCosStage declined);

}  // namespace dispatch_detail

// θ given as `fixed` (θ * 2^64 where θ >= 2^-10, below 2^54 elsewhere) and
// normalized by `theta()`, which only the later stages need, so that the
// common path does not normalize θ.
template <class Theta>
[[gnu::always_inline]] inline double sine_or_cosine(std::uint64_t fixed, Theta theta, bool cosine, SinCosStage declined) {
  if (fixed >= std::uint64_t{1} << 54 && declined != SinCosStage::nearest_point) [[likely]] {  // θ >= 2^-10
    return dispatch_detail::from_nearest_point_on(fixed, cosine, declined);
  }
  const Angle angle = theta();
  return dispatch_detail::from_point_below_on(angle.significand, angle.exponent, cosine, declined);
}

// θ as `reduce(a)` gives it.
[[gnu::always_inline]] inline double sine_or_cosine(const Reduction& reduction, double a, bool cosine);

// θ alone.
inline double sine_or_cosine(Angle theta, bool cosine, SinCosStage declined = SinCosStage::none) {
  const bool from_table = theta.significand != 0 && theta.exponent >= -10;  // θ >= 2^-10, an integer θ * 2^64
  const std::uint64_t fixed = from_table ? theta.significand >> (-1 - theta.exponent) : 0;
  return sine_or_cosine(fixed, [theta] { return theta; }, cosine, declined);
}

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

// θ normalized from the reduction of a: from `fixed` = θ * 2^64 where that
// is not 0, else θ = a (below 2^-10, where q = 0).
inline Angle angle_of_reduced(std::uint64_t fixed, double a) {
  if (fixed == 0) return angle_of_double(a);
  const int zeros = std::countl_zero(fixed);
  return {fixed << zeros, -1 - zeros};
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

inline Reduction reduce(double a) {
  using namespace reduction_detail;
  const DoubleBits bits = DoubleBits::of(a);
  std::uint64_t q = 0, fixed = 0;
  if (bits.biased < 1022) {  // a < 1/2 < c: q = 0, θ = a
    if (bits.biased >= 1013) fixed = bits.significand() << (bits.biased - 1011);  // a * 2^64 from 2^-10 on
  } else {
    // a = m * 2^(biased - 1075) with a 53-bit m, so a * 2^64 is the integer
    // m << shift, shift = biased - 1011 from 11 to 43 for a <= 2^31.
    const std::uint64_t m = bits.significand();
    const int shift = bits.biased - 1011;
    const u128 scaled = (static_cast<u128>(m >> (64 - shift)) << 64) | (m << shift);
    std::uint64_t r = 0;
    std::tie(q, r) = divide_exactly(a, scaled);
    // θ = fixed * 2^-64, not 0 (a is not a multiple of c); c - r for an
    // odd q by a mask, since q's parity is not predictable.
    const std::uint64_t odd = 0 - (q & 1);
    fixed = r ^ ((r ^ (kReductionConstant - r)) & odd);
  }
  return {q, angle_of_reduced(fixed, a), fixed};
}

[[gnu::always_inline]] inline double sine_or_cosine(const Reduction& reduction, double a, bool cosine) {
  const std::uint64_t fixed = reduction.fixed;
  return sine_or_cosine(fixed, [fixed, a] { return reduction_detail::angle_of_reduced(fixed, a); }, cosine,
                        SinCosStage::none);
}

}  // namespace ophryx
