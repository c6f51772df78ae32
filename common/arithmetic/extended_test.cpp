/*
 * Checks the 64-bit `Extended` arithmetic in two ways: a few results against literal values, then
 * operators, conversions and stores against MPFR at the same precision. Table and random operands
 * become `Extended` values through `make`, `apply` runs the operator, and `reference` repeats it
 * in MPFR from the parts of those same operands, so both sides start from equal input. Results are
 * compared as sign, exponent and significand, and stored doubles as bit patterns. Faults end the
 * process through the hook, so cases that trap stand in death tests, and the tables and random
 * ranges elsewhere must stay clear of overflow.
 */
#include "common/arithmetic/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "common/arithmetic/mpfr_64.h"
#include "common/arithmetic/mpfr_for_tests.h"

namespace ophryx {
namespace {

// Each expression stays in `Extended` until one `to_double` at its end, and the expected values
// are literals, without MPFR. In the second case the 64-bit spacing just above 1 is 2^-63, so
// 2^-65 is a quarter of a unit and the sum falls back to 1. DBL_MAX * 2 has exponent 1024, which
// `Extended` holds but a store would trap; the division by 4 brings it back to 1022 first.
TEST(Extended, CarriesSixtyFourBitsBetweenStores) {
  struct Case {
    const char* what;
    double got, expected;
  } cases[] = {
      // 1 + 2^-60 survives inside, so subtracting 1 again gives 2^-60, not 0.
      {"intermediate keeps bits", ((Extended(1.0) + 0x1p-60) - 1.0).to_double(), 0x1p-60},
      // beyond 64 bits the sum is rounded before it is stored
      {"64-bit rounding", ((Extended(1.0) + 0x1p-65) - 1.0).to_double(), 0.0},
      // 2*pi/10407: one rounding to 64 bits, then to double, is one unit above
      // the quotient rounded directly to double.
      {"twiddle step of 20814 points", ((Extended(0x1.921fb54442d18p+1) * 2.0) / 10407).to_double(),
       0x1.3c896cdce7f8cp-11},
      // 1 + 2^-53 + 2^-70 rounds to 1 + 2^-53 in 64 bits, a tie that the store
      // takes to even; rounded straight to double it would be 1 + 2^-52.
      {"rounded twice", (Extended(1.0) + (0x1p-53 + 0x1p-70)).to_double(), 1.0},
      {"too large for a double only on the way", ((Extended(DBL_MAX) * 2.0) / 4.0).to_double(), DBL_MAX / 2},
      {"integer operands are exact", (Extended(-32768) * 3).to_double(), -98304.0},
      {"underflow is not trapped", (Extended(DBL_MIN) / 4096.0).to_double(), DBL_MIN / 4096.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares by value, so a zero of either sign would pass here; the tests against MPFR compare
    // bits where the sign of a zero matters.
    EXPECT_EQ(c.got, c.expected);
  }
}

// Each trapped fault reaches the hook (fault_hook_for_tests.h) as itself.
TEST(ExtendedDeathTest, TrappedFaultsReachTheHook) {
  // EXPECT_EXIT runs the statement in a child process and matches both its exit code and its error
  // output. A nonzero dividend over zero is a division by zero, while 0 / 0 has no value at all
  // and counts as invalid.
  EXPECT_EXIT((Extended(1.0) / 0).to_double(), testing::ExitedWithCode(131), "trapped: divide by zero");
  EXPECT_EXIT((Extended(0.0) / 0.0).to_double(), testing::ExitedWithCode(129), "trapped: invalid");
  // The product, just below 2^1025, is an ordinary `Extended`; the trap comes from `to_double`. In
  // the loop below it is the fifth multiplication that traps, with no store involved.
  EXPECT_EXIT((Extended(DBL_MAX) * 2.0).to_double(), testing::ExitedWithCode(132), "trapped: overflow");
  // 2^16384 leaves the 64-bit format itself, before any store.
  EXPECT_EXIT(
      {
        Extended x = 0x1p1023;
        for (int i = 0; i < 5; ++i) x = x * x;  // 2^2046, 2^4092, 2^8184, 2^16368, then 2^32736
      },
      testing::ExitedWithCode(132), "trapped: overflow");
}

// --- Against MPFR at precision 64 ---------------------------------------

// An operand or result as sign, exponent and significand: the value is
// (-1)^negative * significand * 2^(exponent - 63), or a zero.
using Parts = Extended::Parts;

// significand * 2^power with a sign, built exactly.
Extended make(std::uint64_t integer, int power, bool negative = false) {
  // `Extended` gets its sign here by subtraction from +0, which rounds nothing because the
  // magnitude already fits 64 bits. It cannot give -0, since 0 - 0 is +0 when rounding to nearest;
  // callers that need a negative zero build it from the double -0.0.
  const Extended magnitude = Extended::exact(integer, power);
  return negative ? Extended(0) - magnitude : magnitude;
}

// Prints the same formula by which `Parts` is read, so 1 comes out as +0x8000000000000000 * 2^(0 -
// 63) and two results can be compared digit by digit.
std::string describe(Parts p) {
  // The longest text takes 42 characters: a sign, 0x with 16 digits, an exponent of up to 11
  // characters and 12 fixed ones.
  char text[80];
  std::snprintf(text, sizeof text, "%c0x%016llx * 2^(%d - 63)", p.negative ? '-' : '+',
                static_cast<unsigned long long>(p.significand), static_cast<int>(p.exponent));
  return text;
}

// Comparing fields is enough because a value has one form: a nonzero significand has bit 63 set
// and a zero has exponent 0. Unlike ==, this tells -0 from +0.
bool same(Parts a, Parts b) {
  return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

// MPFR's own numbers at precision 64 and its default exponent range, the
// reference the integer arithmetic must equal.
struct Mpfr : MpfrNumber {
  Mpfr() : MpfrNumber(64) {}
  // Nothing is rounded on the way in: the significand has at most 64 bits, the precision of the
  // number. A zero has no exponent to carry over, so its sign is handed to MPFR directly.
  explicit Mpfr(Parts p) : Mpfr() {
    if (p.significand == 0) {
      mpfr_set_zero(value, p.negative ? -1 : 1);
    } else {
      // `exponent` belongs to the leading bit, 63 places above the unit bit that MPFR scales. For
      // 1 the significand is 2^63 and the exponent 0, giving 2^63 * 2^-63.
      mpfr_set_uj_2exp(value, p.significand, p.exponent - 63, MPFR_RNDN);
      if (p.negative) mpfr_neg(value, value, MPFR_RNDN);
    }
  }

  // Reads a finite number back exactly; an infinity or a NaN has no exponent to read and must not
  // get here. MPFR's default range reaches far above 2^16384, so a result that `Extended` would
  // trap comes back from here as ordinary parts, not as an overflow.
  Parts parts() const {
    const bool negative = mpfr_signbit(value) != 0;
    if (mpfr_zero_p(value)) return {negative, 0, 0};
    // MPFR's exponent e places the magnitude in [2^(e-1), 2^e), one higher than the exponent of
    // the leading bit. Scaling by 2^(64-e) therefore gives an integer in [2^63, 2^64), the
    // normalized significand. For 1, e is 1, the scaled value is 2^63 and the exponent returned is
    // 0.
    const mpfr_exp_t e = mpfr_get_exp(value);
    Mpfr scaled;
    mpfr_mul_2si(scaled.value, value, 64 - e, MPFR_RNDN);
    mpfr_abs(scaled.value, scaled.value, MPFR_RNDN);
    return {negative, static_cast<std::int32_t>(e - 1), static_cast<std::uint64_t>(mpfr_get_uj(scaled.value, MPFR_RNDN))};
  }
};

// The result has precision 64, so MPFR rounds the exact result once, as the operator under test
// has to. An `op` other than +, - and * divides, here and in `apply`; the two switches must stay
// in step or the tests would compare different operations.
Parts reference(char op, Parts a, Parts b) {
  const Mpfr x(a), y(b);
  Mpfr r;
  switch (op) {
    case '+': mpfr_add(r.value, x.value, y.value, MPFR_RNDN); break;
    case '-': mpfr_sub(r.value, x.value, y.value, MPFR_RNDN); break;
    case '*': mpfr_mul(r.value, x.value, y.value, MPFR_RNDN); break;
    default: mpfr_div(r.value, x.value, y.value, MPFR_RNDN); break;
  }
  return r.parts();
}

// Runs the operator under test; its fault, if there is one, is trapped inside this call.
Extended apply(char op, const Extended& a, const Extended& b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
  }
}

// What MPFR's double is for a 64-bit value (rounded to nearest, with
// subnormals), or nothing when it would overflow the double.
bool reference_double(Parts p, double& stored) {
  // The 64-bit value is rounded once, straight to the double's own last place, which for a
  // subnormal result lies higher than 53 bits down. On overflow `stored` is still written, with an
  // infinity, and the false result tells callers not to attempt a store that would trap.
  const Mpfr x(p);
  stored = mpfr_get_d(x.value, MPFR_RNDN);
  return std::isfinite(stored);
}

// 2^63, the leading bit of a normalized significand. With power -63, `kTop` is 1 and `kTop + 1` is
// the next 64-bit value, 1 + 2^-63.
constexpr std::uint64_t kTop = kTopBit;
constexpr int kMinPower = -(1 << 30) - 63;  // 2^63 * 2^kMinPower = 2^-(2^30), the smallest magnitude
constexpr int kMaxPower = 16384 - 64;      // (2^64 - 1) * 2^kMaxPower, the largest value below 2^16384

// The value is integer * 2^power, where the power belongs to the integer's unit bit, not to its
// leading bit as in `Parts`. {3, -1} is 1.5, whose parts have exponent 0 and significand
// 0xC000000000000000.
struct Operand {
  std::uint64_t integer;
  int power;
  bool negative = false;
};

// One binary operation for `apply` and `reference`; `origin` is printed when the case fails. The
// table of overflows further down uses this type too.
struct HardCase {
  const char* origin;
  char op;
  Operand a, b;
};

// Each operand pair was chosen for the rounding case named; the expected
// result is MPFR's.
const HardCase kHardCases[] = {
    // ties to even
    {"1 + 2^-64: a tie, rounds down to the even 1", '+', {1, 0}, {1, -64}},
    {"(1 + 2^-63) + 2^-64: a tie, rounds up to the even 1 + 2^-62", '+', {kTop + 1, -63}, {1, -64}},
    {"1 - 2^-65: a tie below a power of two, where the spacing halves", '-', {1, 0}, {1, -65}},
    {"1 - (2^-65 + 2^-129): just beyond the tie, 65 apart, jammed bits decide", '-', {1, 0}, {kTop + 1, -128}},
    {"1 - (2^-65 - 2^-129): just short of the tie", '-', {1, 0}, {kAllOnes, -129}},
    {"(1 + 2^-32)^2 = 1 + 2^-31 + 2^-64: a product on a tie", '*', {(std::uint64_t{1} << 32) + 1, -32}, {(std::uint64_t{1} << 32) + 1, -32}},
    {"(2^63 + 1) * 3: a product on a tie with an odd last bit", '*', {kTop + 1, 0}, {3, 0}},
    {"1 + 2^-200: far apart, only the jammed bit is left", '+', {1, 0}, {1, -200}},
    {"2^-64 - 1: far apart the other way round, negative result", '-', {1, -64}, {1, 0}},
    // a carry into the next binade
    {"(2 - 2^-63) + 2^-64: the tie rounds up to 2", '+', {kAllOnes, -63}, {1, -64}},
    {"(2^64 - 1)^2", '*', {kAllOnes, 0}, {kAllOnes, 0}},
    {"(2^64 - 1) * (2^63 + 1)", '*', {kAllOnes, 0}, {kTop + 1, 0}},
    {"(2^64 - 1) * (1 + 2^-63)", '*', {kAllOnes, 0}, {kTop + 1, -63}},
    {"(2^64 - 1) / (2^64 - 2): just above 1", '/', {kAllOnes, 0}, {kAllOnes - 1, 0}},
    {"(2^64 - 2) / (2^64 - 1): just below 1", '/', {kAllOnes - 1, 0}, {kAllOnes, 0}},
    {"1 / 3", '/', {1, 0}, {3, 0}},
    {"2 / 3, negative", '/', {2, 0, true}, {3, 0}},
    {"1 / (2^64 - 1)", '/', {1, 0}, {kAllOnes, 0}},
    {"(2^64 - 1) / 2^63: exact", '/', {kAllOnes, 0}, {kTop, 0}},
    {"6 / 3: exact", '/', {6, 0}, {3, 0}},
    // cancellation
    {"(2^63 + 1) - 2^63 = 1: 63 bits cancel", '-', {kTop + 1, 0}, {kTop, 0}},
    {"2^64 - (2^64 - 1) = 1, exponents one apart", '-', {kTop, 1}, {kAllOnes, 0}},
    {"(2 - 2^-63) - (2 - 3 * 2^-63)", '-', {kAllOnes, -63}, {kAllOnes - 2, -63}},
    {"(2^64 - 1) - (2^63 + 2^62) * 2: negative", '-', {kAllOnes, 0}, {kTop + (kTop >> 1), 1}},
    {"x - x is +0", '-', {12345, 7}, {12345, 7}},
    {"-x + x is +0", '+', {12345, 7, true}, {12345, 7}},
    {"-x - x keeps the sign", '-', {12345, 7, true}, {12345, 7}},
    // the 2^16384 edge
    {"the largest value times 1", '*', {kAllOnes, kMaxPower}, {1, 0}},
    {"(2^64 - 2) 2^kMaxPower plus half its unit: a tie that stays below 2^16384", '+', {kAllOnes - 1, kMaxPower}, {1, kMaxPower - 1}},
    {"2^16383 * 1.5", '*', {1, 16383}, {3, -1}},
    {"the largest value / (2^64 - 1): exact", '/', {kAllOnes, kMaxPower}, {kAllOnes, 0}},
    {"2^8191 * 2^8192 = 2^16383", '*', {1, 8191}, {1, 8192}},
    {"2^-16000 / 2^400", '/', {1, -16000}, {1, 400}},
    // the bottom of the exponent range, 2^-(2^30)
    {"2^-(2^29) squared: the smallest magnitude", '*', {1, -(1 << 29)}, {1, -(1 << 29)}},
    {"the smallest magnitude halved: a tie, rounds to zero", '*', {kTop, kMinPower}, {1, -1}},
    {"the smallest magnitude times 0.75: rounds back up to it", '*', {kTop, kMinPower}, {3, -2}},
    {"the smallest magnitude times (1 - 2^-64)", '*', {kTop, kMinPower}, {kAllOnes, -64}},
    {"minus the smallest magnitude / 3: rounds to -0", '/', {kTop, kMinPower, true}, {3, 0}},
    {"(1 + 2^-63) 2^-(2^30) - 2^-(2^30): far below, rounds to zero", '-', {kTop + 1, kMinPower}, {kTop, kMinPower}},
    // zeros
    {"-0 + -0 is -0", '+', {0, 0, true}, {0, 0, true}},
    {"-0 + 0 is +0", '+', {0, 0, true}, {0, 0}},
    {"0 * -x is -0", '*', {0, 0}, {5, 0, true}},
    {"-0 / x is -0", '/', {0, 0, true}, {5, 0}},
    {"x + 0 is x", '+', {5, -3}, {0, 0}},
};

// A case whose result reaches 2^16384 does not belong in this table: the trap would end the whole
// test program instead of failing one row.
TEST(ExtendedVersusMpfr, HardOperandsRoundAlike) {
  for (const HardCase& c : kHardCases) {
    // Zeros go through the constructor from double, because `make` would turn a negative zero into
    // +0 and the cases on signs of zeros would lose their point.
    const Extended a = c.a.integer == 0 ? Extended(c.a.negative ? -0.0 : 0.0) : make(c.a.integer, c.a.power, c.a.negative);
    const Extended b = c.b.integer == 0 ? Extended(c.b.negative ? -0.0 : 0.0) : make(c.b.integer, c.b.power, c.b.negative);
    const Parts got = apply(c.op, a, b).parts();
    const Parts expected = reference(c.op, a.parts(), b.parts());
    EXPECT_TRUE(same(got, expected)) << c.origin << ": got " << describe(got) << ", MPFR " << describe(expected);
  }
}

// Stores to double, rounded once more: subnormal results (gradual
// underflow, ties to even at their own last place) and the top of the range.
TEST(ExtendedVersusMpfr, StoresToDoubleAlike) {
  // A double keeps 53 of the 64 bits, so 11 are dropped and half a unit is 1024. `kTop + 1024` is
  // a tie that falls to the even `kTop`, `kTop + 3 * 1024` is a tie that rises to the even `kTop +
  // 4096`, and one more than the first tie rises to `kTop + 2048`. Near the top, (2^54 - 1) *
  // 2^970 is where rounding would reach 2^1024; the case stays 2^960 below it.
  const struct {
    const char* origin;
    Operand x;
  } cases[] = {
      {"2^-1075, half the smallest subnormal: a tie, rounds to 0", {1, -1075}},
      {"0.75 * 2^-1074: rounds up to the smallest subnormal", {3, -1076}},
      {"1.5 * 2^-1074: a tie, rounds to the even 2 * 2^-1074", {3, -1075}},
      {"2.5 * 2^-1074: a tie, rounds to the even 2 * 2^-1074", {5, -1075}},
      {"just below the smallest subnormal", {kAllOnes, -1074 - 64}},
      {"just below 2^-1022: rounds up to the smallest normal", {kAllOnes, -1022 - 64}},
      {"a 64-bit subnormal value with bits beyond the double's", {0xDEADBEEFCAFEF00D, -1100}},
      {"2^1023", {1, 1023}},
      {"the largest double plus half its unit, less a little: stays the largest double",
       {((std::uint64_t{1} << 54) - 1) * 1024 - 1, 960}},
      {"1 + 2^-53 + 2^-64: above the double's tie", {kTop + 1024 + 1, -63}},
      {"1 + 2^-53: the double's tie, to even", {kTop + 1024, -63}},
      {"1 + 3 * 2^-53: the double's tie, to even (up)", {kTop + 3 * 1024, -63}},
      {"negative subnormal", {3, -1076, true}},
  };
  for (const auto& c : cases) {
    const Extended x = make(c.x.integer, c.x.power, c.x.negative);
    double expected = 0;
    // Stops before `to_double` if a row is too large for a double, since that store would trap and
    // take the process with it.
    ASSERT_TRUE(reference_double(x.parts(), expected)) << c.origin;
    const double got = x.to_double();
    // Bit patterns are compared so that a result rounded to zero must also have the right sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << c.origin << ": got " << std::hexfloat << got << ", MPFR " << expected;
  }
}

TEST(ExtendedVersusMpfr, ConversionsAreExact) {
  // The expected parts are written out by hand. INT_MAX has 31 bits, so it moves up by 33 to reach
  // bit 63 and its exponent is 30. Subnormal doubles become normalized: the largest has 52 one
  // bits, moves up by 12 and has exponent -1023.
  const struct {
    const char* what;
    Extended x;
    Parts expected;
  } cases[] = {
      {"INT_MIN", Extended(INT_MIN), {true, 31, kTop}},
      {"INT_MAX", Extended(INT_MAX), {false, 30, (std::uint64_t{INT_MAX}) << 33}},
      {"-0.0 keeps its sign", Extended(-0.0), {true, 0, 0}},
      {"the smallest subnormal", Extended(0x0.0000000000001p-1022), {false, -1074, kTop}},
      {"the largest subnormal", Extended(0x0.fffffffffffffp-1022), {false, -1023, 0xFFFFFFFFFFFFF000}},
      {"the largest double", Extended(DBL_MAX), {false, 1023, 0xFFFFFFFFFFFFF800}},
      {"-1.5", Extended(-1.5), {true, 0, 0xC000000000000000}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(c.x.parts(), c.expected)) << c.what << ": got " << describe(c.x.parts());
  }
}

TEST(ExtendedVersusMpfrDeathTest, OverflowsAtTheEdgesAreTrapped) {
  // The operands themselves all lie below 2^16384, so the trap is due to the operation. In the
  // first case `kAllOnes` is odd, so the tie goes up and carries out of the range; the hard cases
  // hold its even neighbour, which stays inside.
  const HardCase overflows[] = {
      {"the largest value plus half its unit: a tie that rounds to 2^16384", '+', {kAllOnes, kMaxPower}, {1, kMaxPower - 1}},
      {"minus the largest value minus half its unit", '-', {kAllOnes, kMaxPower, true}, {1, kMaxPower - 1}},
      {"2^16383 + 2^16383", '+', {1, 16383}, {1, 16383}},
      {"the largest value times (1 + 2^-63)", '*', {kAllOnes, kMaxPower}, {kTop + 1, -63}},
      {"2^16383 / 0.5", '/', {1, 16383}, {1, -1}},
      {"2^8192 squared", '*', {1, 8192}, {1, 8192}},
  };
  for (const HardCase& c : overflows) {
    SCOPED_TRACE(c.origin);
    // The operands are built inside the statement, so they too are made in the child process, and
    // the parent goes on to the next row.
    EXPECT_EXIT(apply(c.op, make(c.a.integer, c.a.power, c.a.negative), make(c.b.integer, c.b.power, c.b.negative)),
                testing::ExitedWithCode(132), "trapped: overflow");
  }
  // The largest double plus half its unit rounds to 2^1024 when stored.
  EXPECT_EXIT(make((std::uint64_t{1} << 54) - 1, 970).to_double(), testing::ExitedWithCode(132), "trapped: overflow");
  // This value is already past the largest double and needs no rounding to overflow. The one above
  // has 54 bits, one more than a double keeps, and gets to 2^1024 only by its tie going up.
  EXPECT_EXIT(make(1, 1024).to_double(), testing::ExitedWithCode(132), "trapped: overflow");
}

// Random significands and signs over wide exponents, and pairs close to
// each other for cancellation, for every operation; with the stored double
// where it is in range. The seed is fixed and printed.
TEST(ExtendedVersusMpfr, RandomOperandsOverWideExponents) {
  constexpr std::uint64_t kSeed = 6402;
  // The C++ standard fixes the sequence of this generator, so a draw named in a failure comes back
  // on the next run. Adding, removing or moving a call of `random()` changes the draws that
  // follow.
  std::mt19937_64 random(kSeed);
  const char ops[] = {'+', '-', '*', '/'};
  for (int draw = 0; draw < 200000; ++draw) {
    const std::uint64_t a_bits = random() | kTop;
    std::uint64_t b_bits = random() | kTop;
    // The leading bits get exponents from -spread to spread. With 8000 a product stays below
    // 2^16002, short of the trap at 2^16384; 1100 puts operands on both sides of the double's
    // limits; 70 makes many operands overlap within 64 bits. A larger spread must keep products
    // and quotients below 2^16384.
    const int spread = draw % 3 == 0 ? 8000 : draw % 3 == 1 ? 1100 : 70;
    const int a_power = static_cast<int>(random() % (2 * spread + 1)) - spread - 63;
    int b_power = static_cast<int>(random() % (2 * spread + 1)) - spread - 63;
    if (draw % 5 == 0) {  // near a: cancellation, exponents 0 to 2 apart
      b_power = a_power - static_cast<int>(random() % 3);
      // Only the low 16 bits can differ from those of a. With equal powers the significands are
      // less than 2^16 apart, so a difference of like signs loses at least 48 leading bits.
      b_bits = (a_bits ^ (random() & 0xFFFF)) | kTop;
    }
    const bool a_negative = (random() & 1) != 0, b_negative = (random() & 1) != 0;
    const char op = ops[random() % 4];
    const Extended a = make(a_bits, a_power, a_negative), b = make(b_bits, b_power, b_negative);
    const Parts got = apply(op, a, b).parts();
    const Parts expected = reference(op, a.parts(), b.parts());
    ASSERT_TRUE(same(got, expected)) << "seed " << kSeed << ", draw " << draw << ": " << describe(a.parts()) << " " << op
                                     << " " << describe(b.parts()) << " gives " << describe(got) << ", MPFR "
                                     << describe(expected);
    double stored = 0;
    // The result already equals MPFR's, so its parts can serve for the store too. Draws too large
    // for a double are skipped, as `to_double` would trap on them.
    if (reference_double(expected, stored)) {
      // Rebuilt from significand and exponent without the sign, hence the absolute value of MPFR's
      // double in the comparison.
      const double mine = Extended::exact(got.significand, got.exponent - 63).to_double();
      ASSERT_EQ(std::bit_cast<std::uint64_t>(mine), std::bit_cast<std::uint64_t>(std::fabs(stored)))
          << "seed " << kSeed << ", draw " << draw << ": storing " << describe(got);
    }
  }
}

// (a × b + c) stored, in one call, against MPFR: the product rounded to 64
// bits, the sum rounded to 64 bits, then to double. Hard cases, then a
// fixed-seed random run with sums that cancel.
double reference_multiply_add(Parts a, double b, double c) {
  const Mpfr x(a);
  // Each number has 64 bits, which hold the doubles b and c exactly and make the product round
  // before the sum is taken. A wider product or a fused operation would drop that rounding and
  // describe another function.
  Mpfr y, z, product, sum;
  mpfr_set_d(y.value, b, MPFR_RNDN);
  mpfr_set_d(z.value, c, MPFR_RNDN);
  mpfr_mul(product.value, x.value, y.value, MPFR_RNDN);
  mpfr_add(sum.value, product.value, z.value, MPFR_RNDN);
  return mpfr_get_d(sum.value, MPFR_RNDN);
}

TEST(ExtendedVersusMpfr, MultiplyAddStoredRoundsThreeTimes) {
  // In the case of the double's tie, a * b is 1 + 2^-52 and c is 2^-53 + 2^-70. The sum loses
  // 2^-70 at 64 bits, which leaves 1 + 2^-52 + 2^-53, and the store takes that tie to the even 1 +
  // 2^-51.
  const struct {
    const char* origin;
    Operand a;
    double b, c;
  } cases[] = {
      {"c = 0: the product stored", {kTop + 1, -63}, 0.75, 0.0},
      {"c = -0", {3, 0}, -1.5, -0.0},
      {"the sum cancels exactly to +0", {3, 0}, 0.5, -1.5},
      {"negative product, cancellation to a few bits", {kAllOnes, -64}, -1.0, 1.0},
      {"product on a 64-bit tie (odd), then the sum", {kTop + 1, -63}, 1.0 + 0x1p-52, 0x1p-40},
      {"sum on the double's tie after the 64-bit rounding", {1, 0}, 1.0 + 0x1p-52, 0x1p-53 + 0x1p-70},
      {"far apart: c dominates", {1, -200}, 1.0, 1.0},
      {"far apart: the product dominates", {1, 200}, 1.0, 1e-300},
      {"subnormal b takes the operations one by one", {5, 0}, DBL_MIN / 16, 0.0},
      {"subnormal c", {5, -1080}, 0.5, DBL_MIN / 1024},
      {"a subnormal result", {3, -1090}, 1.0, DBL_MIN / 2},
      {"zero a", {0, 0}, 2.0, -3.0},
      {"a product that underflows to -0, plus +0, is +0", {kTop, kMinPower}, -0.5, 0.0},
      {"a product that underflows to -0, plus -0, is -0", {kTop, kMinPower}, -0.5, -0.0},
  };
  for (const auto& c : cases) {
    const Extended a = c.a.integer == 0 ? Extended(0.0) : make(c.a.integer, c.a.power, c.a.negative);
    const double got = Extended::multiply_add_stored(a, c.b, c.c);
    const double expected = reference_multiply_add(a.parts(), c.b, c.c);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << c.origin << ": got " << std::hexfloat << got << ", MPFR " << expected;
  }
  constexpr std::uint64_t kSeed = 911;
  std::mt19937_64 random(kSeed);
  for (int draw = 0; draw < 100000; ++draw) {
    const bool negative = (random() & 1) != 0;
    // The leading bit of a has an exponent from -100 to 100, and b lies between 2^-20 and 2^21.
    // Products stay within 2^122 and the independent c below 2^100, so no store here can overflow
    // a double.
    const Extended a = make(random() | kTop, static_cast<int>(random() % 201) - 100 - 63, negative);
    const double b = std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 11), -53), static_cast<int>(random() % 41) - 20);
    // c near -a*b every fourth draw, so that the sum cancels
    double c = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 201) - 153);
    // c starts as the stored product negated, then moves by up to 63 * 2^-52 of itself, so the sum
    // keeps just a few low bits, where a wrong rounding of the product would show. The next line
    // flips the sign of about half of these, which then add up instead of cancelling.
    if (draw % 4 == 0) c = -(a * b).to_double() * (1.0 + std::ldexp(static_cast<double>(random() % 64), -52));
    if ((random() & 1) != 0) c = -c;
    const double got = Extended::multiply_add_stored(a, b, c);
    const double expected = reference_multiply_add(a.parts(), b, c);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << "seed " << kSeed << ", draw " << draw << std::hexfloat << ": b " << b << ", c " << c;
  }
}

