#include "common/arithmetic/sin_cos_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/mpfr_64.h"
#include "common/arithmetic/mpfr_for_tests.h"
#include "common/arithmetic/sin_cos_table.h"
#include "common/arithmetic/trig.h"

namespace ophryx {
namespace {

constexpr std::uint64_t kTop = kTopBit;

// An MPFR number of `bits` bits, 320 unless told.
struct Big : MpfrNumber {
  explicit Big(mpfr_prec_t bits = 320) : MpfrNumber(bits) {}
};

void set_angle(mpfr_ptr x, Angle theta) {
  if (theta.significand == 0) {
    mpfr_set_zero(x, 1);
  } else {
    mpfr_set_uj_2exp(x, theta.significand, theta.exponent - 63, MPFR_RNDN);
  }
}

void set_u128(mpfr_ptr x, u128 v, int scale) {
  mpfr_set_uj_2exp(x, high_half(v), scale + 64, MPFR_RNDN);
  Big low;
  mpfr_set_uj_2exp(low.value, low_half(v), scale, MPFR_RNDN);
  mpfr_add(x, x, low.value, MPFR_RNDN);  // exact at 320 bits
}

// sin or cos of |x| as the functions define them, by MPFR alone: the exact
// quotient and remainder by c at 320 bits, theta = r or c - r, the octant
// table, MPFR's sine or cosine rounded to 64 bits, then to double; the sign
// of x put back for the sine.
double reference(double x, bool cosine) {
  Big a, c, t;
  mpfr_set_d(a.value, std::fabs(x), MPFR_RNDN);
  mpfr_set_uj_2exp(c.value, kReductionConstant, -64, MPFR_RNDN);
  mpfr_div(t.value, a.value, c.value, MPFR_RNDZ);
  mpfr_floor(t.value, t.value);
  const auto q = static_cast<std::uint64_t>(mpfr_get_uj(t.value, MPFR_RNDN));
  mpfr_mul(t.value, t.value, c.value, MPFR_RNDN);  // exact
  mpfr_sub(t.value, a.value, t.value, MPFR_RNDN);  // r, exact
  if (q % 2 == 1) mpfr_sub(t.value, c.value, t.value, MPFR_RNDN);
  // n: 0 1 2 3 4 5 6 7
  static const bool kSinUsesCos[8] = {false, true, true, false, false, true, true, false};
  static const int kSinSign[8] = {1, 1, 1, 1, -1, -1, -1, -1};
  static const int kCosSign[8] = {1, 1, -1, -1, -1, -1, 1, 1};
  const int n = static_cast<int>(q % 8);
  const bool take_cosine = cosine != kSinUsesCos[n];
  Big rounded(64);
  if (take_cosine) {
    mpfr_cos(rounded.value, t.value, MPFR_RNDN);
  } else {
    mpfr_sin(rounded.value, t.value, MPFR_RNDN);
  }
  double result = mpfr_get_d(rounded.value, MPFR_RNDN) * (cosine ? kCosSign[n] : kSinSign[n]);
  if (!cosine && x < 0) result = -result;
  return result;
}

// The fast evaluation alone: its double, or nothing when it declines. (The
// sine of θ = 0 is 0 without any approximation.)
std::optional<double> fast(Angle theta, bool cosine) {
  if (!cosine && theta.significand == 0) return 0.0;
  return round_if_decided(approximate_from_point_below_or_near_zero(theta, cosine));
}

// The evaluation from the nearest point with its rounding test, from 2^-10
// on; nothing where it declines.
std::optional<double> first(Angle theta, bool cosine) {
  return round_if_decided(approximate_from_nearest_point(theta, cosine));
}

bool from_nearest_point(Angle theta) { return theta.significand != 0 && theta.exponent >= -10; }

TEST(SinCosTable, EntriesAreSineAndCosineRoundedAt128Bits) {
  for (int i = 1; i <= sin_cos_table::kPoints; ++i) {
    const auto& entry = sin_cos_table::kPointsFromOne[i - 1];
    for (const bool cosine : {false, true}) {
      Big x, y, high;
      mpfr_set_ui_2exp(x.value, static_cast<unsigned>(i), -10, MPFR_RNDN);
      if (cosine) {
        mpfr_cos(y.value, x.value, MPFR_RNDN);
      } else {
        mpfr_sin(y.value, x.value, MPFR_RNDN);
      }
      mpfr_mul_2ui(y.value, y.value, 128, MPFR_RNDN);
      mpfr_rint(y.value, y.value, MPFR_RNDN);
      mpfr_div_2ui(high.value, y.value, 64, MPFR_RNDN);
      mpfr_floor(high.value, high.value);
      const auto expected_high = static_cast<std::uint64_t>(mpfr_get_uj(high.value, MPFR_RNDN));
      mpfr_mul_2ui(high.value, high.value, 64, MPFR_RNDN);
      mpfr_sub(y.value, y.value, high.value, MPFR_RNDN);
      const auto expected_low = static_cast<std::uint64_t>(mpfr_get_uj(y.value, MPFR_RNDN));
      const sin_cos_table::Fraction128 got = cosine ? entry.cosine : entry.sine;
      EXPECT_EQ(got.high, expected_high) << (cosine ? "cos" : "sin") << "(" << i << "/1024)";
      EXPECT_EQ(got.low, expected_low) << (cosine ? "cos" : "sin") << "(" << i << "/1024)";
    }
  }
}

// The reduction against a division of the 128-bit integer a * 2^64 by the
// constant (a library call, fine in a test).
void expect_reduction(double a) {
  const Reduction got = reduce(a);
  if (a < 0.5) {
    EXPECT_EQ(got.quotient, 0u) << a;
    EXPECT_EQ(Extended::exact(got.theta.significand, got.theta.exponent - 63).to_double(), a) << a;
    return;
  }
  int exponent = 0;
  const double fraction = std::frexp(a, &exponent);  // a = fraction * 2^exponent, fraction in [1/2, 1)
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const u128 scaled = static_cast<u128>(m) << (exponent + 11);  // a * 2^64
  const auto q = static_cast<std::uint64_t>(scaled / kReductionConstant);
  const auto r = static_cast<std::uint64_t>(scaled % kReductionConstant);
  const std::uint64_t fixed = q % 2 == 1 ? kReductionConstant - r : r;
  const int zeros = std::countl_zero(fixed);
  EXPECT_EQ(got.quotient, q) << std::hexfloat << a;
  EXPECT_EQ(got.theta.significand, fixed << zeros) << std::hexfloat << a;
  EXPECT_EQ(got.theta.exponent, -1 - zeros) << std::hexfloat << a;
}

TEST(SinCosReduction, IsExact) {
  // Near multiples of c the estimate of q in double is one off either way.
  const double c = 0x1.921fb54442d18p-1;  // the double nearest c, just below it
  for (const double a : {0.5, c, std::nextafter(c, 1.0), 2 * c, std::nextafter(2 * c, 0.0), 3 * c, 1e6 * c,
                         0x1.86d0a4dad981cp+29, 0x1.6c6cbc45dc8dep+5, 0x1p31, std::nextafter(0x1p31, 0.0), 0x1p-30,
                         0x0.0000000000001p-1022, 0.4999999999999999}) {
    expect_reduction(a);
  }
  constexpr std::uint64_t kSeed = 77;
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<double> power(-1.0, 31.0);
  for (int draw = 0; draw < 100000 && !HasFailure(); ++draw) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", draw " << draw);
    const double a = std::exp2(power(random));
    expect_reduction(a);
    expect_reduction(std::round(a / c) * c);  // right at a multiple of c
  }
}

