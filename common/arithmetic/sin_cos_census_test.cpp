// A long run, outside the default tests (label "long"): ten million random
// arguments of sin and cos, each against MPFR's evaluation of the same
// reduced angle, counting how often the fast evaluation declines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "common/arithmetic/sin_cos_kernel.h"

namespace ophryx {
namespace {

TEST(SinCosCensus, TenMillionRandomArguments) {
  constexpr std::uint64_t kSeed = 20261222;
  constexpr int kArguments = 10'000'000;
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<double> whole(0.0, 0x1p31), power(-40.0, 31.0);
  long declined_sine = 0, declined_cosine = 0, declined_first = 0, first_taken = 0;
  for (int draw = 0; draw < kArguments; ++draw) {
    // Half uniform over [0, 2^31], half spread over the binades 2^-40 to 2^31.
    const double x = draw % 2 == 0 ? whole(random) : std::exp2(power(random));
    const Angle theta = reduce(x).theta;
    for (const bool cosine : {false, true}) {
      if (!cosine && theta.significand == 0) continue;  // sin 0 = 0, no approximation
      const std::optional<double> quick =
          round_if_decided(approximate_from_point_below_or_near_zero(theta, cosine));
      const double accurate = accurate_sine_or_cosine(theta, cosine);
      if (theta.significand != 0 && theta.exponent >= -10) {  // the evaluation from the nearest point first
        ++first_taken;
        const std::optional<double> nearest = round_if_decided(approximate_from_nearest_point(theta, cosine));
        if (!nearest) {
          ++declined_first;
        } else {
          ASSERT_EQ(*nearest, accurate) << "from the nearest point, seed " << kSeed << ", draw " << draw << std::hexfloat
                                       << ", x = " << x;
        }
      }
      if (!quick) {
        ++(cosine ? declined_cosine : declined_sine);
        continue;
      }
      ASSERT_EQ(*quick, accurate) << "seed " << kSeed << ", draw " << draw << std::hexfloat << ", x = " << x;
    }
  }
  std::printf("%d arguments (seed %llu): the evaluation from the nearest point declined %ld of %ld; the second one "
              "declined %ld sines and %ld cosines\n",
              kArguments, static_cast<unsigned long long>(kSeed), declined_first, first_taken, declined_sine,
              declined_cosine);
}

}  // namespace
}  // namespace ophryx
