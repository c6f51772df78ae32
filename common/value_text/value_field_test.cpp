#include "common/value_text/value_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ophryx {
namespace {

// Decimal literals are the double nearest to them; hex literals are exact.
// Expected fields were derived from the exact rational value of each double.
struct Case {
  double input;
  const char* expected;
  const char* note;
};

template <std::size_t N>
void expect_fields(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    const ValueField field = format_value(c.input);
    // The field has no terminating NUL, so the string is built from its two ends. EXPECT_EQ lets
    // the loop go on, so one run reports each failing row.
    EXPECT_EQ(std::string(field.begin(), field.end()), c.expected)
        << c.note << " (input " << std::hexfloat << c.input << ")";
  }
}

TEST(FormatValue, WorkedExamples) {
  const Case cases[] = {
      {0.0, " 0.00000000000000e+000", "zero"},
      {-0.0, " 0.00000000000000e+000", "negative zero is written like zero"},
      {1.0, " 1.00000000000000e+000", "one"},
      {-0.5, "-5.00000000000000e-001", "negative, exponent -1"},
      {1e-20, " 1.00000000000000e-020", "9.999999999999999451e-21: carry moves the exponent"},
      {2.718281828459045, " 2.71828182845905e+000", "Euler's number"},
      {-2.0 / 3.0, "-6.66666666666667e-001", "-0.6666666666666666296"},
      {0x1.3ffffffffffffp+3, " 1.00000000000000e+001", "largest double below 10"},
      {0x1.3c0ca428c59f2p+0, " 1.23456789012346e+000", "1.234567890123454692: 16th digit 4"},
      {1e300, " 1.00000000000000e+300", "the double nearest 1e300"},
      {6.123233995736766e-17, " 6.12323399573677e-017", "cosine of the double nearest pi/2"},
  };
  expect_fields(cases);
}

// The carry can come from either rounding. 1e23 has sixteen 9s and then a 1: the first rounding
// leaves the 9s, the second turns them into 1 and raises the exponent from 22 to 23. With 5e-13
// the carry stops at the leading 4, so the exponent stays -13.
TEST(FormatValue, CarriesThroughNines) {
  const Case cases[] = {
      {0x1.fffffffffffffp-1, " 1.00000000000000e+000", "largest double below 1: 0.99999999999999988898"},
      {0x1.52d02c7e14af4p+76, " 1.00000000000000e+023", "99999999999999958056960: 16 digits ...96"},
      {1e23, " 1.00000000000000e+023", "99999999999999991611392"},
      {999999999999999.5, " 1.00000000000000e+015", "exact 16-digit tie after fifteen 9s"},
      // Sixteen 9s then a 17th digit of 5 or more: the first rounding carries
      // past the first digit.
      {1e-16, " 1.00000000000000e-016", "9.9999999999999997910e-17"},
      {1e-45, " 1.00000000000000e-045", "9.9999999999999998411e-46"},
      {1e24, " 1.00000000000000e+024", "999999999999999983222784"},
      {0x1.6345785d89fffp+56, " 1.00000000000000e+017", "99999999999999984"},
      {5e-13, " 5.00000000000000e-013", "4.9999999999999998994e-13"},
  };
  expect_fields(cases);
}

// Shows that the two roundings can't be merged. 1234567890123454.5 first becomes 1234567890123455
// and then ends in ...346, while a single rounding to 15 digits would give ...345.
TEST(FormatValue, RoundsTwiceHalfUp) {
  const Case cases[] = {
      {0x1.3c0ca428c59f1p+0, " 1.23456789012345e+000", "1.234567890123454470: 16th digit 4, 17th 4 stays down"},
      {1234567890123454.5, " 1.23456789012346e+015", "exact tie at the 17th digit after a 4: up, then up"},
      {-1234567890123454.5, "-1.23456789012346e+015", "the same tie, negative: away from zero"},
      {1234567890123456.5, " 1.23456789012346e+015", "exact tie at the 17th digit after a 6"},
      {123456789012344.5, " 1.23456789012345e+014", "exact tie at the 16th digit after an even digit: up"},
      {12345.678, " 1.23456780000000e+004", "12345.677999999999883585"},
  };
  expect_fields(cases);
}

