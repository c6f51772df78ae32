// The rounding test of the sine and cosine (`round_if_decided`), the same
// template code as the 64-bit one, at the small instance of the arithmetic:
// for every approximation it can be given (every value of 2P bits, every
// error up to a quarter of a unit in the value's P-th bit, at every exponent
// from where all reals round to zero to the top binade of the stored
// format) its answer against an exact one.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/arithmetic/extended_rare_paths.h"
#include "common/arithmetic/mpfr_for_tests.h"
#include "common/arithmetic/sin_cos_kernel.h"
#include "common/arithmetic/small_extended_for_tests.h"

namespace ophryx {
namespace {

using namespace small_extended;

// odd * 2^power rounded to P bits, then stored as MPFR stores it (with
// gradual underflow, told the direction of the rounding before it so that
// nothing is rounded twice); nothing where the store overflows.
std::optional<double> exact_store(std::uint64_t odd, int power) {
  MpfrNumber x(kBits), y(kStoredBits);
  int direction = 0;
  {
    const ExponentRange wide(mpfr_get_emin_min(), mpfr_get_emax_max());
    mpfr_set_ui_2exp(x.value, static_cast<unsigned long>(odd), power, MPFR_RNDN);
    direction = mpfr_set(y.value, x.value, MPFR_RNDN);
  }
  const ExponentRange stored(kTinyEmin, kTinyEmax);
  mpfr_clear_flags();
  direction = mpfr_check_range(y.value, direction, MPFR_RNDN);
  mpfr_subnormalize(y.value, direction, MPFR_RNDN);
  if (mpfr_overflow_p() || mpfr_inf_p(y.value)) return std::nullopt;
  return mpfr_get_d(y.value, MPFR_RNDN);
}

// Counts the cases and keeps the first few mismatches for the report.
struct Tally {
  std::uint64_t cases = 0, decided = 0, mismatches = 0;
  std::ostringstream failures;
};

// y = value * 2^scale with y in [2^exponent, 2^(exponent + 1)), `shift`
// leading zeros in 2P bits, and every error from 1 to 2^(P - 2 - shift).
// The reals within the error, (value - error, value + error) in units of
// 2^scale, all round alike exactly when the reals just inside its two ends
// do: the rounding to P bits and then to the stored format never
// decreases, and it changes only at P-bit half-way points, which are
// integers in these units (shift <= P - 2), so half a unit in is "just
// inside".
void check_binade(int exponent, int shift, Tally& tally) {
  const int scale = exponent - (2 * kBits - 1 - shift);
  const std::uint64_t first = std::uint64_t{1} << (2 * kBits - 1 - shift), end = first << 1;
  const std::uint64_t most_error = std::uint64_t{1} << (kBits - 2 - shift);
  // inside[k - low]: the store of (k + 1/2) * 2^scale, for every k an end can take
  const std::uint64_t low = first - most_error;
  std::vector<std::optional<double>> inside;
  for (std::uint64_t k = low; k < end + most_error; ++k) inside.push_back(exact_store(2 * k + 1, scale - 1));
  for (std::uint64_t value = first; value < end; ++value) {
    for (std::uint64_t error = 1; error <= most_error; ++error) {
      const std::optional<double> lower = inside[value - error - low], upper = inside[value + error - 1 - low];
      if (!upper) continue;  // an overflow: no sine or cosine comes near
      const std::optional<double> expected = *lower == *upper ? lower : std::nullopt;
      const std::optional<Tiny> got = round_if_decided<SmallFormat>(Approximation{value, scale, error});
      ++tally.cases;
      if (got) ++tally.decided;
      if (got.has_value() == expected.has_value() && (!got || value_of(*got) == *expected)) continue;
      if (++tally.mismatches <= 5) {
        tally.failures << value << " * 2^" << scale << " within " << error << ": got "
                       << (got ? std::to_string(value_of(*got)) : "nothing") << ", exactly "
                       << (expected ? std::to_string(*expected) : "nothing") << "\n";
      }
    }
  }
}

TEST(SinCosRoundingTestAtSmallWidths, AgreesWithAnExactRoundingOfEveryInterval) {
  Tally tally;
  constexpr int kLowest = TinyBits::kMinNormal - TinyFormat::kFractionBits - 3;  // all below half the least subnormal
  for (int exponent = kLowest; exponent <= TinyBits::kMaxNormal; ++exponent) {
    for (int shift = 0; shift <= kBits - 2; ++shift) check_binade(exponent, shift, tally);
  }
  std::cout << tally.cases << " intervals, " << tally.decided << " decided, " << tally.mismatches
            << " unlike the exact rounding\n";
  EXPECT_EQ(tally.mismatches, 0u) << tally.failures.str();
}

}  // namespace
}  // namespace ophryx