// |y - f| < error, with f = sin θ or cos θ from MPFR at 320 bits; gives
// the error found as a share of the bound.
double share_of_bound(Angle theta, bool cosine, bool from_nearest_point = false) {
  const Approximation y = from_nearest_point ? approximate_from_nearest_point(theta, cosine)
                          : approximate_from_point_below_or_near_zero(theta, cosine);
  Big x, f, approximation, bound;
  set_angle(x.value, theta);
  if (cosine) {
    mpfr_cos(f.value, x.value, MPFR_RNDN);
  } else {
    mpfr_sin(f.value, x.value, MPFR_RNDN);
  }
  set_u128(approximation.value, y.value, y.scale);
  set_u128(bound.value, y.error, y.scale);
  mpfr_sub(f.value, approximation.value, f.value, MPFR_RNDN);
  mpfr_abs(f.value, f.value, MPFR_RNDN);
  mpfr_div(f.value, f.value, bound.value, MPFR_RNDN);
  return mpfr_get_d(f.value, MPFR_RNDN);
}

Angle angle_of_fixed(std::uint64_t fixed) {  // fixed * 2^-64
  const int zeros = std::countl_zero(fixed);
  return {fixed << zeros, -1 - zeros};
}

// The derived error bounds hold: at every table point and its neighbours,
// on both sides of 2^-10 where the evaluation changes, and at random angles
// of both ranges, down to subnormal ones.
TEST(SinCosApproximation, StaysWithinItsErrorBound) {
  std::vector<Angle> angles;
  for (std::uint64_t i = 1; i <= 804; ++i) {
    for (const std::int64_t offset : {-1, 0, 1, 1 << 20}) angles.push_back(angle_of_fixed((i << 54) + offset));
  }
  angles.push_back(angle_of_fixed(kReductionConstant));                  // θ = c
  angles.push_back(angle_of_fixed((std::uint64_t{1} << 54) - 1));        // just below 2^-10
  angles.push_back(angle_of_fixed(std::uint64_t{1} << 54));              // 2^-10
  angles.push_back(angle_of_fixed(1));                                   // 2^-64
  angles.push_back(reduce(0x0.0000000000001p-1022).theta);              // the smallest subnormal
  constexpr std::uint64_t kSeed = 1024;
  std::mt19937_64 random(kSeed);
  for (int draw = 0; draw < 20000; ++draw) {
    angles.push_back(angle_of_fixed(random() % kReductionConstant + 1));  // [2^-64, c]
    angles.push_back(reduce(std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52),
                                       -11 - static_cast<int>(random() % 1050)))
                         .theta);  // below 2^-10
  }
  // Also half-way between table points, where |h| is largest for the
  // evaluation from the nearest point, and just either side.
  for (std::uint64_t i = 1; i < 804; ++i) {  // below c only: 804.5/1024 is beyond it
    for (const std::int64_t offset : {-1, 0, 1}) angles.push_back(angle_of_fixed((i << 54) + (std::uint64_t{1} << 53) + offset));
  }
  angles.push_back(angle_of_fixed(kReductionConstant - 1));
  double worst = 0, worst_nearest = 0;
  for (const Angle theta : angles) {
    for (const bool cosine : {false, true}) {
      const double share = share_of_bound(theta, cosine);
      worst = std::max(worst, share);
      ASSERT_LT(share, 1.0) << "seed " << kSeed << ": " << (cosine ? "cos" : "sin") << " of " << std::hex
                            << theta.significand << " * 2^(" << std::dec << theta.exponent << " - 63)";
      if (theta.exponent < -10 || theta.significand == 0) continue;  // the nearest point serves from 2^-10 on
      const double nearest = share_of_bound(theta, cosine, true);
      worst_nearest = std::max(worst_nearest, nearest);
      ASSERT_LT(nearest, 1.0) << "from the nearest point, seed " << kSeed << ": " << (cosine ? "cos" : "sin") << " of "
                              << std::hex << theta.significand << " * 2^(" << std::dec << theta.exponent << " - 63)";
    }
  }
  std::printf("largest error found: %.3g of the bound; from the nearest point %.3g of its bound\n", worst, worst_nearest);
}