TEST(FormatValue, ExponentAlwaysHasThreeDigits) {
  const Case cases[] = {
      {0.5, " 5.00000000000000e-001", "0.5"},
      {0.1, " 1.00000000000000e-001", "0.1000000000000000055511"},
      {3e-5, " 3.00000000000000e-005", "3.0000000000000000760e-5"},
      {1e-100, " 1.00000000000000e-100", "1.0000000000000000200e-100"},
      {-1e-100, "-1.00000000000000e-100", "negative, three-digit negative exponent"},
      {1e100, " 1.00000000000000e+100", "1.0000000000000000159e100"},
      {0x1.0000000000001p+52, " 4.50359962737050e+015", "2^52 + 1, an integer"},
      {1e16, " 1.00000000000000e+016", "exactly 10^16"},
      {1e17, " 1.00000000000000e+017", "exactly 10^17"},
      {0x1.fffffffffffffp+56, " 1.44115188075856e+017", "144115188075855856, just below 2^57"},
      {0x1p+57, " 1.44115188075856e+017", "144115188075855872 = 2^57"},
      {0x1.fffffffffffffp-129, " 2.93873587705572e-039", "just below 2^-128"},
      {0x1p-129, " 1.46936793852786e-039", "2^-129"},
      {0x1.fffffffffffffp-130, " 1.46936793852786e-039", "just below 2^-129"},
      {1e-39, " 1.00000000000000e-039", "9.9999999999999992929e-40"},
      {0x1.fffffffffffffp-41, " 9.09494701772928e-013", "just below 2^-40"},
  };
  expect_fields(cases);
}

// Subnormals have fewer significant bits, so the 15 digits can show the distance from the literal:
// 6.9999999999999786e-310 goes to ...979 at 16 digits and then to 6.99999999999998, not to 7.
TEST(FormatValue, ExtremesAndSubnormals) {
  const Case cases[] = {
      {0x0.0000000000001p-1022, " 4.94065645841247e-324", "smallest subnormal, 4.9406564584124654e-324"},
      {-0x0.0000000000001p-1022, "-4.94065645841247e-324", "smallest subnormal, negative"},
      {0x0.00000000007e8p-1022, " 9.99988867182683e-321", "the double nearest 1e-320"},
      {7e-310, " 6.99999999999998e-310", "the double nearest 7e-310, 6.9999999999999786e-310"},
      {0x0.fffffffffffffp-1022, " 2.22507385850720e-308", "largest subnormal, 2.2250738585072009e-308"},
      {0x1p-1022, " 2.22507385850720e-308", "smallest normal, 2.2250738585072014e-308"},
      {0x1.fffffffffffffp+1023, " 1.79769313486232e+308", "largest double, 1.7976931348623157e308"},
      {-0x1.fffffffffffffp+1023, "-1.79769313486232e+308", "largest double, negative"},
  };
  expect_fields(cases);
}

TEST(FormatValue, NonFiniteValuesAreRightJustifiedWords) {
  const double inf = std::numeric_limits<double>::infinity();
  // The sign bit of quiet_NaN is not fixed by the language, so both NaN rows below set it with
  // copysign.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {inf, "                   inf", "infinity"},
      {-inf, "                  -inf", "negative infinity"},
      {std::copysign(nan, 1.0), "                   nan", "NaN"},
      {std::copysign(nan, -1.0), "                  -nan", "NaN with the sign bit set"},
  };
  expect_fields(cases);
}

// The exact decimal digits of a positive finite double by integer
// arithmetic alone (nothing of the code under test, and no library
// formatter): magnitude = m * 2^e is m * 2^e for e >= 0 and m * 5^-e / 10^-e
// below, so its digits are those of the integer m * 2^e or m * 5^-e,
// computed in base 10^9. Gives the first 17 digits (truncated, zeros after
// the last) and the power of ten of the first.
struct ExactDigits {
  std::string first17;
  int exponent;
};

// The argument must be positive and finite: zero would leave limbs empty, and limbs.back() needs
// an element. Scaling the fraction by 2^53 loses nothing, because a double has at most 53
// significant bits. For 1.0, m is 2^52 and e ends as -52.
ExactDigits exact_digits(double magnitude) {
  int e = 0;
  const double fraction = std::frexp(magnitude, &e);  // magnitude = fraction * 2^e, fraction in [1/2, 1)
  std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  e -= 53;
  std::vector<std::uint32_t> limbs;  // little-endian, base 10^9
  for (; m != 0; m /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(m % 1000000000));
  const auto multiply = [&limbs](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t t = static_cast<std::uint64_t>(limb) * factor + carry;
      limb = static_cast<std::uint32_t>(t % 1000000000);
      carry = t / 1000000000;
    }
    // A factor of 5^13 = 1220703125 can leave a carry above 10^9, which needs two new limbs, hence
    // a loop.
    for (; carry != 0; carry /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
  };
  const int twos = e > 0 ? e : 0, fives = e < 0 ? -e : 0;
  for (int k = twos; k > 0; k -= 29) multiply(std::uint32_t{1} << std::min(k, 29));
  for (int k = fives; k > 0; k -= 13) {
    std::uint32_t power = 1;
    for (int j = 0; j < std::min(k, 13); ++j) power *= 5;  // 5^13 < 2^31
    multiply(power);
  }
  std::string text = std::to_string(limbs.back());
  // Lower limbs need their leading zeros: limbs {5, 1} stand for 1000000005, not 15. The top limb
  // is written without padding so that the text starts with a nonzero digit.
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string limb = std::to_string(limbs[i]);
    text += std::string(9 - limb.size(), '0') + limb;
  }
  // The text is the value times 10^fives. For 0.1, fives is 56 and the text has 56 digits, so the
  // exponent is 56 - 1 - 56 = -1.
  const int exponent = static_cast<int>(text.size()) - 1 - fives;
  text.resize(17, '0');
  return {text, exponent};
}

