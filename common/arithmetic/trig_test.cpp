#include "common/arithmetic/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/arithmetic/fault_hook_for_tests.h"
#include "common/arithmetic/sin_cos_closed_form_for_tests.h"

namespace ophryx {
namespace {

using Function = double (*)(double);

// For |x| > 1, 2c - atan(1/|x|) is the exact arc tangent plus 2*delta.
double closed_form_atan(double x) {
  Wide c, delta, y;
  set_delta(c, delta);
  mpfr_set_d(y.get(), std::fabs(x), MPFR_RNDN);
  const bool beyond_one = mpfr_cmp_ui(y.get(), 1) > 0;
  mpfr_atan(y.get(), y.get(), MPFR_RNDN);
  if (beyond_one) {
    mpfr_mul_2ui(delta.get(), delta.get(), 1, MPFR_RNDN);
    mpfr_add(y.get(), y.get(), delta.get(), MPFR_RNDN);
  }
  if (x < 0) mpfr_neg(y.get(), y.get(), MPFR_RNDN);
  return stored(y.get());
}

constexpr double kPi = 0x1.921fb54442d18p+1;  // the double nearest pi

TEST(TrigTest, WorkedValuesAreExact) {
  struct Case {
    const char* name;
    Function f;
    double x;
    double expected;
  } const cases[] = {
      // q = 1: theta = 2c - kPi/2 = 0x1.1a8p-54 exactly, and sin theta
      // rounds to theta, which is the decimal below.
      {"cos", cos, kPi / 2, 6.1257422745431000521e-17},
      {"sin", sin, kPi, 1.2251484549086200104e-16},
      // q = 7: theta = 8c - 2*kPi = 0x1.1a8p-52 exactly, and sin theta rounds
      // to theta; the result is -theta, -2.45029690981724e-16.
      {"sin", sin, 2 * kPi, -0x1.1a8p-52},
      {"sin", sin, 0.0, 0.0},
      {"cos", cos, 0.0, 1.0},
      {"atan", atan, 1.0, kPi / 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.f(c.x), c.expected) << c.name << "(" << c.x << ")";
  }
  EXPECT_EQ(4 * atan(1.0), kPi);
  EXPECT_EQ(pi_from_atan(), kPi);
}

TEST(TrigTest, MatchesClosedFormInEveryOctantAndNearZeros) {
  struct Case {
    double x;
    const char* note;
  } const cases[] = {
      {0.3, "octant 0"},
      {1.2, "octant 1"},
      {2.0, "octant 2"},
      {2.6, "octant 3"},
      {3.5, "octant 4"},
      {4.3, "octant 5"},
      {4.9, "octant 6"},
      {5.8, "octant 7"},
      {-1.2, "octant 1, negative"},
      {-4.9, "octant 6, negative"},
      {0x1.2d97c7f3321d2p+2, "double nearest 3pi/2, cos near zero, odd q"},
      {0x1.921fb54442d18p+3, "double nearest 4pi, sin near zero"},
      {1234567.890625, "large argument"},
      // Found by a modular search over doubles below 2^31: remainder by c
      // within 1e-16 of 0 (even q) or of c (odd q).
      {0x1.86d0a4dad981cp+29, "q = 1043545210, r = 9.4e-17"},
      {0x1.6c6cbc45dc8dep+5, "q = 57, c - r = 1.1e-19"},
      {0x1p-30, "tiny argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " (" << c.note << ")");
    EXPECT_EQ(sin(c.x), closed_form_sin_cos(c.x, false));
    EXPECT_EQ(cos(c.x), closed_form_sin_cos(c.x, true));
  }
}

TEST(TrigTest, SineIsOddAndCosineEven) {
  for (double x : {0.5, 2.0, kPi, 1e6, 0x1p31}) {
    EXPECT_EQ(sin(-x), -sin(x)) << x;
    EXPECT_EQ(cos(-x), cos(x)) << x;
  }
}

// The sine keeps the sign of a zero, as IEEE and MPFR do, one by one and
// in place; the cosine of either zero is 1.
TEST(TrigTest, SineOfZeroKeepsItsSign) {
  for (const double zero : {0.0, -0.0}) {
    SCOPED_TRACE(testing::Message() << zero);
    const auto bits = std::bit_cast<std::uint64_t>(zero);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sin(zero)), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(closed_form_sin_cos(zero, false)), bits);
    std::vector<double> values = {zero};
    sin_in_place(values);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(values[0]), bits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cos(zero)), std::bit_cast<std::uint64_t>(1.0));
  }
}

TEST(TrigTest, RangeLimitIsTwoToThe31) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    bool out_of_range;
  } const cases[] = {
      {0x1p31, false}, {-0x1p31, false}, {std::nextafter(0x1p31, inf), true},
      {3e9, true},     {-3e9, true},     {inf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x);
    using Losses = std::vector<std::string>;
    recorded_precision_losses().clear();
    const double s = sin(c.x);
    const double k = cos(c.x);
    EXPECT_EQ(recorded_precision_losses(), c.out_of_range ? (Losses{"sin", "cos"}) : Losses{});
    EXPECT_EQ(s, c.out_of_range ? 0.0 : closed_form_sin_cos(c.x, false));
    EXPECT_EQ(k, c.out_of_range ? 0.0 : closed_form_sin_cos(c.x, true));
  }
}

TEST(TrigTest, EveryOutOfRangeCallReportsTheLoss) {
  recorded_precision_losses().clear();
  sin(3e9);
  sin(-3e9);
  std::vector<double> values = {3e9, 1.0, -4e9};
  cos_in_place(values);
  EXPECT_EQ(recorded_precision_losses(), (std::vector<std::string>{"sin", "sin", "cos", "cos"}));
}

TEST(TrigTest, ArcTangentMatchesClosedForm) {
  // Above 1 the result is 2c - atan(1/a): the arc tangent plus 2*delta.
  for (double x : {2.0, 1e10, 1.0000001, 0.5, 1e-5, 1e-300, -2.0, -0.5}) {
    EXPECT_EQ(atan(x), closed_form_atan(x)) << x;
    EXPECT_EQ(atan(-x), -atan(x)) << x;
  }
}

}  // namespace
}  // namespace ophryx