// The rounding test on approximations made up to sit at its boundaries:
// the 64-bit value below y is `below` * 2^(exponent - 63), the rest of y
// is `rest`, the error `error` units of the rest.
TEST(SinCosRoundingTest, DecidesOnlyWhatEveryValueInTheErrorGives) {
  const struct {
    const char* what;
    std::uint64_t below, rest, error;
    int exponent;
    bool decided;
  } cases[] = {
      {"ordinary last bits: both neighbours give one double", kTop | 0x123, kTop, 1000, -1, true},
      {"ordinary, rest at the half", kTop | 0x7FF, kTop, 1000, -1, true},
      {"last bits 0x3FF, odd double below: clearly below the half", kTop | 0xBFF, kTop - 1001, 1000, -1, true},
      {"last bits 0x3FF, odd double below: clearly above the half", kTop | 0xBFF, kTop + 1001, 1000, -1, true},
      {"last bits 0x3FF, odd double below: the half within the error", kTop | 0xBFF, kTop + 1000, 1001, -1, false},
      {"last bits 0x3FF, odd double below: the half within the error, below", kTop | 0xBFF, kTop - 1000, 1001, -1, false},
      {"last bits 0x3FF, odd double below: the half at the open end of the error", kTop | 0xBFF, kTop + 1000, 1000, -1, true},
      {"last bits 0x3FF, odd double below: the half at the open end, below", kTop | 0xBFF, kTop - 1000, 1000, -1, true},
      {"last bits 0x3FF, even double below: the tie goes down either way", kTop | 0x3FF, kTop, 1000, -1, true},
      {"last bits 0x400, even double: the half within the error", kTop | 0x400, kTop, 1000, -1, false},
      {"last bits 0x400, odd double: the tie rounds up either way", kTop | 0xC00, kTop, 1000, -1, true},
      {"all ones below: rounding up carries into the next binade", ~std::uint64_t{0}, kTop + 5000, 1000, -1, true},
      {"a subnormal result, ambiguous at 64 bits but one double", kTop | 0x5555, kTop, 1000, -1060, true},
      // 2^-1060 and below: the double keeps the top 15 bits; below them 2^48 - 1 and, one up, a tie
      {"a subnormal result whose neighbours give two doubles", kTop | (std::uint64_t{1} << 49) | ((std::uint64_t{1} << 48) - 1),
       kTop, 1000, -1060, false},
  };
  for (const auto& c : cases) {
    const Approximation y{(static_cast<u128>(c.below) << 64) | c.rest, c.exponent - 127, c.error};
    const std::optional<double> got = round_if_decided(y);
    ASSERT_EQ(got.has_value(), c.decided) << c.what;
    if (!got) continue;
    // Every real within the error rounds, to 64 bits and then to double,
    // like y itself: MPFR rounds y.
    Big exact, rounded(64);
    set_u128(exact.value, y.value, y.scale);
    mpfr_set(rounded.value, exact.value, MPFR_RNDN);
    EXPECT_EQ(*got, mpfr_get_d(rounded.value, MPFR_RNDN)) << c.what;
  }
}

