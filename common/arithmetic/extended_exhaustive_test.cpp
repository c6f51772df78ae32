// The integer arithmetic of `Extended`, the same template code but for the
// division of words (the processor's at 64 bits on x86-64, checked in
// division_cross_check_test.cpp), at 8-bit significands with exponents
// from -12 to 11, stored to a 7-bit binary format with subnormals: against
// MPFR at the same precision and exponent range for every pair of operands
// of +, -, * and /, every store, every rounded integer and every
// multiply-add, faults included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/arithmetic/extended_rare_paths.h"
#include "common/arithmetic/faults.h"
#include "common/arithmetic/mpfr_64.h"
#include "common/arithmetic/mpfr_for_tests.h"
#include "common/arithmetic/small_extended_for_tests.h"

namespace ophryx {
namespace {

using namespace small_extended;

// A trapped fault comes back to the test by a long jump, since the hook
// must not return: about 10^7 of the cases trap, and an exception would
// cost a microsecond each. Nothing on the way has a destructor to skip.
std::jmp_buf trap_return;
ArithmeticFault trapped_fault;
[[noreturn]] void jumping_hook(ArithmeticFault fault) {
  trapped_fault = fault;
  std::longjmp(trap_return, 1);
}

// What an operation gave: a value (exactly, as a double, which holds every
// value of both formats), or a fault.
struct Outcome {
  bool trapped = false;
  ArithmeticFault fault = ArithmeticFault::invalid;
  double value = 0;

  bool operator==(const Outcome& other) const {
    return trapped ? other.trapped && fault == other.fault
                   : !other.trapped && std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(other.value);
  }
};

std::string describe(const Outcome& o) {
  if (!o.trapped) {
    std::ostringstream text;
    text << std::hexfloat << o.value;
    return text.str();
  }
  switch (o.fault) {
    case ArithmeticFault::invalid: return "invalid";
    case ArithmeticFault::divide_by_zero: return "divide by zero";
    case ArithmeticFault::overflow: return "overflow";
    default: return "another fault";
  }
}

double value_of(const Small& x) {
  const Small::Parts p = x.parts();
  const double magnitude = std::ldexp(static_cast<double>(p.significand), p.exponent - (kBits - 1));
  return p.negative ? -magnitude : magnitude;
}

template <class Operation>
[[gnu::noinline]] Outcome ours(Operation operation) {
  if (setjmp(trap_return) != 0) return {true, trapped_fault, 0};
  return {false, ArithmeticFault::invalid, value_of(operation())};
}

// MPFR's outcome of the operation just done into `result`, with the flags
// cleared before it.
Outcome mpfr_outcome(mpfr_srcptr result) {
  if (mpfr_nan_p(result)) return {true, ArithmeticFault::invalid, 0};
  if (mpfr_divby0_p()) return {true, ArithmeticFault::divide_by_zero, 0};
  if (mpfr_overflow_p() || mpfr_inf_p(result)) return {true, ArithmeticFault::overflow, 0};
  return {false, ArithmeticFault::invalid, mpfr_get_d(result, MPFR_RNDN)};
}

// x stored: rounded to the stored precision, then to the stored exponent
// range with gradual underflow (mpfr_subnormalize, told the direction of
// the first rounding so that nothing is rounded twice).
Outcome reference_store(mpfr_srcptr x) {
  MpfrNumber y(kStoredBits);
  int direction = 0;
  {
    const ExponentRange wide(mpfr_get_emin_min(), mpfr_get_emax_max());
    direction = mpfr_set(y.value, x, MPFR_RNDN);
  }
  const ExponentRange stored(kTinyEmin, kTinyEmax);
  mpfr_clear_flags();
  direction = mpfr_check_range(y.value, direction, MPFR_RNDN);
  mpfr_subnormalize(y.value, direction, MPFR_RNDN);
  return mpfr_outcome(y.value);
}

// Every value of the small format, zeros of both signs first, each with
// its MPFR twin.
struct Operand {
  Small value;
  double exact;
};

const std::vector<Operand>& every_operand() {
  static const std::vector<Operand> operands = [] {
    std::vector<Operand> all = {{Small(Tiny{0}), 0.0}, {Small(TinyBits{true, 0, 0}.value()), -0.0}};
    for (const bool negative : {false, true}) {
      for (std::int64_t exponent = SmallFormat::kMinExponent; exponent < SmallFormat::kOverflowExponent; ++exponent) {
        for (std::uint64_t significand = std::uint64_t{1} << (kBits - 1); significand < (std::uint64_t{1} << kBits);
             ++significand) {
          const Small magnitude = Small::exact(significand, static_cast<int>(exponent) - (kBits - 1));
          const Small value = negative ? Small(Tiny{0}) - magnitude : magnitude;
          const double exact = std::ldexp(negative ? -static_cast<double>(significand) : static_cast<double>(significand),
                                          static_cast<int>(exponent) - (kBits - 1));
          all.push_back({value, exact});
        }
      }
    }
    return all;
  }();
  return operands;
}

// Where a value of the small format stands in `every_operand`.
std::size_t index_of(double value) {
  if (value == 0) return std::signbit(value) ? 1 : 0;
  const int exponent = std::ilogb(value);
  const auto significand = static_cast<std::size_t>(std::ldexp(std::fabs(value), kBits - 1 - exponent));
  constexpr std::size_t kPerExponent = std::size_t{1} << (kBits - 1);
  constexpr std::size_t kPerSign = kPerExponent * (SmallFormat::kOverflowExponent - SmallFormat::kMinExponent);
  return 2 + (std::signbit(value) ? kPerSign : 0) +
         static_cast<std::size_t>(exponent - SmallFormat::kMinExponent) * kPerExponent + (significand - kPerExponent);
}

// MPFR's store of every value of the small format, in the order of
// `every_operand`.
const std::vector<Outcome>& every_reference_store() {
  static const std::vector<Outcome> stores = [] {
    std::vector<Outcome> all;
    MpfrNumber x(kBits);
    for (const Operand& a : every_operand()) {
      mpfr_set_d(x.value, a.exact, MPFR_RNDN);
      all.push_back(reference_store(x.value));
    }
    return all;
  }();
  return stores;
}

std::vector<Tiny> every_finite_tiny() {
  std::vector<Tiny> finite;
  for (int bits = 0; bits < kTinyPatterns; ++bits) {
    const Tiny t = TinyFormat::value(static_cast<std::uint64_t>(bits));
    if (TinyBits::of(t).biased != TinyBits::kBiasedInfinite) finite.push_back(t);
  }
  return finite;
}

// Counts the cases and keeps the first few mismatches for the report.
class Tally {
 public:
  explicit Tally(std::string what) : what_(std::move(what)) {}
  template <class Describe>
  void check(const Outcome& got, const Outcome& expected, Describe describe_case) {
    if (count(got, expected)) return;
    if (mismatches_ <= 5) failures_ << describe_case() << ": got " << describe(got) << ", MPFR " << describe(expected) << "\n";
  }
  ~Tally() {
    std::cout << cases_ << " " << what_ << ", " << mismatches_ << " unlike MPFR\n";
    EXPECT_EQ(mismatches_, 0u) << failures_.str();
  }

