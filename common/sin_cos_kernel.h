#pragma once

// The parts of `sin` and `cos` (common/trig.h): the exact reduction by c,
// a fast evaluation of sin θ and cos θ on [0, c] in 128-bit fixed point
// with a proven error bound, the rounding test that accepts or declines
// it, and the accurate evaluation by MPFR behind it.

#include <cstdint>
#include <optional>

#include "common/wide_integer.h"

namespace ophryx {

// Reduction constant c = kReductionConstant * 2^-64: pi/4 rounded to nearest
// with a 64-bit significand. It exceeds pi/4 by about 1.254e-20.
inline constexpr std::uint64_t kReductionConstant = 0xC90FDAA22168C235;

// An angle 0 <= θ <= c, exactly significand * 2^(exponent - 63) with the
// significand in [2^63, 2^64), or significand 0 for θ = 0.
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
Reduction reduce(double a);

// A positive approximation y = value * 2^scale of a positive real f, with
// |y - f| < error * 2^scale.
struct Approximation {
  u128 value;
  int scale;
  u128 error;
};

// sin θ and cos θ for 0 < θ <= c (cos also for θ = 0), with the bound
// derived in sin_cos_kernel.cpp.
Approximation approximate_sine(Angle theta);
Approximation approximate_cosine(Angle theta);

// The double that f rounds to, first to 64 bits and then to double (both
// to nearest, ties to even), when every real within the error of the
// approximation gives the same; nothing when they do not all agree.
std::optional<double> round_if_decided(const Approximation& y);

// sin θ or cos θ rounded correctly to 64 bits by MPFR, then to double.
double accurate_sine_or_cosine(Angle theta, bool cosine);

// The fast evaluation, or the accurate one where the rounding test
// declines: sin θ or cos θ rounded to 64 bits, then to double.
double sine_or_cosine(Angle theta, bool cosine);

}  // namespace ophryx