// Every argument of the tables for a few lengths and point counts: the
// functions against MPFR alone, and the fast evaluation against MPFR's at
// each reduced angle, counting where it declines.
TEST(SinCosAgainstMpfr, EveryTableArgument) {
  const double pi = pi_from_atan();
  std::vector<double> angles;
  const auto pass = [&](int count, double step) {
    for (int r = 0; r < count; ++r) angles.push_back((Extended(r) * step).to_double());
  };
  for (const int points : {4, 10, 20814, 32766}) {  // BINTAB and BINRTAB
    const int half = points / 2, count = half / 2;
    pass(count, ((Extended(pi) * 2.0) / half).to_double());
    pass(count, (Extended(pi) / half).to_double());
  }
  {  // QUADTAB and QUADRTAB of length 8192: twiddles r * step1, 2 step1, 3 step1, then coefficients
    const int half = 4096;
    const double step1 = ((Extended(pi) * 2.0) / half).to_double();
    pass(half / 4, step1);
    pass(half / 4, (Extended(step1) * 2.0).to_double());
    pass(half / 4, (Extended(step1) * 3.0).to_double());
    pass(half / 2, (Extended(pi) / half).to_double());
  }
  for (const double bin : {1.0, 3.25, 700.0, 2047.5}) {  // MONOSIG samples of 4096 points
    for (int i = 0; i < 4096; ++i) {
      angles.push_back(((((Extended(i) * bin) * 3.14159265359) * 2.0) / 4096).to_double());
    }
  }
  int declined = 0, declined_first = 0;
  for (const double x : angles) {
    for (const bool cosine : {false, true}) {
      ASSERT_EQ(cosine ? cos(x) : sin(x), reference(x, cosine)) << (cosine ? "cos" : "sin") << std::hexfloat << " of " << x;
      const Angle theta = reduce(x).theta;
      for (const bool which : {false, true}) {
        const double accurate = accurate_sine_or_cosine(theta, which);
        if (from_nearest_point(theta)) {
          const std::optional<double> nearest = first(theta, which);
          if (nearest) {
            ASSERT_EQ(*nearest, accurate) << "from the nearest point" << std::hexfloat << x;
          } else {
            ++declined_first;
          }
        }
        const std::optional<double> quick = fast(theta, which);
        if (!quick) {
          ++declined;
          continue;
        }
        ASSERT_EQ(*quick, accurate) << std::hexfloat << x;
      }
    }
  }
  std::printf("%zu table arguments; the evaluation from the nearest point declined %d times, the second one %d times\n",
              angles.size(), declined_first, declined);
  // Each fast evaluation decides nearly every value: one that declined
  // everything would still give the right bits, only slowly.
  const auto evaluations = static_cast<int>(angles.size() * 4);
  EXPECT_LT(declined_first, evaluations / 1000);
  EXPECT_LT(declined, evaluations / 1000);
}