 private:
  bool count(const Outcome& got, const Outcome& expected) {
    ++cases_;
    if (got == expected) return true;
    ++mismatches_;
    return false;
  }
  std::string what_;
  std::uint64_t cases_ = 0, mismatches_ = 0;
  std::ostringstream failures_;
};

class SmallExtendedVersusMpfr : public testing::Test {
 protected:
  void SetUp() override { set_fault_hook(jumping_hook); }
  const ExponentRange range_{kSmallEmin, kSmallEmax};
};

using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

template <class Operation>
void every_pair(const char* what, char symbol, Operation operation, Binary reference) {
  const std::vector<Operand>& operands = every_operand();
  Tally tally(what);
  MpfrNumber x(kBits), y(kBits), r(kBits);
  for (const Operand& a : operands) {
    mpfr_set_d(x.value, a.exact, MPFR_RNDN);
    for (const Operand& b : operands) {
      mpfr_set_d(y.value, b.exact, MPFR_RNDN);
      mpfr_clear_flags();
      reference(r.value, x.value, y.value, MPFR_RNDN);
      tally.check(ours([&] { return operation(a.value, b.value); }), mpfr_outcome(r.value), [&] {
        std::ostringstream text;
        text << std::hexfloat << a.exact << " " << symbol << " " << b.exact;
        return text.str();
      });
    }
  }
}

TEST_F(SmallExtendedVersusMpfr, EverySum) {
  every_pair("sums", '+', [](const Small& a, const Small& b) { return a + b; }, mpfr_add);
}

TEST_F(SmallExtendedVersusMpfr, EveryDifference) {
  every_pair("differences", '-', [](const Small& a, const Small& b) { return a - b; }, mpfr_sub);
}

TEST_F(SmallExtendedVersusMpfr, EveryProduct) {
  every_pair("products", '*', [](const Small& a, const Small& b) { return a * b; }, mpfr_mul);
}

TEST_F(SmallExtendedVersusMpfr, EveryQuotient) {
  every_pair("quotients", '/', [](const Small& a, const Small& b) { return a / b; }, mpfr_div);
}

// Every bit pattern of the stored format converts exactly, or traps as an
// infinity (overflow) or a NaN (invalid); every value of the small format
// is stored as MPFR rounds it.
TEST_F(SmallExtendedVersusMpfr, EveryConversionAndStore) {
  {
    Tally tally("conversions of a stored value");
    for (int bits = 0; bits < kTinyPatterns; ++bits) {
      const Tiny t = TinyFormat::value(static_cast<std::uint64_t>(bits));
      const TinyBits fields = TinyBits::of(t);
      const bool special = fields.biased == TinyBits::kBiasedInfinite;
      const Outcome expected = special ? Outcome{true, fields.fraction != 0 ? ArithmeticFault::invalid : ArithmeticFault::overflow, 0}
                                       : Outcome{false, ArithmeticFault::invalid, value_of(t)};
      tally.check(ours([&] { return Small(t); }), expected, [&] { return "pattern " + std::to_string(bits); });
    }
  }
  Tally tally("stores");
  for (const Operand& a : every_operand()) {
    ASSERT_EQ(index_of(a.exact), static_cast<std::size_t>(&a - every_operand().data()));
    const Outcome got = ours([&] { return a.value.to_stored(); });
    tally.check(got, every_reference_store()[index_of(a.exact)], [&] {
      std::ostringstream text;
      text << "storing " << std::hexfloat << a.exact;
      return text.str();
    });
  }
}

// Every integer below 2^(2P - 1), its bit 0 read as is (a jammed bit is a
// bit), times every power of two that brings it from below the smallest
// magnitude to past the overflow.
TEST_F(SmallExtendedVersusMpfr, EveryRoundedInteger) {
  Tally tally("rounded integers");
  MpfrNumber r(kBits);
  for (int power = SmallFormat::kMinExponent - 2 * kBits; power <= SmallFormat::kOverflowExponent; ++power) {
    for (std::uint64_t integer = 1; integer < (std::uint64_t{1} << (2 * kBits - 1)); ++integer) {
      mpfr_clear_flags();
      mpfr_set_ui_2exp(r.value, static_cast<unsigned long>(integer), power, MPFR_RNDN);
      tally.check(ours([&] { return Small::rounded(integer, power); }), mpfr_outcome(r.value), [&] {
        return std::to_string(integer) + " * 2^" + std::to_string(power);
      });
    }
  }
}

// a * b + c stored, for every value a of the small format and all finite
// stored values b and c: the product and the sum each rounded to P bits,
// then stored (as MPFR stores that sum, above).
TEST_F(SmallExtendedVersusMpfr, EveryMultiplyAddStored) {
  const std::vector<Tiny> stored = every_finite_tiny();
  const std::vector<Outcome>& stores = every_reference_store();
  std::deque<MpfrNumber> addends;
  for (const Tiny c : stored) mpfr_set_d(addends.emplace_back(kBits).value, value_of(c), MPFR_RNDN);
  Tally tally("multiply-adds stored");
  MpfrNumber x(kBits), y(kBits), product(kBits), sum(kBits);
  for (const Operand& a : every_operand()) {
    mpfr_set_d(x.value, a.exact, MPFR_RNDN);
    for (const Tiny b : stored) {
      mpfr_set_d(y.value, value_of(b), MPFR_RNDN);
      mpfr_clear_flags();
      mpfr_mul(product.value, x.value, y.value, MPFR_RNDN);
      const Outcome product_outcome = mpfr_outcome(product.value);
      for (std::size_t i = 0; i < stored.size(); ++i) {
        const Tiny c = stored[i];
        Outcome expected = product_outcome;
        if (!expected.trapped) {
          mpfr_clear_flags();
          mpfr_add(sum.value, product.value, addends[i].value, MPFR_RNDN);
          expected = mpfr_outcome(sum.value);
          if (!expected.trapped) expected = stores[index_of(expected.value)];
        }
        tally.check(ours([&] { return Small::multiply_add_stored(a.value, b, c); }), expected, [&] {
          std::ostringstream text;
          text << std::hexfloat << a.exact << " * " << value_of(b) << " + " << value_of(c);
          return text.str();
        });
      }
    }
  }
}

}  // namespace
}  // namespace ophryx
