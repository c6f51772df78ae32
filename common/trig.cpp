#include "common/trig.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/console.h"
#include "common/stop.h"

namespace ophryx {

namespace {

constexpr mpfr_prec_t kPrecision = 64;

// Reduction constant c = kC * 2^-64: pi/4 rounded to nearest with a 64-bit
// significand. It exceeds pi/4 by about 1.254e-20.
constexpr std::uint64_t kC = 0xC90FDAA22168C235;

// Largest magnitude that `sin` and `cos` reduce; beyond it they give 0.0.
constexpr double kRangeLimit = 2147483648.0;  // 2^31

static_assert(sizeof(unsigned long) >= sizeof(std::uint64_t), "mpfr_set_ui_2exp takes kC");

__extension__ typedef unsigned __int128 Wide;

// Sets theta from the exact reduction a = q*c + r, 0 <= r < c, and returns q:
// theta = r for an even q and c - r for an odd q, so 0 <= theta <= c. Needs
// 0 <= a <= 2^31 and theta of precision 64; nothing is rounded.
std::uint64_t reduce(double a, mpfr_ptr theta) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  const int biased_exponent = static_cast<int>(bits >> 52);
  if (biased_exponent < 1022) {  // a < 1/2 < c: q = 0
    mpfr_set_d(theta, a, MPFR_RNDN);
    return 0;
  }
  // a = significand * 2^(biased_exponent - 1075), so a * 2^64 is the integer
  // significand << (biased_exponent - 1011), below 2^96 for a <= 2^31.
  constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
  const std::uint64_t significand = (bits & (kHiddenBit - 1)) | kHiddenBit;
  const Wide scaled = static_cast<Wide>(significand) << (biased_exponent - 1011);
  const auto q = static_cast<std::uint64_t>(scaled / kC);
  const auto r = static_cast<std::uint64_t>(scaled % kC);
  mpfr_set_ui_2exp(theta, (q & 1) != 0 ? kC - r : r, -64, MPFR_RNDN);
  return q;
}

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

// The sine or cosine of |x| (per `terms`) for |x| <= 2^31, rounded to 64
// bits from the exact theta and then to double.
double reduced_value(double a, const Term (&terms)[8]) {
  MPFR_DECL_INIT(theta, kPrecision);
  const Term term = terms[reduce(a, theta) % 8];
  MPFR_DECL_INIT(value, kPrecision);
  if (term.cosine) {
    mpfr_cos(value, theta, MPFR_RNDN);
  } else {
    mpfr_sin(value, theta, MPFR_RNDN);
  }
  const double stored = mpfr_get_d(value, MPFR_RNDN);
  return term.negated ? -stored : stored;
}

}  // namespace

// A NaN argument (which the trapped arithmetic never lets through) is given
// back unchanged and silently; an infinite one takes the range error.
double sin(double x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(x);
  if (a > kRangeLimit) {
    write_error_output("sin: TLOSS error\r\n");
    return 0.0;
  }
  const double value = reduced_value(a, kSinTerms);
  return x < 0 ? -value : value;
}

double cos(double x) {
  if (std::isnan(x)) return x;
  const double a = std::fabs(x);
  if (a > kRangeLimit) {
    write_error_output("cos: TLOSS error\r\n");
    return 0.0;
  }
  return reduced_value(a, kCosTerms);
}

// For |x| > 1 the result is 2c - atan(1/|x|), each step rounded to 64 bits;
// 2c stands for pi/2. A NaN is given back unchanged.
double atan(double x) {
  if (std::isnan(x)) return x;
  MPFR_DECL_INIT(a, kPrecision);
  mpfr_set_d(a, std::fabs(x), MPFR_RNDN);
  MPFR_DECL_INIT(result, kPrecision);
  if (mpfr_cmp_ui(a, 1) <= 0) {
    mpfr_atan(result, a, MPFR_RNDN);
  } else {
    mpfr_ui_div(a, 1, a, MPFR_RNDN);
    mpfr_atan(a, a, MPFR_RNDN);
    MPFR_DECL_INIT(two_c, kPrecision);
    mpfr_set_ui_2exp(two_c, kC, -63, MPFR_RNDN);
    mpfr_sub(result, two_c, a, MPFR_RNDN);
  }
  const double stored = mpfr_get_d(result, MPFR_RNDN);
  return x < 0 ? -stored : stored;
}

}  // namespace ophryx
