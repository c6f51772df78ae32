#include "common/sin_cos_kernel.h"

#include <bit>

#include "common/extended.h"
#include "common/mpfr_64.h"
#include "common/sin_cos_table.h"

namespace ophryx {

namespace {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

u128 fraction(sin_cos_table::Fraction128 f) { return (static_cast<u128>(f.high) << 64) | f.low; }

u128 inverse_factorial(int n) { return fraction(sin_cos_table::kInverseFactorial[n]); }

// An estimate of a/c, below a/c by less than 1 or above it by less than 1:
// 2^64 / kReductionConstant rounded to double has a relative error below
// 2^-53, the product adds one more, and a/c < 2^31.4, so the estimate is
// off by less than 2^31.4 * 2^-52 < 2^-20.
constexpr double kInverseC = 18446744073709551616.0 / static_cast<double>(kReductionConstant);

Angle angle_of_double(double a) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) return {(fraction_bits | (std::uint64_t{1} << 52)) << 11, biased - 1023};
  if (fraction_bits == 0) return {0, 0};
  const int shift = std::countl_zero(fraction_bits);  // subnormal
  return {fraction_bits << shift, -1011 - shift};
}

// θ = fixed * 2^-64.
Angle angle_of_fixed(std::uint64_t fixed) {
  if (fixed == 0) return {0, 0};
  const int shift = std::countl_zero(fixed);
  return {fixed << shift, -1 - shift};
}

}  // namespace

Reduction reduce(double a) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52);
  if (biased < 1022) return {0, angle_of_double(a)};  // a < 1/2 < c: q = 0, θ = a
  // a = m * 2^(biased - 1075) with a 53-bit m, so a * 2^64 is the integer
  // m << (biased - 1011), below 2^96 for a <= 2^31.
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const u128 scaled = static_cast<u128>(m) << (biased - 1011);
  // The estimate of q, then the exact correction: each loop runs at most once.
  auto q = static_cast<std::uint64_t>(a * kInverseC);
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
  const auto r = static_cast<std::uint64_t>(remainder);
  return {q, angle_of_fixed((q & 1) != 0 ? kReductionConstant - r : r)};
}

// The evaluation, in unsigned fixed point with 128 fraction bits (a unit
// U = 2^-128), every product by `multiply_high`, which truncates by less
// than 3U. Coefficients and table entries are rounded to nearest (0.5U).
//
// Near zero, θ < 2^-7 (and whenever a cosine is wanted there):
//   sin θ = θ (1 - σ), σ = u (1/3! - u (1/5! - u (1/7! - u/9!))), u = θ²,
//   cos θ = 1 - v,     v = u (1/2! - u (1/4! - u (1/6! - u (1/8! - u/10!)))).
// Further out, θ = i/128 + h with 1 <= i <= 100 and 0 <= h < 2^-7, from the
// table of sin(i/128) and cos(i/128):
//   sin θ = sin(i/128) (1 - v) + cos(i/128) s,
//   cos θ = cos(i/128) (1 - v) - sin(i/128) s,
// with v = 1 - cos h as above (u = h²) and s = h (1 - σ) = sin h.
//
// Error bound (h and u below 2^-7 and 2^-14 throughout):
// - u from an exact square is within 1U, from `multiply_high` within 3U.
// - Horner steps t' = k - u t: the error grows to at most 0.5U (k) + 3U
//   (product) + u |error of t| + t * 3U (error of u), so every t of the
//   two polynomials is within 3.7U; v and σ (one more product) within
//   3U + 3.7U u + 3U * 1/2 < 4.6U.
// - Truncation of the series (alternating, terms falling): the first left
//   out, u^5/11! for sin h / h and u^6/12! for 1 - cos h: below
//   2^-70 / 11! < 2^-95.2 and 2^-84 / 12! < 2^-112.8.
// - Near zero: sin θ = θ (1 - σ) has a relative error below
//   2^-95.2 + 4.6U + (last product) 2^-127 < 2^-95.1; with the
//   approximation scaled so that θ's significand is 2^127..2^128 units,
//   that is below 2^33 units. cos θ = 1 - v is within 4.6U + 2^-112.8
//   < 2^16 U.
// - Further out: s = h - h σ is within 3U + 4.6U * h + h 2^-95.2, i.e.
//   below 3.1U + 2^-102.2; the sums sin(i/128) - sin(i/128) v +
//   cos(i/128) s and the cosine's add 0.5U (table) + 3U + 4.6U (first
//   product) + 3U + 3.1U (second) + 2^-102.2 + 2^-112.8, below
//   2^-102.2 + 15U < 2^26 U. (For θ >= 2^-7 the sine is above 2^-7.01,
//   so this is a relative error below 2^-95.)
// Every sum and difference stays within [0, 2^128): the values are
// positive and below 1, apart from 1 - v near zero, which is taken apart.
namespace {

constexpr int kNearZeroExponent = -8;  // θ < 2^-7
constexpr u128 kNearZeroSineError = static_cast<u128>(1) << 33;  // units of 2^(θ's exponent - 127)
constexpr u128 kNearZeroCosineError = static_cast<u128>(1) << 16;  // units of 2^-128
constexpr u128 kTableError = static_cast<u128>(1) << 26;           // units of 2^-128

// σ(u) = u (1/3! - u (1/5! - u (1/7! - u/9!))), so sin h = h (1 - σ).
u128 sigma(u128 u) {
  u128 t = inverse_factorial(9);
  t = inverse_factorial(7) - multiply_high(u, t);
  t = inverse_factorial(5) - multiply_high(u, t);
  t = inverse_factorial(3) - multiply_high(u, t);
  return multiply_high(u, t);
}

// v(u) = u (1/2! - u (1/4! - u (1/6! - u (1/8! - u/10!)))), so cos h = 1 - v.
u128 one_minus_cosine(u128 u) {
  u128 t = inverse_factorial(10);
  t = inverse_factorial(8) - multiply_high(u, t);
  t = inverse_factorial(6) - multiply_high(u, t);
  t = inverse_factorial(4) - multiply_high(u, t);
  t = inverse_factorial(2) - multiply_high(u, t);
  return multiply_high(u, t);
}

// θ² in units of 2^-128 for θ < 2^-7, truncated (within 1U).
u128 square_near_zero(Angle theta) {
  // θ² = significand² * 2^(2 exponent - 126) = significand² * 2^(2 exponent + 2) U
  const int shift = -2 * theta.exponent - 2;  // >= 14
  return shift >= 128 ? 0 : multiply_wide(theta.significand, theta.significand) >> shift;
}

// θ = i/128 + h for θ >= 2^-7, with h in units of 2^-128 (exact: θ < 1
// has at most 64 bits, all of them at or above 2^-128).
struct TablePoint {
  int i;
  u128 h;
};

TablePoint table_point(Angle theta) {
  const u128 fixed = static_cast<u128>(theta.significand) << (theta.exponent + 65);  // θ * 2^128
  return {static_cast<int>(fixed >> 121), fixed & ((static_cast<u128>(1) << 121) - 1)};
}

}  // namespace