// Reference rendering of a positive finite magnitude: the exact digits
// truncated to 17, then both half-up roundings on the decimal text.
std::string reference_field(double magnitude) {
  const ExactDigits exact = exact_digits(magnitude);
  std::string digits = exact.first17;
  int exponent = exact.exponent;
  for (std::size_t keep : {16u, 15u}) {
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    for (std::size_t i = keep; up && i-- > 0;) {
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
      // All the digits were 9 and are now 0. Putting 1 in front and dropping the last 0 keeps the
      // length at keep, which the next pass and the field layout rely on.
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      }
    }
  }
  char field[32];
  std::snprintf(field, sizeof field, " %c.%se%c%03d", digits[0], digits.c_str() + 1, exponent < 0 ? '-' : '+',
                std::abs(exponent));
  return field;
}

TEST(FormatValue, ReferenceDigitsAreExact) {
  const struct {
    double value;
    const char* first17;
    int exponent;
  } cases[] = {
      {1.0, "10000000000000000", 0},
      {0.1, "10000000000000000", -1},  // 0.1000000000000000055511...
      {0x0.0000000000001p-1022, "49406564584124654", -324},
      {0x1.fffffffffffffp+1023, "17976931348623157", 308},
      {1e23, "99999999999999991", 22},
      {0x1.3c0ca428c59f2p+0, "12345678901234546", 0},  // 1.234567890123454692...
  };
  for (const auto& c : cases) {
    const ExactDigits d = exact_digits(c.value);
    EXPECT_EQ(d.first17, c.first17) << std::hexfloat << c.value;
    EXPECT_EQ(d.exponent, c.exponent) << std::hexfloat << c.value;
  }
}

// Random bit patterns over every binade, values near the tables' own range,
// and values across both ends of the integer path (about 1e-39 and 1e17),
// against the reference. The seed is fixed so a failure replays.
TEST(FormatValue, AgreesWithExactDigitsOverRandomDoubles) {
  constexpr std::uint32_t kSeed = 20261221;
  // The standard fixes this engine's output for a given seed, and the values are made from its raw
  // bits without a library distribution, so the draws don't depend on the standard library used.
  std::mt19937_64 random(kSeed);
  for (int i = 0; i < 300000; ++i) {
    // Clearing the sign bit keeps to the positive values that reference_field can render.
    const std::uint64_t bits = random() & 0x7fffffffffffffffu;
    double value = std::bit_cast<double>(bits);
    const double significand = 1.0 + std::ldexp(static_cast<double>(bits >> 12), -52);
    if (i % 3 == 1) value = std::ldexp(significand, static_cast<int>(bits % 130) - 110);
    // Odd patterns give binary exponents from -137 to -123, even ones from 48 to 62, so the draws
    // lie on both sides of 1e-39 and of 1e17.
    if (i % 3 == 2) value = std::ldexp(significand, (bits & 1) != 0 ? static_cast<int>(bits % 16) - 138 : static_cast<int>(bits % 16) + 48);
    // Raw bit patterns can also be infinities, NaNs or zero, which exact_digits can't take.
    if (!std::isfinite(value) || value == 0) continue;
    const ValueField field = format_value(value);
    ASSERT_EQ(std::string(field.begin(), field.end()), reference_field(value))
        << "seed " << kSeed << ", draw " << i << ", value " << std::hexfloat << value;
  }
}

// The fast way against the reference where it takes a value, and that it
// takes exactly zero and the normal magnitudes from 2^-129 to below 2^57.
std::string text(const ValueField& field) { return std::string(field.begin(), field.end()); }

bool in_fast_range(double value) {
  const double magnitude = std::fabs(value);
  return magnitude == 0 || (magnitude >= 0x1p-129 && magnitude < 0x1p57);
}

