/*
 * Tests the encodings on chosen edge values and on random doubles, with the compiler's own float
 * conversion and the C library's `strtod` and `strtof` as independent references. Floating-point
 * results are mostly compared as bit patterns, so a wrong sign of zero or a last bit off fails.
 * The random tests draw a new seed on each run and print it on failure, so that the failing
 * sequence can be tried again. The tests share no state and can run in any order.
 */
#include "common/value_text/value_encodings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

namespace ophryx {
namespace {

TEST(NearestFloat, RoundsToNearestTiesToEven) {
  struct Case {
    double value;
    float nearest;
  };
  const Case cases[] = {
      {0.0, 0.0f},
      {1.0, 1.0f},
      {1.0 + 0x1p-24, 1.0f},                         // a tie: to the even 1
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},          // a tie: to the even neighbour above
      {1.0 + 0x1p-24 + 0x1p-52, 1.0f + 0x1p-23f},    // just above the tie
      {0x1.fffffefp127, std::numeric_limits<float>::max()},  // just below the tie with infinity
      {0x1p-149, 0x1p-149f},                         // the least subnormal
      {0x1p-150, 0.0f},                              // half of it: a tie, to the even 0
      {0x1.8p-150, 0x1p-149f},
      {0x1.fffffep-127, 0x1p-126f},  // a tie of the largest subnormal and the least normal
      {-0.7071067811865476, -0.70710677f},
  };
  for (const Case& c : cases) {
    const std::optional<float> nearest = nearest_float(c.value);
    ASSERT_TRUE(nearest) << std::hexfloat << c.value;
    // With == a result of -0.0 would pass for 0.0; the bits tell them apart.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*nearest), std::bit_cast<std::uint32_t>(c.nearest)) << std::hexfloat << c.value;
  }
  EXPECT_TRUE(std::signbit(*nearest_float(-0.0)));
}

TEST(NearestFloat, NothingBeyondTheLargestFloat) {
  // The first value lies halfway between the largest float and 2^128. The largest float has an odd
  // last bit, so the tie goes up, out of range.
  for (const double value : {0x1.ffffffp127, 0x1p128, -1e300, double{INFINITY}, double{NAN}}) {
    EXPECT_FALSE(nearest_float(value)) << value;
  }
}

TEST(NearestFloat, AgreesWithTheConversionOfTheHardware) {
  const unsigned seed = std::random_device{}();
  std::mt19937_64 random(seed);
  for (int i = 0; i < 1'000'000; ++i) {
    // Doubles of every exponent a float can hold, and near its edges.
    const int exponent = static_cast<int>(random() % 300) - 160;
    // The top 53 random bits give a fraction from 0 to 1, moved to 0.5 to 1.5 and scaled by 2^-160
    // to 2^139, so float subnormals, results that round to zero and values too large all come up.
    const double value = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53 + 0.5, exponent) * (random() & 1 ? -1 : 1);
    // From this magnitude on `nearest_float` gives nothing, so there is no float to compare.
    if (std::fabs(value) >= 0x1.ffffffp127) continue;
    const std::optional<float> nearest = nearest_float(value);
    ASSERT_TRUE(nearest);
    // The cast rounds to nearest, ties to even, in the default rounding mode, which is the rule
    // under test.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*nearest), std::bit_cast<std::uint32_t>(static_cast<float>(value)))
        << std::hexfloat << value << " (seed " << seed << ")";
  }
}

TEST(FixedPoint, RoundsToNearestTiesToEvenWithPlusOneAsTheLargest) {
  struct Case {
    double value;
    int fraction_bits;
    std::int32_t fixed;
  };
  // In Q15, 3 * 2^-16 is 1.5 and becomes 2, and its negative becomes -2, since the magnitude is
  // rounded before the sign is applied. The least 32-bit integer is written as -2147483647 - 1 so
  // that each literal fits an int.
  const Case cases[] = {
      {1.0, 15, 32767},
      {1.0 - 0x1p-17, 15, 32767},        // rounds to 2^15: taken as +1
      {-1.0, 15, -32768},
      {0.5, 15, 16384},
      {0x1p-16, 15, 0},                  // a tie: to the even 0
      {3 * 0x1p-16, 15, 2},              // a tie: to the even 2
      {-3 * 0x1p-16, 15, -2},
      {0x1p-16 + 0x1p-60, 15, 1},
      {-0.0, 15, 0},
      {1e-310, 31, 0},
      {1.0, 31, 2147483647},
      {-1.0, 31, -2147483647 - 1},
      {0.7071067811865476, 31, 1518500250},
      {-0.7071067811865476, 15, -23170},
  };
  for (const Case& c : cases) {
    const std::optional<std::int32_t> fixed = fixed_point(c.value, c.fraction_bits);
    ASSERT_TRUE(fixed) << c.value;
    EXPECT_EQ(*fixed, c.fixed) << std::hexfloat << c.value << " Q" << c.fraction_bits;
  }
}