// Random arguments over the whole range and random angles over [0, c]
// (fixed seeds): the fast evaluation against MPFR's, and the functions
// against MPFR alone.
TEST(SinCosAgainstMpfr, RandomArguments) {
  constexpr std::uint64_t kSeed = 31;
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<double> whole(0.0, 0x1p31);
  int declined = 0, declined_first = 0;
  for (int draw = 0; draw < 40000; ++draw) {
    const double x = draw % 2 == 0 ? whole(random) : -whole(random);
    const Angle reduced = reduce(std::fabs(x)).theta;
    const Angle any = angle_of_fixed(random() % kReductionConstant + 1);
    for (const bool cosine : {false, true}) {
      ASSERT_EQ(cosine ? cos(x) : sin(x), reference(x, cosine))
          << "seed " << kSeed << ", draw " << draw << ": " << (cosine ? "cos" : "sin") << std::hexfloat << " of " << x;
      for (const Angle theta : {reduced, any}) {
        if (from_nearest_point(theta)) {
          const std::optional<double> nearest = first(theta, cosine);
          if (nearest) {
            ASSERT_EQ(*nearest, accurate_sine_or_cosine(theta, cosine)) << "from the nearest point, seed " << kSeed
                                                                          << ", draw " << draw;
          } else {
            ++declined_first;
          }
        }
        const std::optional<double> quick = fast(theta, cosine);
        if (!quick) {
          ++declined;
          continue;
        }
        ASSERT_EQ(*quick, accurate_sine_or_cosine(theta, cosine)) << "seed " << kSeed << ", draw " << draw;
      }
    }
  }
  std::printf("the evaluation from the nearest point declined %d times, the second one %d of 160000 times\n",
              declined_first, declined);
  EXPECT_LT(declined_first, 160);
  EXPECT_LT(declined, 160);
}

// Each fast stage made to decline everywhere: the stages behind it give the
// same bits (fixed seed).
TEST(SinCosAgainstMpfr, EveryFallbackGivesTheSameBits) {
  constexpr std::uint64_t kSeed = 47;
  std::mt19937_64 random(kSeed);
  for (int draw = 0; draw < 4000; ++draw) {
    const Angle theta = draw % 8 == 0 ? angle_of_fixed((random() >> (10 + draw % 40)) | 1) : angle_of_fixed(random() % kReductionConstant + 1);
    for (const bool cosine : {false, true}) {
      const double accurate = accurate_sine_or_cosine(theta, cosine);
      for (const SinCosStage declined : {SinCosStage::none, SinCosStage::nearest_point, SinCosStage::point_below_or_near_zero}) {
        ASSERT_EQ(sine_or_cosine(theta, cosine, declined), accurate)
            << "seed " << kSeed << ", draw " << draw << ", stage " << static_cast<int>(declined);
      }
    }
  }
}

// Arguments whose 64-bit sine or cosine lies so close to a half-way point
// between two 64-bit values, which give different doubles, that the fast
// evaluation cannot decide: found by stepping x up from 2^-20 (sine) and
// 2^-22 (cosine), where x³/6 and x²/2 move the 64-bit value's last place by
// 2^-30 and 2^-32 of a unit per step of x, until the test declined.
TEST(SinCosAgainstMpfr, ArgumentsThatTakeTheAccuratePath) {
  const struct {
    double x;
    bool cosine;
    const char* value_64;  // MPFR's 64-bit value, for the record
  } cases[] = {
      {0x1.001aa5e474p-20, false, "0x1.001aa5e473d54802p-20"},
      {0x1.003a9f3d19p-20, false, "0x1.003a9f3d18d538p-20"},
      {0x1.005a88a289p-20, false, "0x1.005a88a288d52802p-20"},
      {0x1.007a721069p-20, false, "0x1.007a721068d518p-20"},
      {0x1.003ffffffcp-22, true, "0xf.ffffffffff7fcp-4"},
      {0x1.00bfb03bcp-22, true, "0xf.ffffffffff7f401p-4"},
      {0x1.013f40ee88p-22, true, "0xf.ffffffffff7ecp-4"},
      {0x1.01be72b608p-22, true, "0xf.ffffffffff7e401p-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.cosine ? "cos" : "sin") << std::hexfloat << " of " << c.x << ", " << c.value_64);
    const Angle theta = reduce(c.x).theta;
    EXPECT_FALSE(fast(theta, c.cosine).has_value());
    const double expected = reference(c.x, c.cosine);
    EXPECT_EQ(c.cosine ? cos(c.x) : sin(c.x), expected);
    EXPECT_EQ(c.cosine ? cos(-c.x) : sin(-c.x), c.cosine ? expected : -expected);
  }
}

}  // namespace
}  // namespace ophryx
