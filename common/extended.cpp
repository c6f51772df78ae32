/*
 * Does arithmetic on 64-bit significands through MPFR and ends the run as soon as a result is
 * unusable. Constructors and operators start from the private default constructor, which ties a
 * number to its own limbs. The operators then round once into it and pass it through checked().
 * to_double() makes the second rounding and tests the narrower range of a double.
 */
#include "common/extended.h"

#include <cmath>

#include "common/stop.h"

namespace ophryx {

namespace {

constexpr mpfr_prec_t kPrecision = 64;

// Largest binary exponent of the 64-bit format (15-bit exponent field): a
// result of 2^16384 or more overflows it. MPFR writes x = 0.m * 2^exp.
constexpr mpfr_exp_t kMaxExponent = 16384;

}  // namespace

Extended::Extended() {
  mpfr_custom_init(limbs_, kPrecision);
  mpfr_custom_init_set(&value_, MPFR_ZERO_KIND, 0, kPrecision, limbs_);
}

Extended::Extended(double value) : Extended() {
  mpfr_set_d(&value_, value, MPFR_RNDN);
  checked();
}

Extended::Extended(int value) : Extended() { mpfr_set_si(&value_, value, MPFR_RNDN); }

// value_ points into its own object's limbs_, so a memberwise copy would leave it pointing at the
// other number's limbs; mpfr_set copies the digits instead.
Extended::Extended(const Extended& other) : Extended() { mpfr_set(&value_, other.get(), MPFR_RNDN); }

Extended& Extended::operator=(const Extended& other) {
  mpfr_set(&value_, other.get(), MPFR_RNDN);
  return *this;
}

void Extended::checked() {
  if (mpfr_nan_p(&value_)) floating_point_error_stop(FloatingPointError::invalid);
  if (mpfr_inf_p(&value_)) floating_point_error_stop(FloatingPointError::overflow);
  // Zero has no exponent to read, hence the regular test first. 2^16383 is 0.5 * 2^16384 and
  // passes; 2^16384 has exponent 16385 and stops.
  if (mpfr_regular_p(&value_) && mpfr_get_exp(&value_) > kMaxExponent)
    floating_point_error_stop(FloatingPointError::overflow);
}

double Extended::to_double() const {
  const double stored = mpfr_get_d(&value_, MPFR_RNDN);
  if (!std::isfinite(stored)) floating_point_error_stop(FloatingPointError::overflow);
  return stored;
}

Extended operator+(const Extended& a, const Extended& b) {
  Extended sum;
  mpfr_add(&sum.value_, a.get(), b.get(), MPFR_RNDN);
  sum.checked();
  return sum;
}

Extended operator-(const Extended& a, const Extended& b) {
  Extended difference;
  mpfr_sub(&difference.value_, a.get(), b.get(), MPFR_RNDN);
  difference.checked();
  return difference;
}

Extended operator*(const Extended& a, const Extended& b) {
  Extended product;
  mpfr_mul(&product.value_, a.get(), b.get(), MPFR_RNDN);
  product.checked();
  return product;
}

Extended operator/(const Extended& a, const Extended& b) {
  // Tested before dividing, because MPFR gives an infinity for 1/0, which checked() would report
  // as an overflow.
  if (mpfr_zero_p(b.get())) {
    floating_point_error_stop(mpfr_zero_p(a.get()) ? FloatingPointError::invalid
                                                   : FloatingPointError::divide_by_zero);
  }
  Extended quotient;
  mpfr_div(&quotient.value_, a.get(), b.get(), MPFR_RNDN);
  quotient.checked();
  return quotient;
}

}  // namespace ophryx
