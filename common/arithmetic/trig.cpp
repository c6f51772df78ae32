#include "common/arithmetic/trig.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/faults.h"
#include "common/arithmetic/mpfr_64.h"
#include "common/arithmetic/sin_cos_batch.h"
#include "common/arithmetic/sin_cos_kernel.h"

namespace ophryx {

namespace {

// Largest magnitude that `sin` and `cos` reduce; beyond it they give 0.0.
constexpr double kRangeLimit = 2147483648.0;  // 2^31

// One entry of the octant table: which of sin theta and cos theta gives the
// result, and whether it is negated.
struct Term {
  bool cosine;
  bool negated;
};

constexpr Term kPlusSin{false, false}, kPlusCos{true, false};
constexpr Term kMinusSin{false, true}, kMinusCos{true, true};

// Indexed by the octant n = q mod 8 of the reduction.
constexpr Term kSinTerms[8] = {kPlusSin,  kPlusCos,  kPlusCos,  kPlusSin,
                               kMinusSin, kMinusCos, kMinusCos, kMinusSin};
constexpr Term kCosTerms[8] = {kPlusCos,  kPlusSin,  kMinusSin, kMinusCos,
                               kMinusCos, kMinusSin, kPlusSin,  kPlusCos};

// The same rule by arithmetic, so that nothing branches on n: sin θ serves
// the octants 1, 2, 5 and 6 of cos and cos θ those of sin; sin is negated
// in 4 to 7, cos in 2 to 5.
constexpr Term octant_term(unsigned n, bool cosine_function) {
  const bool swapped = (((n + 1) >> 1) & 1) != 0;
  const bool negated = (((cosine_function ? n + 2 : n) >> 2) & 1) != 0;
  return {swapped != cosine_function, negated};
}

constexpr bool octant_rule_is_the_table() {
  for (unsigned n = 0; n < 8; ++n) {
    for (const bool cosine_function : {false, true}) {
      const Term by_table = (cosine_function ? kCosTerms : kSinTerms)[n];
      const Term by_arithmetic = octant_term(n, cosine_function);
      if (by_table.cosine != by_arithmetic.cosine || by_table.negated != by_arithmetic.negated) return false;
    }
  }
  return true;
}
static_assert(octant_rule_is_the_table());

#ifdef OPHRYX_MPFR_ARITHMETIC

// The reference: the reduction by MPFR's exact remainder (r = a - q*c is a
// multiple of 2^-64 below 1, so 64 bits hold it, and c - r as well), then
// MPFR's sine or cosine rounded to 64 bits, then to double.
double reduced_value(double a, bool cosine_function) {
  MPFR_DECL_INIT(x, 53);
  mpfr_set_d(x, a, MPFR_RNDN);
  MPFR_DECL_INIT(c, kExtendedPrecision);
  mpfr_set_uj_2exp(c, kReductionConstant, -64, MPFR_RNDN);
  MPFR_DECL_INIT(theta, kExtendedPrecision);
  long q = 0;  // the low bits of the quotient
  mpfr_fmodquo(theta, &q, x, c, MPFR_RNDN);
  if ((q & 1) != 0) mpfr_sub(theta, c, theta, MPFR_RNDN);
  const Term term = (cosine_function ? kCosTerms : kSinTerms)[q & 7];
  MPFR_DECL_INIT(value, kExtendedPrecision);
  if (term.cosine) {
    mpfr_cos(value, theta, MPFR_RNDN);
  } else {
    mpfr_sin(value, theta, MPFR_RNDN);
  }
  const double stored = mpfr_get_d(value, MPFR_RNDN);
  return term.negated ? -stored : stored;
}

#else

// The sine or cosine of |x| for |x| <= 2^31, rounded to 64 bits from the
// exact θ and then to double: the one reduction, then the dispatcher of the
// evaluations, the octant taken by `octant_term`.
[[gnu::always_inline]] inline double reduced_value(double a, bool cosine_function) {
  const Reduction reduction = reduce(a);
  const Term term = octant_term(static_cast<unsigned>(reduction.quotient & 7), cosine_function);
  const double value = sine_or_cosine(reduction, a, term.cosine);
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) ^ (static_cast<std::uint64_t>(term.negated) << 63));
}

#endif

}  // namespace

// A NaN argument (which the trapped arithmetic never lets through) is given
// back unchanged and silently; an infinite one takes the range error. The
// whole evaluation is inlined into each function (it is called for every
// table entry and sample).
[[gnu::flatten]] double sin(double x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(x);
  if (a > kRangeLimit) {
    report_precision_lost(ArithmeticFault::sin_precision_lost);
    return 0.0;
  }
  const double value = reduced_value(a, false);
  return std::signbit(x) ? -value : value;  // the sign bit, so that sin(-0.0) is -0.0
}

[[gnu::flatten]] double cos(double x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(x);
  if (a > kRangeLimit) {
    report_precision_lost(ArithmeticFault::cos_precision_lost);
    return 0.0;
  }
  return reduced_value(a, true);
}

// For |x| > 1 the result is 2c - atan(1/|x|), each step rounded to 64 bits;
// 2c stands for pi/2. A NaN is given back unchanged.
double atan(double x) {
  if (std::isnan(x)) return x;
  MPFR_DECL_INIT(a, kExtendedPrecision);
  mpfr_set_d(a, std::fabs(x), MPFR_RNDN);
  MPFR_DECL_INIT(result, kExtendedPrecision);
  if (mpfr_cmp_ui(a, 1) <= 0) {
    mpfr_atan(result, a, MPFR_RNDN);
  } else {
    mpfr_ui_div(a, 1, a, MPFR_RNDN);
    mpfr_atan(a, a, MPFR_RNDN);
    MPFR_DECL_INIT(two_c, kExtendedPrecision);
    mpfr_set_uj_2exp(two_c, kReductionConstant, -63, MPFR_RNDN);
    mpfr_sub(result, two_c, a, MPFR_RNDN);
  }
  const double stored = mpfr_get_d(result, MPFR_RNDN);
  return x < 0 ? -stored : stored;
}

// In lanes where the processor has them (sin_cos_batch.h); else the range
// test of `sin` and `cos` once for both ends (a NaN fails it too), and
// whatever fails it goes to the functions themselves.
void sin_in_place(std::span<double> values) {
  if (sine_or_cosine_in_lanes(values, false, sin)) return;
  for (double& value : values) {
    const double a = std::fabs(value);
    if (!(a <= kRangeLimit)) [[unlikely]] {
      value = sin(value);
      continue;
    }
    const double magnitude = reduced_value(a, false);
    value = std::signbit(value) ? -magnitude : magnitude;
  }
}

void cos_in_place(std::span<double> values) {
  if (sine_or_cosine_in_lanes(values, true, cos)) return;
  for (double& value : values) {
    const double a = std::fabs(value);
    value = a <= kRangeLimit ? reduced_value(a, true) : cos(value);
  }
}

double pi_from_atan() { return (Extended(4.0) * atan(1.0)).to_double(); }

}  // namespace ophryx