TEST(FixedPoint, NothingOutsidePlusOrMinusOne) {
  // The first two values are the doubles next to +1 and -1 on the outside. They would round to the
  // ends of the range, so the limit has to be applied to the value before rounding.
  for (const double value : {1.0 + 0x1p-52, -1.0 - 0x1p-52, 2.0, -1e300, double{INFINITY}, -double{INFINITY}, double{NAN}}) {
    EXPECT_FALSE(fixed_point(value, 15)) << value;
    EXPECT_FALSE(fixed_point(value, 31)) << value;
  }
}

// Words of 4 and 8 digits at the ends of Q15 and Q31 and across the sign,
// read back; any other text is no word.
TEST(MemoryWord, TwosComplementOfItsWidthAndBack) {
  struct Case {
    std::int32_t value;
    int digits;
    const char* word;
  };
  const Case cases[] = {
      {0, 4, "0000"},         {1, 4, "0001"},         {-1, 4, "ffff"},
      {32767, 4, "7fff"},     {-32768, 4, "8000"},    {-12540, 4, "cf04"},
      {0, 8, "00000000"},     {-1, 8, "ffffffff"},    {2147483647, 8, "7fffffff"},
      {-2147483647 - 1, 8, "80000000"},               {1518500250, 8, "5a82799a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(twos_complement_word(c.value, c.digits), c.word) << c.value;
    EXPECT_EQ(value_of_word(c.word, c.digits), c.value) << c.word;
  }
  // "7FFF", "7ffg", "-001" and " 7ff" have the right length, so it is their characters that must
  // be refused.
  for (const char* text : {"7FFF", "7ff", "07fff", "7ffg", "-001", " 7ff", ""}) {
    EXPECT_FALSE(value_of_word(text, 4)) << text;
  }
  // A good Q15 word is not widened when a Q31 word is asked for.
  EXPECT_FALSE(value_of_word("7fff", 8));
}

TEST(CInitializer, ReadsBackExactly) {
  const unsigned seed = std::random_device{}();
  std::mt19937_64 random(seed);
  for (int i = 0; i < 100'000; ++i) {
    double value;
    // Random bit patterns reach subnormals and both signs; infinities and NaNs are drawn again
    // because the initializers take finite values only.
    do value = std::bit_cast<double>(random()); while (!std::isfinite(value));
    const std::string text = c_double_initializer(value);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)), std::bit_cast<std::uint64_t>(value))
        << text << " (seed " << seed << ")";
    // The fraction left by `fmod` is below 1 in magnitude and is scaled by at most 2^99, so
    // `nearest_float` always has a result to dereference.
    const float single = *nearest_float(std::ldexp(std::fmod(value, 1.0), static_cast<int>(random() % 200) - 100));
    const std::string float_text = c_float_initializer(single);
    // `strtof` stops before the suffix and would read the number just as well without it, so the
    // suffix needs its own check.
    ASSERT_EQ(float_text.back(), 'f');
    ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(float_text.c_str(), nullptr)), std::bit_cast<std::uint32_t>(single))
        << float_text << " (seed " << seed << ")";
  }
  // Reading back would accept other spellings of the same number; these fix the digit count, the
  // sign of zero and the exponent's form.
  EXPECT_EQ(c_double_initializer(-1.0), "-1.0000000000000000e+00");
  EXPECT_EQ(c_double_initializer(-0.0), "-0.0000000000000000e+00");
  EXPECT_EQ(c_float_initializer(0.5f), "5.00000000e-01f");
}

}  // namespace
}  // namespace ophryx