void expect_fast_agrees(double value) {
  const std::optional<ValueField> fast = fast_value_field(value);
  ASSERT_EQ(fast.has_value(), in_fast_range(value)) << std::hexfloat << value;
  if (fast) {
    ASSERT_EQ(text(*fast), text(reference_value_field(value))) << std::hexfloat << value;
  }
}

// Each value and its two neighbours on either side, both signs.
void expect_fast_agrees_around(double value) {
  constexpr double kUp = std::numeric_limits<double>::infinity();
  double v = std::nextafter(std::nextafter(value, 0.0), 0.0);
  for (int step = 0; step < 5 && std::isfinite(v); ++step, v = std::nextafter(v, kUp)) {
    expect_fast_agrees(v);
    expect_fast_agrees(-v);
  }
}

TEST(FastValueField, AgreesWithTheReferenceAtPowersOfTenAndTheEdges) {
  for (int exponent = -324; exponent <= 308; ++exponent) {
    for (const char* digit : {"1", "2", "5", "9.99999999999999", "9.999999999999995", "9.9999999999999995"}) {
      const std::string decimal = std::string(digit) + "e" + std::to_string(exponent);
      SCOPED_TRACE(decimal);
      expect_fast_agrees_around(std::strtod(decimal.c_str(), nullptr));
    }
  }
  // The ends of the fast range, and of every other kind of double.
  for (double edge : {0x1p-129, 0x1p57, 0x1p-1022, 0x1p-1074, 0x1p-1050, std::numeric_limits<double>::max(), 1.0}) {
    expect_fast_agrees_around(edge);
  }
  expect_fast_agrees(0.0);
  expect_fast_agrees(-0.0);
  for (double word : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(fast_value_field(word).has_value());
    EXPECT_FALSE(fast_value_field(-word).has_value());
  }
}

// Exact ties: N + 1/2 with 16 digits rounds on its 17th digit, 5, and then
// on the 16th, N's last (3, 4 or 5); from 10^15 to 2^50 the field's
// exponent is one above that of the binade. N/2 + 1/4 and N/2 + 3/4 have
// 17 or 18 digits. Integers near runs of nines carry through them.
TEST(FastValueField, AgreesWithTheReferenceOnTiesAndCarries) {
  constexpr std::uint32_t kSeed = 20270102;
  std::mt19937_64 random(kSeed);
  std::uniform_int_distribution<std::int64_t> sixteen_digits(1'000'000'000'000'000, (std::int64_t{1} << 52) - 1);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t n = sixteen_digits(random) / 10 * 10 + 3 + i % 3;
    for (double value : {static_cast<double>(n) + 0.5, static_cast<double>(n / 2) + 0.25,
                         static_cast<double>(n / 2) + 0.75}) {
      SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", value " << std::hexfloat << value);
      expect_fast_agrees(value);
    }
  }
  std::int64_t nines = 0;
  for (int digits = 1; digits <= 18; ++digits) {
    nines = nines * 10 + 9;
    for (std::int64_t offset = -60; offset <= 60; ++offset) expect_fast_agrees(static_cast<double>(nines + offset));
  }
}

// Random bit patterns over every binade, and log-uniform magnitudes over
// the fast range and just past both its ends.
TEST(FastValueField, AgreesWithTheReferenceOverRandomDoubles) {
  constexpr std::uint32_t kSeed = 20270103;
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<double> exponent(-135.0, 63.0);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    const double value = i % 2 == 0 ? std::bit_cast<double>(bits) : std::exp2(exponent(random)) * ((bits & 1) ? -1 : 1);
    if (!std::isfinite(value)) continue;
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", draw " << i);
    expect_fast_agrees(value);
  }
}

// format_value and a line take the fast way wherever it takes the value,
// and the reference elsewhere, with the same bytes either way.
TEST(FormatValue, TakesTheFastWayWhereItCan) {
  const struct {
    double value;
    bool fast;
  } cases[] = {
      {0.0, true}, {-0.0, true}, {0x1p-129, true}, {-0x1.fffffffffffffp56, true}, {0.7071067811865476, true},
      {0x1.fffffffffffffp-130, false}, {0x1p57, false}, {-1e300, false}, {0x1p-1074, false},
      {std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.value);
    const std::uint64_t before = reference_value_fields_made();
    const std::string field = text(format_value(c.value));
    EXPECT_EQ(reference_value_fields_made() - before, c.fast ? 0u : 1u);
    EXPECT_EQ(field, text(reference_value_field(c.value)));
    char line[kLineSize + 1];
    line[kLineSize] = 'x';
    put_value_line(line, c.value);
    EXPECT_EQ(std::string(line, kLineSize + 1), field + "\r\nx");
  }
}

}  // namespace
}  // namespace ophryx
