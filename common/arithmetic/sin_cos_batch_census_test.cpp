// A long run, outside the default tests (label "long"): ten million random
// arguments of sin and cos in blocks of random lengths, in every form of
// the lanes that this processor runs, against the functions one by one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/arithmetic/sin_cos_batch.h"
#include "common/arithmetic/trig.h"

namespace ophryx {
namespace {

TEST(SinCosBatchCensus, TenMillionRandomArgumentsInBlocks) {
  allow_sin_cos_batch(true);
  const SinCosBatchForm best = sin_cos_batch_form();
  if (best == SinCosBatchForm::none) GTEST_SKIP() << "this processor has no AVX-512 lanes";
  constexpr std::uint64_t kSeed = 20270102;
  constexpr int kArguments = 10'000'000;
  std::mt19937_64 random(kSeed);
  // Half uniform over +-2^31, half spread over the binades 2^-40 to 2^31 with either sign.
  std::uniform_real_distribution<double> whole(-0x1p31, 0x1p31), power(-40.0, 31.0);
  std::uniform_int_distribution<int> length(1, 300);
  std::vector<double> arguments, values;
  for (int drawn = 0; drawn < kArguments;) {
    arguments.resize(static_cast<std::size_t>(length(random)));
    for (std::size_t k = 0; k < arguments.size(); ++k, ++drawn) {
      arguments[k] = drawn % 2 == 0 ? whole(random) : std::copysign(std::exp2(power(random)), whole(random));
    }
    const bool cosine = drawn % 3 == 0;
    const bool plain = best == SinCosBatchForm::lanes || drawn % 5 == 0;
    allow_sin_cos_batch(true, !plain);
    values = arguments;
    (cosine ? cos_in_place : sin_in_place)(values);
    for (std::size_t k = 0; k < values.size(); ++k) {
      const double x = arguments[k];
      ASSERT_EQ(std::bit_cast<std::uint64_t>(values[k]), std::bit_cast<std::uint64_t>(cosine ? cos(x) : sin(x)))
          << (cosine ? "cos" : "sin") << std::hexfloat << " of " << x << (plain ? " without IFMA" : "") << ", seed "
          << kSeed << ", argument " << drawn;
    }
  }
  allow_sin_cos_batch(true);
}

}  // namespace
}  // namespace ophryx