Approximation approximate_sine(Angle theta) {
  if (theta.exponent <= kNearZeroExponent) {
    const u128 s = sigma(square_near_zero(theta));
    const u128 value = (static_cast<u128>(theta.significand) << 64) - multiply_high(theta.significand, s);
    return {value, theta.exponent - 127, kNearZeroSineError};
  }
  const auto [i, h] = table_point(theta);
  const auto& point = sin_cos_table::kPointsFromOne[i - 1];
  const u128 u = multiply_high(h, h);
  const u128 v = one_minus_cosine(u);
  const u128 s = h - multiply_high(h, sigma(u));
  const u128 sine = fraction(point.sine), cosine = fraction(point.cosine);
  return {sine - multiply_high(sine, v) + multiply_high(cosine, s), -128, kTableError};
}

Approximation approximate_cosine(Angle theta) {
  if (theta.significand == 0 || theta.exponent <= kNearZeroExponent) {
    const u128 v = theta.significand == 0 ? 0 : one_minus_cosine(square_near_zero(theta));
    if (v == 0) return {static_cast<u128>(1) << 127, -127, kNearZeroCosineError};  // 1, as 2^127 * 2^-127
    return {0 - v, -128, kNearZeroCosineError};                                     // 2^128 - v
  }
  const auto [i, h] = table_point(theta);
  const auto& point = sin_cos_table::kPointsFromOne[i - 1];
  const u128 u = multiply_high(h, h);
  const u128 v = one_minus_cosine(u);
  const u128 s = h - multiply_high(h, sigma(u));
  const u128 sine = fraction(point.sine), cosine = fraction(point.cosine);
  return {cosine - multiply_high(cosine, v) - multiply_high(sine, s), -128, kTableError};
}

// With y normalized to 128 bits, its top 64 bits are the 64-bit value below
// it and the low 64 bits decide the rounding: f lies on the same side of
// the half-way point as all of [y - error, y + error] when that interval
// does not reach the half. The error (below 2^40 units here, far below a
// quarter of the 64-bit unit) never reaches any other rounding boundary,
// also not the closer one below a power of two. When the interval does
// reach the half, f rounds to the 64-bit value below or to the one above,
// and the test still decides if both of them give the same double.
std::optional<double> round_if_decided(const Approximation& y) {
  const int shift = count_leading_zeros(y.value);
  const u128 value = y.value << shift;
  const std::uint64_t error = low_half(y.error << shift);
  const int exponent = y.scale - shift + 64;  // of the 64-bit value below y
  const std::uint64_t below = high_half(value), rest = low_half(value);
  const auto stored = [exponent](std::uint64_t significand, bool up) {
    if (!up) return Extended::exact(significand, exponent).to_double();
    if (significand == ~std::uint64_t{0}) return Extended::exact(kTopBit, exponent + 1).to_double();
    return Extended::exact(significand + 1, exponent).to_double();
  };
  if (rest > kTopBit && rest - kTopBit > error) return stored(below, true);
  if (rest < kTopBit && kTopBit - rest > error) return stored(below, false);
  const double down = stored(below, false), up = stored(below, true);
  if (down == up) return down;
  return std::nullopt;
}

double accurate_sine_or_cosine(Angle theta, bool cosine) {
  MPFR_DECL_INIT(x, kExtendedPrecision);
  if (theta.significand == 0) {
    mpfr_set_zero(x, 1);
  } else {
    mpfr_set_uj_2exp(x, theta.significand, theta.exponent - 63, MPFR_RNDN);  // exact
  }
  MPFR_DECL_INIT(value, kExtendedPrecision);
  if (cosine) {
    mpfr_cos(value, x, MPFR_RNDN);
  } else {
    mpfr_sin(value, x, MPFR_RNDN);
  }
  return mpfr_get_d(value, MPFR_RNDN);
}

double sine_or_cosine(Angle theta, bool cosine) {
  if (theta.significand == 0) return cosine ? 1.0 : 0.0;
  const std::optional<double> fast = round_if_decided(cosine ? approximate_cosine(theta) : approximate_sine(theta));
  return fast ? *fast : accurate_sine_or_cosine(theta, cosine);
}

}  // namespace ophryx
