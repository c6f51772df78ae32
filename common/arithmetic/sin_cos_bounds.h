#pragma once

// The error bounds that the fast sine and cosine (sin_cos_kernel.cpp) give
// their approximations, each a power of two: |y - f| < 2^exponent units of
// the approximation's scale. common/arithmetic/proofs/check_bounds.py reads
// this file and fails when a bound here is tighter than the one Gappa
// proves for the evaluation, so a change to either is checked against the
// other.

namespace ophryx::sin_cos_bounds {

// From the nearest table point, 2^-10 <= θ <= c: units of 2^-128, so 2^-83.
inline constexpr int kNearestPointErrorExponent = 45;

// From the table point below, 2^-10 <= θ <= c: units of 2^-128, so 2^-93.
inline constexpr int kPointBelowErrorExponent = 35;

// Near zero, θ = µ 2^-p < 2^-10: the sine in units of 2^(θ's exponent -
// 127) = 2^-(p + 128), so 2^-82 relative to 2^-p; the cosine in units of
// 2^-128, so 2^-81.
inline constexpr int kNearZeroSineErrorExponent = 46;
inline constexpr int kNearZeroCosineErrorExponent = 47;

}  // namespace ophryx::sin_cos_bounds
