#include "common/arithmetic/sin_cos_batch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/arithmetic/fault_hook_for_tests.h"
#include "common/arithmetic/sin_cos_hard_cases.h"
#include "common/arithmetic/sin_cos_kernel.h"
#include "common/arithmetic/sin_cos_steps.h"
#include "common/arithmetic/trig.h"

namespace ophryx {
namespace {


// The forms this processor runs, each in turn by the seam; none where it
// has no lanes.
std::vector<SinCosBatchForm> forms_here() {
  allow_sin_cos_batch(true);
  const SinCosBatchForm best = sin_cos_batch_form();
  if (best == SinCosBatchForm::none) return {};
  if (best == SinCosBatchForm::lanes) return {SinCosBatchForm::lanes};
  return {SinCosBatchForm::lanes, SinCosBatchForm::lanes_with_ifma};
}

void use_form(SinCosBatchForm form) { allow_sin_cos_batch(form != SinCosBatchForm::none, form != SinCosBatchForm::lanes); }

const char* name(SinCosBatchForm form) {
  return form == SinCosBatchForm::lanes_with_ifma ? "lanes with IFMA" : form == SinCosBatchForm::lanes ? "lanes" : "none";
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// What the block form gives for every value, against `sin` or `cos` one by
// one.
void expect_as_one_by_one(const std::vector<double>& arguments, const char* what) {
  for (const bool cosine : {false, true}) {
    std::vector<double> values = arguments;
    (cosine ? cos_in_place : sin_in_place)(values);
    for (std::size_t k = 0; k < values.size(); ++k) {
      const double x = arguments[k];
      ASSERT_EQ(bits(values[k]), bits(cosine ? cos(x) : sin(x)))
          << what << ": " << (cosine ? "cos" : "sin") << std::hexfloat << " of " << x << ", value " << k;
    }
  }
}

class SinCosBatch : public ::testing::Test {
 protected:
  void TearDown() override {
    allow_sin_cos_batch(true);
    force_sin_cos_lanes_to_decline(false);
  }
};

// On this machine (AVX-512 F, DQ, VL, IFMA and VBMI2, as /proc/cpuinfo
// lists them) the lanes with IFMA are taken, and hardly any lane goes to
// the scalar function.
int scalar_calls = 0;
double counted_sin(double x) {
  ++scalar_calls;
  return sin(x);
}

TEST_F(SinCosBatch, LanesWithIfmaAreTakenHere) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string text((std::istreambuf_iterator<char>(cpuinfo)), std::istreambuf_iterator<char>());
  const bool listed = text.find(" avx512ifma") != std::string::npos && text.find(" avx512_vbmi2") != std::string::npos &&
                      text.find(" avx512vl") != std::string::npos && text.find(" avx512dq") != std::string::npos;
#ifdef OPHRYX_SIN_COS_BATCH
  if (!listed) GTEST_SKIP() << "this processor has no AVX-512 IFMA and VBMI2";
  EXPECT_EQ(sin_cos_batch_form(), SinCosBatchForm::lanes_with_ifma);
  std::vector<double> values(4096);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = 0.001 + 1.37 * static_cast<double>(k);
  scalar_calls = 0;
  EXPECT_TRUE(sine_or_cosine_in_lanes(values, false, counted_sin));
  EXPECT_LT(scalar_calls, 20);
#else
  (void)listed;
  EXPECT_EQ(sin_cos_batch_form(), SinCosBatchForm::none);
#endif
}

// The products on the edges of the 32-bit and 52-bit digits and of the
// word, every pair, and random pairs, against the 128-bit product.
TEST_F(SinCosBatch, ProductsAreExact) {
  std::vector<std::uint64_t> operands;
  for (const int bit : {0, 1, 12, 31, 32, 33, 51, 52, 53, 63}) {
    const std::uint64_t power = std::uint64_t{1} << bit;
    operands.insert(operands.end(), {power, power - 1, power + 1, ~power});
  }
  operands.insert(operands.end(), {0, ~std::uint64_t{0}, 0xAAAAAAAAAAAAAAAA, kReductionConstant});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (const std::uint64_t a : operands) {
    for (const std::uint64_t b : operands) pairs.emplace_back(a, b);
  }
  std::mt19937_64 random(20270102);
  for (int k = 0; k < 100000; ++k) pairs.emplace_back(random() >> (random() % 64), random() >> (random() % 64));
  for (const SinCosBatchForm form : forms_here()) {
    for (std::size_t first = 0; first < pairs.size(); first += 8) {
      std::array<std::uint64_t, 8> a{}, b{};
      for (std::size_t lane = 0; lane < 8 && first + lane < pairs.size(); ++lane) {
        std::tie(a[lane], b[lane]) = pairs[first + lane];
      }
      const std::array<u128, 8> products = multiply_wide_in_lanes(form, a, b);
      for (int lane = 0; lane < 8; ++lane) {
        ASSERT_TRUE(products[lane] == multiply_wide(a[lane], b[lane]))
            << name(form) << std::hex << ": " << a[lane] << " × " << b[lane];
      }
    }
  }
}

// Each lane's steps are the scalar kernel's, the ones the transcription
// test holds against the proof scripts, name for name and bit for bit:
// the ends of the range and of the table's intervals, both signs of h,
// sines and cosines mixed in one batch.
TEST_F(SinCosBatch, EachLaneTakesTheScalarSteps) {
  std::vector<std::uint64_t> fixed = {std::uint64_t{1} << 54, (std::uint64_t{1} << 54) + 1, kReductionConstant,
                                      kReductionConstant - 1};
  for (const std::uint64_t j : {1, 2, 400, 803, 804}) {
    const std::uint64_t point = j << 54, half = std::uint64_t{1} << 53;
    for (const std::uint64_t x : {point - half, point - half + 1, point - 1, point, point + 1, point + half - 1}) {
      if (x >= (std::uint64_t{1} << 54) && x <= kReductionConstant) fixed.push_back(x);
    }
  }
  std::mt19937_64 random(7);
  while (fixed.size() % 8 != 0 || fixed.size() < 200) {
    fixed.push_back((std::uint64_t{1} << 54) + random() % (kReductionConstant - (std::uint64_t{1} << 54)));
  }
  for (const SinCosBatchForm form : forms_here()) {
    for (std::size_t first = 0; first < fixed.size(); first += 8) {
      std::array<std::uint64_t, 8> lanes{};
      std::array<bool, 8> cosine{};
      for (int lane = 0; lane < 8; ++lane) {
        lanes[lane] = fixed[first + lane];
        cosine[lane] = ((first / 8 + lane) % 3) == 0;
      }
      const std::array<SinCosSteps, 8> got = nearest_point_steps_in_lanes(form, lanes, cosine);
      for (int lane = 0; lane < 8; ++lane) {
        const SinCosSteps expected = nearest_point_steps(lanes[lane], cosine[lane]);
        SCOPED_TRACE(testing::Message() << name(form) << std::hex << ", fixed " << lanes[lane] << ", cosine "
                                        << cosine[lane]);
        ASSERT_EQ(got[lane].count, expected.count);
        for (int k = 0; k < expected.count; ++k) {
          const SinCosStep& step = expected.steps[k];
          int found = 0;
          for (int m = 0; m < got[lane].count; ++m) {
            const SinCosStep& mine = got[lane].steps[m];
            if (std::strcmp(mine.name, step.name) != 0) continue;
            ++found;
            EXPECT_EQ(mine.bits, step.bits) << step.name;
            EXPECT_TRUE(mine.value == step.value) << step.name;
          }
          EXPECT_EQ(found, 1) << step.name;
        }
        EXPECT_TRUE(got[lane].result_value == expected.result_value);
        EXPECT_EQ(got[lane].result_scale, expected.result_scale);
      }
    }
  }
}

// Arguments on every edge of the lanes' path: the zeros, the ends of the
// fast range and of the range of the functions, beyond them, subnormals,
// infinities and NaNs, the doubles nearest multiples of pi/4 (a θ below
// 2^-10) and the octants' ends; and the hard cases, with their negatives.
std::vector<double> edge_arguments() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, 0x1p-1074, 0x1p-1022, 1e-300, 0x1p-11, std::nextafter(0x1p-10, 0.0), 0x1p-10,
                                std::nextafter(0x1p-10, 1.0), 0.5, std::nextafter(0.5, 0.0), 0.785398163397448,
                                0.7853981633974483, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2,
                                0x1.921fb54442d18p+3, 0x1.86d0a4dad981cp+29, 0x1.6c6cbc45dc8dep+5, 1234567.890625,
                                std::nextafter(0x1p31, 0.0), 0x1p31, std::nextafter(0x1p31, inf), 3e9, 1e300, inf,
                                std::numeric_limits<double>::quiet_NaN()};
  for (const sin_cos_hard_cases::Case& c : sin_cos_hard_cases::kCases) values.push_back(std::bit_cast<double>(c.argument));
  const std::size_t positive = values.size();
  for (std::size_t k = 0; k < positive; ++k) values.push_back(-values[k]);
  return values;
}