// An integer of up to 127 bits times a power of two, rounded once, with a
// jammed bit 0: against MPFR rounding the integer with its jammed bit.
TEST(ExtendedVersusMpfr, WideIntegersRoundOnce) {
  constexpr std::uint64_t kSeed = 127;
  std::mt19937_64 random(kSeed);
  for (int draw = 0; draw < 50000; ++draw) {
    // Lengths run from 1 to 127 bits, so the top bit of the 128 stays clear. Setting bit `bits -
    // 1` below makes the length exact whatever was drawn.
    const int bits = 1 + static_cast<int>(random() % 127);
    u128 integer = (static_cast<u128>(random()) << 64) | random();
    integer = bits == 128 ? integer : integer & ((static_cast<u128>(1) << bits) - 1);
    integer |= static_cast<u128>(1) << (bits - 1);
    if (draw % 3 == 0) integer |= 1;  // a jammed bit
    const int power = static_cast<int>(random() % 2001) - 1000;
    Mpfr high, low, sum;
    Mpfr wide;
    // Setting the precision discards the number's value, so it has to come before the addition
    // writes to it.
    mpfr_set_prec(wide.value, 128);
    mpfr_set_uj_2exp(high.value, high_half(integer), power + 64, MPFR_RNDN);
    mpfr_set_uj_2exp(low.value, low_half(integer), power, MPFR_RNDN);
    mpfr_add(wide.value, high.value, low.value, MPFR_RNDN);  // exact at 128 bits
    // This is the reference's one rounding, from 128 bits to 64. With power 0, the integer 2^64 +
    // 1 splits into halves 1 and 1, adds up exactly, and is a tie here that falls to the even
    // 2^64: exponent 64, significand 2^63.
    mpfr_set(sum.value, wide.value, MPFR_RNDN);
    const Parts got = Extended::rounded(integer, power).parts();
    ASSERT_TRUE(same(got, sum.parts())) << "seed " << kSeed << ", draw " << draw << ": got " << describe(got)
                                        << ", MPFR " << describe(sum.parts());
  }
}

}  // namespace
}  // namespace ophryx
