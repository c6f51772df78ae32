/*
 * Checks the 128-bit helpers against slower exact references and against cases worked by hand.
 * Both division tests hand their operands to expect_division, which runs the digit-by-digit
 * version and the one the arithmetic uses against the same reference. The truncated products are
 * measured against exact_high, which keeps the carry that they leave out. The random tests draw
 * from constant seeds and name seed and draw on failure, so a failing draw can be repeated.
 */
#include "common/arithmetic/wide_integer.h"

#include <gtest/gtest.h>

#include <random>

namespace ophryx {
namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

u128 join(std::uint64_t high, std::uint64_t low) { return (static_cast<u128>(high) << 64) | low; }

// Both divisions against the compiler's 128-bit division (a library call,
// fine as the reference of a test).
void expect_division(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, const char* note) {
  // Callers must keep high < divisor and the divisor's top bit set. Otherwise the quotient may
  // need more than 64 bits: the cast below would cut it, and the processor's division would trap
  // instead of returning.
  const u128 n = join(high, low);
  const auto quotient = static_cast<std::uint64_t>(n / divisor), remainder = static_cast<std::uint64_t>(n % divisor);
  // On x86-64 the second entry is the processor's division; elsewhere both entries run the digit
  // version.
  for (const QuotientRemainder got : {divide_normalized_by_digits(high, low, divisor), divide_normalized(high, low, divisor)}) {
    EXPECT_EQ(got.quotient, quotient) << note << std::hex << ": " << high << ":" << low << " / " << divisor;
    EXPECT_EQ(got.remainder, remainder) << note << std::hex << ": " << high << ":" << low << " / " << divisor;
  }
}

TEST(WideInteger, DivisionByANormalizedDivisor) {
  const struct {
    std::uint64_t high, low, divisor;
    const char* note;
  } cases[] = {
      {0, 0, kTop, "zero"},
      {kTop - 1, kAllOnes, kTop, "the largest quotient for 2^63"},
      {kAllOnes - 1, kAllOnes, kAllOnes, "the largest dividend, quotient 2^64 - 1"},
      {kAllOnes - 1, 0, kAllOnes, "remainder 2^64 - 2"},
      {0x7FFFFFFF80000000, 0, 0x8000000000000001, "first digit estimate too large by two"},
      {0x7FFFFFFFFFFFFFFF, 0xFFFFFFFF00000000, 0x8000000000000001, "second digit corrected"},
      {0x8000000000000000, 0x0000000000000000, 0x8000000080000000, "digit estimate at the base"},
      {0xC90FDAA22168C234, 0x2168C234C4C6628B, 0xC90FDAA22168C235, "quotient near 2^64 with a large divisor"},
      {1, 0, kTop + 1, "small quotient"},
      {0x1234, 0x5678, kTop | 0x1234, "remainder exact"},
  };
  // In the "at the base" case the first estimate is 2^63 / 2^31 = 2^32, one more than a 32-bit
  // digit holds, so the correction loop must step it down to 2^32 - 1.
  for (const auto& c : cases) expect_division(c.high, c.low, c.divisor, c.note);
}

TEST(WideInteger, DivisionAgreesOverRandomOperands) {
  constexpr std::uint64_t kSeed = 128064;
  std::mt19937_64 random(kSeed);
  for (int draw = 0; draw < 200000; ++draw) {
    std::uint64_t divisor = random() | kTop;
    if (draw % 4 == 0) divisor |= 0xFFFFFFFF;  // low digit all ones: the estimates correct most often
    // The remainder keeps high below the divisor, as the division requires.
    const std::uint64_t high = random() % divisor, low = random();
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", draw " << draw);
    expect_division(high, low, divisor, "random");
    // EXPECT failures do not stop the loop, so without this one defect could be reported for
    // thousands of draws.
    if (HasFailure()) return;
  }
}

// The exact 256-bit product's top half, from 64-bit partial products.
u128 exact_high(u128 a, u128 b) {
  const std::uint64_t a1 = high_half(a), a0 = low_half(a), b1 = high_half(b), b0 = low_half(b);
  const u128 low = multiply_wide(a0, b0), m1 = multiply_wide(a1, b0), m2 = multiply_wide(a0, b1);
  // The upper half of this sum, 0, 1 or 2, is exactly what multiply_high loses. For all-ones
  // operands it is (2^64 - 2) + 1 + 1 = 2^64, a carry of 1.
  const u128 middle = static_cast<u128>(high_half(low)) + low_half(m1) + low_half(m2);  // below 3 * 2^64
  return multiply_wide(a1, b1) + high_half(m1) + high_half(m2) + (middle >> 64);
}

TEST(WideInteger, TruncatedHighProductsStayWithinTheirBound) {
  constexpr std::uint64_t kSeed = 3;
  std::mt19937_64 random(kSeed);
  for (int draw = 0; draw < 100000; ++draw) {
    const u128 a = draw == 0 ? ~static_cast<u128>(0) : join(random(), random());
    const u128 b = draw == 0 ? ~static_cast<u128>(0) : join(random(), random());
    const u128 exact = exact_high(a, b), got = multiply_high(a, b);
    // Checked before the subtraction, which would wrap round if got were the larger.
    ASSERT_TRUE(got <= exact) << "seed " << kSeed << ", draw " << draw;
    ASSERT_TRUE(exact - got < 3) << "seed " << kSeed << ", draw " << draw;  // a*b/2^128 - 3 < got <= a*b/2^128
    const std::uint64_t c = random();
    // With c in the upper half, the top 128 bits of the product are floor(c * b / 2^64). The
    // overload for a 64-bit factor truncates one term only, so it must match exactly.
    ASSERT_TRUE(multiply_high(c, b) == exact_high(join(c, 0), b)) << "seed " << kSeed << ", draw " << draw;
  }
}

TEST(WideInteger, ShiftsRightWithTheDroppedBitsJammed) {
  const u128 x = join(0x2000000000000000, 0x0000000000000400);  // bits 125 and 10
  const struct {
    int shift;
    u128 expected;
  } cases[] = {
      {0, x},
      {10, join(0x0008000000000000, 1)},  // bit 10 lands on bit 0, nothing dropped
      {11, join(0x0004000000000000, 1)},  // bit 10 dropped: jammed into bit 0
      {124, 2 | 1},                       // bit 125 lands on bit 1, bit 10 jammed
      {125, 1},                           // bit 125 lands on bit 0, bit 10 jammed there too
      {126, 1},                               // all dropped
      {127, 1},
      {128, 1},
      {5000, 1},
  };
  // Shifts from 128 on rely on the clamp to 127, since shifting a u128 by its full width or more
  // is undefined.
  for (const auto& c : cases) EXPECT_TRUE(shift_right_jamming(x, c.shift) == c.expected) << "shift " << c.shift;
  // The jammed bit stands for dropped ones, so zero stays zero however far it is shifted.
  EXPECT_TRUE(shift_right_jamming(0, 300) == 0);
}

}  // namespace
}  // namespace ophryx