TEST_F(SinCosBatch, EdgesAndHardCasesGiveTheScalarBits) {
  const std::vector<double> values = edge_arguments();
  for (const SinCosBatchForm form : forms_here()) {
    use_form(form);
    recorded_precision_losses().clear();
    expect_as_one_by_one(values, name(form));
  }
}

// Every length of a block from 0 to two blocks of thirty-two and a tail, the arguments
// at every offset, and every lane sent to the scalar function.
TEST_F(SinCosBatch, EveryTailAndEveryLaneDeclinedGiveTheScalarBits) {
  std::vector<double> pool;
  for (int k = 0; k < 80; ++k) pool.push_back(0.3 + 0.77 * k * (k % 2 == 0 ? 1 : -1));
  for (const SinCosBatchForm form : forms_here()) {
    use_form(form);
    for (const bool declined : {false, true}) {
      force_sin_cos_lanes_to_decline(declined);
      for (std::size_t length = 0; length <= 65; ++length) {
        for (std::size_t offset = 0; offset + length <= pool.size(); offset += 7) {
          std::vector<double> values(pool.begin() + static_cast<long>(offset),
                                     pool.begin() + static_cast<long>(offset + length));
          std::vector<double> guarded = values;
          guarded.push_back(42.0);  // a value past the block stays as it is
          std::span<double> block(guarded.data(), length);
          sin_in_place(block);
          EXPECT_EQ(guarded.back(), 42.0);
          for (std::size_t k = 0; k < length; ++k) ASSERT_EQ(bits(guarded[k]), bits(sin(values[k]))) << length;
          expect_as_one_by_one(values, declined ? "declined" : "taken");
        }
      }
    }
  }
}

