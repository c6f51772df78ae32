#include "common/arithmetic/sin_cos_hard_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "common/arithmetic/sin_cos_closed_form_for_tests.h"
#include "common/arithmetic/sin_cos_kernel.h"
#include "common/arithmetic/trig.h"

namespace ophryx {
namespace {

using sin_cos_hard_cases::Case;
using sin_cos_hard_cases::Kind;
using sin_cos_hard_cases::kCases;

double argument(const Case& c) { return std::bit_cast<double>(c.argument); }
double expected(const Case& c) { return std::bit_cast<double>(c.expected); }
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

const char* name(const Case& c) { return c.cosine ? "cos" : "sin"; }

// Each case's tabled double is what MPFR gives, and what the functions give
// for x and -x, one by one and in place.
TEST(SinCosHardCases, GiveTheTabledDouble) {
  std::vector<double> sines, cosines;
  for (const Case& c : kCases) {
    const double x = argument(c);
    SCOPED_TRACE(testing::Message() << name(c) << std::hexfloat << " of " << x);
    ASSERT_EQ(bits(closed_form_sin_cos(x, c.cosine)), c.expected);
    EXPECT_EQ(bits(c.cosine ? cos(x) : sin(x)), c.expected);
    EXPECT_EQ(bits(c.cosine ? cos(-x) : sin(-x)), bits(c.cosine ? expected(c) : -expected(c)));
    (c.cosine ? cosines : sines).push_back(x);
  }
  sin_in_place(sines);
  cos_in_place(cosines);
  std::size_t sine = 0, cosine = 0;
  for (const Case& c : kCases) {
    const double got = c.cosine ? cosines[cosine++] : sines[sine++];
    EXPECT_EQ(bits(got), c.expected) << "in place: " << name(c) << std::hexfloat << " of " << argument(c);
  }
}

// The exact value f of each case as MPFR rounds it to 64 bits toward zero
// and away from it, each then to double: the two doubles differ for a value
// next to a 64-bit midpoint that changes the double, agree for one that
// keeps it; and for a double tie, rounding once gives another double than
// rounding twice.
TEST(SinCosHardCases, AreOfTheirKind) {
  for (const Case& c : kCases) {
    const double x = argument(c);
    SCOPED_TRACE(testing::Message() << name(c) << std::hexfloat << " of " << x);
    Wide y;
    set_closed_form(y, x, c.cosine);
    MPFR_DECL_INIT(toward_zero, 64);
    MPFR_DECL_INIT(away, 64);
    mpfr_set(toward_zero, y.get(), MPFR_RNDZ);
    mpfr_set(away, y.get(), MPFR_RNDA);
    const bool two_doubles = mpfr_get_d(toward_zero, MPFR_RNDN) != mpfr_get_d(away, MPFR_RNDN);
    if (c.kind == Kind::double_tie) {
      EXPECT_NE(mpfr_get_d(y.get(), MPFR_RNDN), expected(c));
    } else {
      EXPECT_EQ(two_doubles, c.kind == Kind::changes_double);
    }
  }
}

// The function of θ that gives sin x or cos x: the cosine of θ in the
// octants 1, 2, 5 and 6 for the sine and the others for the cosine.
bool of_cosine(const Case& c, std::uint64_t quotient) { return c.cosine == (((quotient + 1) >> 1) % 2 == 0); }

// At each case's θ, every stage made to decline in turn gives the tabled
// double (its magnitude); and some cases go all the way to MPFR, the
// rounding test declining both fast evaluations, from the table points too
// (θ >= 2^-10), not only near zero. The two arguments named are known to.
TEST(SinCosHardCases, ReachTheAccurateEvaluation) {
  int from_table = 0, near_zero = 0;
  for (const Case& c : kCases) {
    const double x = argument(c);
    SCOPED_TRACE(testing::Message() << name(c) << std::hexfloat << " of " << x);
    const Reduction reduction = reduce(x);
    const bool cosine = of_cosine(c, reduction.quotient);
    const double magnitude = std::fabs(expected(c));
    for (const SinCosStage declined : {SinCosStage::none, SinCosStage::nearest_point, SinCosStage::point_below_or_near_zero}) {
      EXPECT_EQ(sine_or_cosine(reduction.theta, cosine, declined), magnitude) << "stage " << static_cast<int>(declined);
    }
    EXPECT_EQ(accurate_sine_or_cosine(reduction.theta, cosine), magnitude);
    const bool table = reduction.theta.exponent >= -10;
    const bool first_declines = !table || !round_if_decided(approximate_from_nearest_point(reduction.theta, cosine));
    if (first_declines && !round_if_decided(approximate_from_point_below_or_near_zero(reduction.theta, cosine))) ++(table ? from_table : near_zero);
  }
  std::cout << std::size(kCases) << " hard cases: " << from_table << " reach MPFR from the table evaluations, " << near_zero
            << " near zero\n";
  EXPECT_GE(from_table, 10);
  EXPECT_GE(near_zero, 10);
  for (const double x : {0x1.ee794f8397cb5p-7, 0x1.1318ef88c6dbap-9}) {
    const Angle theta = reduce(x).theta;
    EXPECT_FALSE(round_if_decided(approximate_from_nearest_point(theta, false))) << std::hexfloat << x;
    EXPECT_FALSE(round_if_decided(approximate_from_point_below_or_near_zero(theta, false))) << std::hexfloat << x;
  }
}

}  // namespace
}  // namespace ophryx
