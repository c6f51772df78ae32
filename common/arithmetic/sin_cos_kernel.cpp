#include "common/arithmetic/sin_cos_kernel.h"

#include <bit>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/mpfr_64.h"
#include "common/arithmetic/sin_cos_bounds.h"
#include "common/arithmetic/sin_cos_steps.h"
#include "common/arithmetic/sin_cos_table.h"

namespace ophryx {

namespace {

// The recorder of the evaluations in the product: each step gives back its
// value and compiles to nothing. Tests give a `SinCosSteps` instead.
struct NoSteps {
  std::uint64_t operator()(const char*, std::uint64_t value) const { return value; }
  u128 operator()(const char*, u128 value) const { return value; }
};

}  // namespace

// The evaluation, in unsigned fixed point: 64-bit fractions for the small
// terms, 128-bit ones (a unit U = 2^-128) where the sum is formed. Every
// product is truncated (`multiply_high`, by less than 1 unit of its result
// for 64-bit operands and less than 3U for 128-bit ones), every constant
// rounded to nearest (half a unit).
//
// Below 2^-10, with θ = µ 2^-p, 1/2 <= µ < 1, p >= 10, u = θ²:
//   sin θ = θ (1 - σ),  σ = u/3! - u²/5! + u³/7!,
//   cos θ = 1 - v,      v = u/2! - u²/4! + u³/6!.
// From 2^-10 on, θ = i/1024 + h with 1 <= i <= 804 and 0 <= h < 2^-10,
// from the table of sin(i/1024) and cos(i/1024):
//   sin θ = sin(i/1024) (1 - v) + cos(i/1024) s,
//   cos θ = cos(i/1024) (1 - v) - sin(i/1024) s,
// with u = h², s = h - h³ (1/3! - u/5! + u²/7!) = sin h and
// v = u/2 - u² (1/4! - u/6! + u²/8!) = 1 - cos h.
//
// The error bounds of both, in sin_cos_bounds.h, are proven from these
// steps: by Gappa in proofs/near_zero.py (below 2^-10) and
// proofs/point_below.g (from 2^-10 on), with the series left out enclosed by
// Sollya in proofs/remainders.sollya; the test labelled proof proves them
// afresh. The same scripts prove that no sum wraps. Each step is passed to
// `steps` under the scripts' name for it (a recorder that does nothing in
// the product), and proofs/check_transcription.py holds them against the
// scripts' definitions bit for bit.
namespace {

constexpr int kNearZeroExponent = -11;                              // θ < 2^-10
constexpr u128 kNearZeroSineError = static_cast<u128>(1) << sin_cos_bounds::kNearZeroSineErrorExponent;
constexpr u128 kNearZeroCosineError = static_cast<u128>(1) << sin_cos_bounds::kNearZeroCosineErrorExponent;
constexpr u128 kTableError = static_cast<u128>(1) << sin_cos_bounds::kPointBelowErrorExponent;

// The polynomials' coefficients as 64-bit fractions.
// The same three serve both evaluations: σ's terms µ² 2^66/3!, µ⁴ 2^46/5!
// and µ⁶ 2^26/7! below 2^-10, and s's polynomial 2^66/3! - x² 2^46/5! +
// x⁴ 2^26/7! from there on.
constexpr std::uint64_t kSigma3 = rounded_power_quotient(66, 6);      // 1/3!, units of 2^-66
constexpr std::uint64_t kSigma5 = rounded_power_quotient(46, 120);    // 1/5!
constexpr std::uint64_t kSigma7 = rounded_power_quotient(26, 5040);   // 1/7!
constexpr std::uint64_t kCosine4 = rounded_power_quotient(44, 24);    // 1/4!, for µ⁴ 2^44 / 4!
constexpr std::uint64_t kCosine6 = rounded_power_quotient(24, 720);   // 1/6!, for µ⁶ 2^24 / 6!
constexpr std::uint64_t kV4 = rounded_power_quotient(68, 24);         // 1/4!, units of 2^-68
constexpr std::uint64_t kV6 = rounded_power_quotient(48, 720);        // 1/6!, for x² 2^48 / 6!
constexpr std::uint64_t kV8 = rounded_power_quotient(28, 40320);      // 1/8!, for x⁴ 2^28 / 8!

u128 fraction(sin_cos_table::Fraction128 f) { return (static_cast<u128>(f.high) << 64) | f.low; }

// Powers of µ = significand / 2^64 for θ < 2^-10, p = -(exponent + 1).
struct NearZero {
  int p;
  std::uint64_t mu2, mu4, mu6;  // µ^k 2^64, truncated
  u128 square;                  // significand², exact
};

template <class Steps>
[[gnu::always_inline]] inline NearZero near_zero(Angle theta, Steps& steps) {
  NearZero z;
  z.p = -(theta.exponent + 1);
  z.square = multiply_wide(steps("mu", theta.significand), theta.significand);
  z.mu2 = steps("mu2", high_half(z.square));
  z.mu4 = steps("mu4", multiply_high(z.mu2, z.mu2));
  z.mu6 = steps("mu6", multiply_high(z.mu4, z.mu2));
  return z;
}

// θ = (i + x / 2^64) / 1024 for θ >= 2^-10, θ a multiple of 2^-64 (so
// that θ * 2^64 is the integer `fixed` and x is exact).
struct TablePoint {
  int i;
  std::uint64_t x;
};

[[gnu::always_inline]] inline TablePoint table_point(Angle theta) {
  const std::uint64_t fixed = theta.significand >> (-1 - theta.exponent);
  return {static_cast<int>(fixed >> 54), fixed << 10};
}

// sin h and 1 - cos h in units of 2^-128 at a table point.
struct Offset {
  u128 sine, one_minus_cosine;
};

template <class Steps>
[[gnu::always_inline]] inline Offset offset_of(TablePoint point, Steps& steps) {
  const std::uint64_t x = steps("x", point.x);
  const std::uint64_t x2 = steps("x2", multiply_high(x, x)), x4 = steps("x4", multiply_high(x2, x2)),
                      x3 = steps("x3", multiply_high(x2, x));
  // u = h² = x² 2^-20: u/5! = x² 2^46 / 5! in units of 2^-66, and so on.
  const std::uint64_t s_polynomial =
      steps("s_polynomial", steps("kSigma3", kSigma3) - multiply_high(x2, steps("kSigma5", kSigma5)) +
                                multiply_high(x4, steps("kSigma7", kSigma7)));  // 2^-66
  const std::uint64_t v_polynomial = steps(
      "v_polynomial", steps("kV4", kV4) - multiply_high(x2, steps("kV6", kV6)) + multiply_high(x4, steps("kV8", kV8)));  // 2^-68
  const u128 h = steps("h", static_cast<u128>(x) << 54);
  const u128 u = steps("u", multiply_wide(x, x) >> 20);
  // h³ = x³ 2^-30 and u² = x⁴ 2^-40, so h³ P 2^128 = x³ P' 2^-32 and u² Q 2^128 = x⁴ Q' 2^-44.
  return {steps("s", h - (multiply_wide(x3, s_polynomial) >> 32)),
          steps("v", (u >> 1) - (multiply_wide(x4, v_polynomial) >> 44))};
}

// The evaluations near zero, for θ < 2^-10 (and cos 0).
template <class Steps>
[[gnu::always_inline]] inline Approximation sine_near_zero(Angle theta, Steps& steps) {
  const NearZero z = near_zero(theta, steps);
  // σ in units of 2^-(2p+66): µ² 2^66/3! - µ⁴ 2^(66-2p)/5! + µ⁶ 2^(66-4p)/7!
  const std::uint64_t sigma =
      steps("sigma", steps("sigma_second", multiply_high(z.mu2, steps("kSigma3", kSigma3))) -
                         steps("sigma_fourth", shift_right(multiply_high(z.mu4, steps("kSigma5", kSigma5)), 2 * z.p - 20)) +
                         steps("sigma_sixth", shift_right(multiply_high(z.mu6, steps("kSigma7", kSigma7)), 4 * z.p - 40)));
  // θ σ = significand σ 2^-(2p+2) units of 2^(exponent - 127)
  const u128 value = (static_cast<u128>(theta.significand) << 64) -
                     steps("theta_sigma", shift_right(multiply_wide(theta.significand, sigma), 2 * z.p + 2));
  return {value, theta.exponent - 127, kNearZeroSineError};
}

template <class Steps>
[[gnu::always_inline]] inline Approximation cosine_near_zero(Angle theta, Steps& steps) {
  if (theta.significand == 0) return {static_cast<u128>(1) << 127, -127, 1};  // cos 0 = 1
  const NearZero z = near_zero(theta, steps);
  // v in units of 2^-(2p+64): µ² 2^63 - µ⁴ 2^(64-2p)/4! + µ⁶ 2^(64-4p)/6!
  const std::uint64_t v =
      steps("v", steps("v_second", high_half(z.square >> 1)) -
                     steps("v_fourth", shift_right(multiply_high(z.mu4, steps("kCosine4", kCosine4)), 2 * z.p - 20)) +
                     steps("v_sixth", shift_right(multiply_high(z.mu6, steps("kCosine6", kCosine6)), 4 * z.p - 40)));
  // in units of 2^-128
  const u128 v128 = steps("v128", 2 * z.p <= 64 ? static_cast<u128>(v) << (64 - 2 * z.p)
                                                : shift_right(static_cast<u128>(v), 2 * z.p - 64));
  if (v128 == 0) return {static_cast<u128>(1) << 127, -127, kNearZeroCosineError};  // 1 as 2^127 * 2^-127
  return {0 - v128, -128, kNearZeroCosineError};                                        // 2^128 - v
}

// The evaluation from the table point below, for 2^-10 <= θ <= c.
template <class Steps>
[[gnu::always_inline]] inline Approximation from_point_below(Angle theta, bool cosine_wanted, Steps& steps) {
  const TablePoint point = table_point(theta);
  const Offset h = offset_of(point, steps);
  const auto& entry = sin_cos_table::kPointsFromOne[point.i - 1];
  const u128 sine = steps("sine", fraction(entry.sine)), cosine = steps("cosine", fraction(entry.cosine));
  if (cosine_wanted) {
    return {cosine - steps("cosine_v", multiply_high(cosine, h.one_minus_cosine)) -
                steps("sine_s", multiply_high(sine, h.sine)),
            -128, kTableError};
  }
  return {sine - steps("sine_v", multiply_high(sine, h.one_minus_cosine)) +
              steps("cosine_s", multiply_high(cosine, h.sine)),
          -128, kTableError};
}

// The second evaluation, behind the one from the nearest point: near zero
// below 2^-10, else from the point below.
template <class Steps = NoSteps>
[[gnu::always_inline]] inline Approximation from_point_below_or_near_zero(Angle theta, bool cosine, Steps&& steps = {}) {
  if (theta.significand == 0 || theta.exponent <= kNearZeroExponent) {
    return cosine ? cosine_near_zero(theta, steps) : sine_near_zero(theta, steps);
  }
  return from_point_below(theta, cosine, steps);
}

// The first evaluation, from the nearest table point, for 2^-10 <= θ <= c:
// θ = j/1024 + h with 1 <= j <= 804 and |h| <= 2^-11, S = sin(j/1024) and
// C = cos(j/1024) from the table, v = 1 - cos h and w = |h| - sin|h|:
//   sin θ = S - S v + sign(h) C (|h| - w),
//   cos θ = C - C v - sign(h) S (|h| - w),
// one formula f = P - P v ± Q (|h| - w) with (P, Q) = (S, C) or (C, S),
// chosen and signed by masks, so that no branch depends on the octant. In
// fixed point, with a = |h| 2^74 (exact, at most 2^63) and each power of a
// truncated by `multiply_high`:
//   a2 = h² 2^84, a3 = |h|³ 2^94, a4 = h⁴ 2^104, a5 = |h|⁵ 2^114, a6 = h⁶ 2^124,
//   V = v 2^85 = a2 - a4 2^-19/4! + a6 2^-39/6!           (h⁸/8! left out),
//   W = w 2^98 = (4 a3) (2/3) - a5 2^-16/5!               (|h|⁷/7! left out),
// each constant a 64-bit fraction rounded to nearest; then in units
// U = 2^-128: P v from P's top 64 bits times V, Q |h| from all 128 bits of
// Q times a, Q w from Q's top 64 bits times W.
//
// Its error bound (2^45 U = 2^-83, in sin_cos_bounds.h) is proven from
// these steps by Gappa in proofs/nearest_point.g, and with it that a3 << 2
// does not overflow and that the sum, formed modulo 2^128, lies in
// [2^-12, 1). The result is at least sin(2^-10) > 2^-10.01, so the bound is
// below 2^-8 of a unit in the 64th bit and the rounding test declines
// rarely.

constexpr u128 kNearestPointError = static_cast<u128>(1) << sin_cos_bounds::kNearestPointErrorExponent;
using namespace nearest_point_constants;

// θ = fixed * 2^-64.
template <class Steps = NoSteps>
[[gnu::always_inline]] inline Approximation nearest_point_approximation(std::uint64_t fixed, bool cosine, Steps&& steps = {}) {
  const std::uint64_t j = (fixed + (std::uint64_t{1} << 53)) >> 54;
  const auto offset = static_cast<std::int64_t>(fixed - (j << 54));        // h 2^64, within +-2^53
  const bool h_negative = offset < 0;
  const auto sign = static_cast<std::uint64_t>(offset >> 63);  // all ones for h < 0: |h| by a mask, not a branch
  const std::uint64_t a = steps("a", ((static_cast<std::uint64_t>(offset) ^ sign) - sign) << 10);
  const auto& entry = sin_cos_table::kPointsFromOne[j - 1];
  // chosen by address (a conditional move), not by a branch
  const sin_cos_table::Fraction128* const p_entry = cosine ? &entry.cosine : &entry.sine;
  const sin_cos_table::Fraction128* const q_entry = cosine ? &entry.sine : &entry.cosine;
  const u128 p = steps("p", fraction(*p_entry)), q = steps("q", fraction(*q_entry));
  const std::uint64_t a2 = steps("a2", multiply_high(a, a)), a3 = steps("a3", multiply_high(a2, a)),
                      a4 = steps("a4", multiply_high(a2, a2));
  const std::uint64_t a5 = steps("a5", multiply_high(a3, a2)), a6 = steps("a6", multiply_high(a4, a2));
  const std::uint64_t v = steps("v", a2 - steps("v_fourth", multiply_high(a4, steps("kFourth", kFourth))) +
                                         multiply_high(a6, steps("kSixth", kSixth)));
  const std::uint64_t w = steps("w", steps("w_third", multiply_high(a3 << 2, steps("kTwoThirds", kTwoThirds))) -
                                         multiply_high(a5, steps("kFifth", kFifth)));
  const u128 pv = steps("pv", multiply_wide(steps("p_high", high_half(p)), v) >> 21);
  const u128 q_sine = steps("q_sine", steps("q_h", multiply_high(a, q) >> 10) -
                                          steps("q_w", multiply_wide(steps("q_high", high_half(q)), w) >> 34));
  const u128 mask = 0 - static_cast<u128>(h_negative != cosine);
  return {p - pv + ((q_sine ^ mask) - mask), -128, kNearestPointError};
}

}  // namespace

// The evaluations with their steps kept, for tests (sin_cos_steps.h).

SinCosSteps nearest_point_steps(std::uint64_t fixed, bool cosine) {
  SinCosSteps steps;
  const Approximation y = nearest_point_approximation(fixed, cosine, steps);
  steps.result_value = y.value;
  steps.result_scale = y.scale;
  return steps;
}

SinCosSteps point_below_or_near_zero_steps(Angle theta, bool cosine) {
  SinCosSteps steps;
  const Approximation y = from_point_below_or_near_zero(theta, cosine, steps);
  steps.result_value = y.value;
  steps.result_scale = y.scale;
  return steps;
}

namespace {


// θ * 2^64 as an integer, exact from 2^-10 on.
std::uint64_t fixed_of(Angle theta) { return theta.significand >> (-1 - theta.exponent); }

}  // namespace

Approximation approximate_from_point_below_or_near_zero(Angle theta, bool cosine) { return from_point_below_or_near_zero(theta, cosine); }

Approximation approximate_from_nearest_point(Angle theta, bool cosine) {
  return nearest_point_approximation(fixed_of(theta), cosine);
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

double dispatch_detail::from_point_below_on(std::uint64_t significand, int exponent, bool cosine, SinCosStage declined) {
  const Angle theta{significand, exponent};
  if (significand == 0 && !cosine) return 0.0;
  if (declined != SinCosStage::point_below_or_near_zero) {
    const std::optional<double> second = round_if_decided(from_point_below_or_near_zero(theta, cosine));
    if (second) return *second;
  }
  return accurate_sine_or_cosine(theta, cosine);
}

double dispatch_detail::from_nearest_point_on(std::uint64_t fixed, bool cosine, SinCosStage declined) {
  const std::optional<double> first = round_if_decided(nearest_point_approximation(fixed, cosine));
  if (first) [[likely]] return *first;
  const int zeros = std::countl_zero(fixed);  // θ normalized only here
  return from_point_below_on(fixed << zeros, -1 - zeros, cosine, declined);
}

}  // namespace ophryx