// How often a lane is sent to the scalar function, over arguments spread
// as a signal's and a table's are: about 2 in 1000 (a θ below 2^-10, or a
// result next to a rounding boundary of the 64-bit value).
TEST_F(SinCosBatch, LanesDeclineRarely) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(0x1p-10, 0x1p31), power(-10.0, 31.0);
  std::vector<double> values(200000);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = k % 2 == 0 ? spread(random) : std::exp2(power(random));
  for (const SinCosBatchForm form : forms_here()) {
    use_form(form);
    scalar_calls = 0;
    std::vector<double> copy = values;
    ASSERT_TRUE(sine_or_cosine_in_lanes(copy, false, counted_sin));
    EXPECT_LT(scalar_calls, static_cast<int>(values.size() / 200)) << name(form);
  }
}

// Every argument outside the lanes' path goes to the scalar function: below
// 2^-10, beyond 2^31, not a number, and those whose reduced θ is below
// 2^-10 (near 2c, on either side, and near 4c), where the lanes' evaluation
// would be outside its proven range.
TEST_F(SinCosBatch, ArgumentsOutsideTheFastPathGoToTheScalarFunction) {
  const double inf = std::numeric_limits<double>::infinity();
  const double two_c = std::ldexp(static_cast<double>(kReductionConstant >> 11), -52);  // 2c to 53 bits
  std::vector<double> values = {0.0, -0.0, 0x1p-11, -0x1.8p-11, std::nextafter(0x1p-10, 0.0), two_c - 0x1.8p-11,
                                two_c + 0x1.8p-11, 2 * two_c + 0x1p-11, std::nextafter(0x1p31, inf), -3e9, inf,
                                std::numeric_limits<double>::quiet_NaN()};
  for (const SinCosBatchForm form : forms_here()) {
    use_form(form);
    scalar_calls = 0;
    std::vector<double> copy = values;
    ASSERT_TRUE(sine_or_cosine_in_lanes(copy, false, counted_sin));
    EXPECT_EQ(scalar_calls, static_cast<int>(values.size())) << name(form);
    std::vector<double> inside = {0x1p-10, two_c - 0x1p-9, 0x1p31};  // and these stay in the lanes
    scalar_calls = 0;
    ASSERT_TRUE(sine_or_cosine_in_lanes(inside, false, counted_sin));
    EXPECT_EQ(scalar_calls, 0) << name(form);
  }
}

// Forced to decline, every lane goes to the scalar function, once.
TEST_F(SinCosBatch, ForcedToDeclineEveryLaneGoesToTheScalarFunction) {
  for (const SinCosBatchForm form : forms_here()) {
    use_form(form);
    force_sin_cos_lanes_to_decline(true);
    std::vector<double> values(45, 1.0);
    scalar_calls = 0;
    ASSERT_TRUE(sine_or_cosine_in_lanes(values, false, counted_sin));
    EXPECT_EQ(scalar_calls, 45) << name(form);
  }
}

// The environment's word, where a test run gives one: "off" turns the
// lanes off, "plain" keeps the form without IFMA.
TEST_F(SinCosBatch, TheEnvironmentChoosesTheForm) {
  const char* const wish = std::getenv(kLanesVariable);
  if (wish == nullptr) GTEST_SKIP() << kLanesVariable << " is not set";
  const std::string word = wish;
  allow_sin_cos_batch(true);
  if (word == "off") {
    EXPECT_EQ(sin_cos_batch_form(), SinCosBatchForm::none);
  } else if (word == "plain") {
    EXPECT_NE(sin_cos_batch_form(), SinCosBatchForm::lanes_with_ifma);
#ifdef OPHRYX_SIN_COS_BATCH
    if (std::string(wish) == "plain" && forms_here().empty()) GTEST_SKIP() << "this processor has no lanes";
#endif
  }
}

// Turned off, the dispatcher declines and changes nothing.
TEST_F(SinCosBatch, TurnedOffTheDispatcherDeclines) {
  allow_sin_cos_batch(false);
  EXPECT_EQ(sin_cos_batch_form(), SinCosBatchForm::none);
  std::vector<double> values = {1.0, 2.0};
  EXPECT_FALSE(sine_or_cosine_in_lanes(values, false, counted_sin));
  EXPECT_EQ(values, (std::vector<double>{1.0, 2.0}));
}

}  // namespace
}  // namespace ophryx
