#pragma once

// sin and cos as the functions define them, in closed form by MPFR: the
// argument reduced by c stands for pi/4, so the result is the exact sine or
// cosine of |x| - m*delta, delta = c - pi/4, with m = q for an even
// quotient q = floor(|x| / c) and q + 1 for an odd one. Independent of the
// octant table and of the reduction in the code.

#include <cstdint>  // before mpfr.h, for its intmax_t functions
#include <mpfr.h>

#include <cmath>

#include "common/arithmetic/mpfr_for_tests.h"

namespace ophryx {

// A 256-bit MPFR number for the reference values, far beyond the 64 bits
// under test.
struct Wide : MpfrNumber {
  Wide() : MpfrNumber(256) {}
  mpfr_ptr get() { return value; }
};

// Rounds a reference value as the functions do: to 64 bits, then to double.
inline double stored(mpfr_srcptr exact) {
  MPFR_DECL_INIT(rounded, 64);
  mpfr_set(rounded, exact, MPFR_RNDN);
  return mpfr_get_d(rounded, MPFR_RNDN);
}

// delta = c - pi/4, with c = 0xC90FDAA22168C235 * 2^-64.
inline void set_delta(Wide& c, Wide& delta) {
  mpfr_set_uj_2exp(c.get(), 0xC90FDAA22168C235, -64, MPFR_RNDN);
  mpfr_const_pi(delta.get(), MPFR_RNDN);
  mpfr_div_2ui(delta.get(), delta.get(), 2, MPFR_RNDN);
  mpfr_sub(delta.get(), c.get(), delta.get(), MPFR_RNDN);
}

// The exact sine or cosine of |x| - m*delta, at 256 bits, into y; the sign
// of x put back for the sine.
inline void set_closed_form(Wide& y, double x, bool cosine) {
  Wide c, delta;
  set_delta(c, delta);
  mpfr_set_d(y.get(), std::fabs(x), MPFR_RNDN);
  mpfr_div(y.get(), y.get(), c.get(), MPFR_RNDN);
  mpfr_floor(y.get(), y.get());
  unsigned long m = mpfr_get_ui(y.get(), MPFR_RNDN);
  if (m % 2 == 1) ++m;
  mpfr_mul_ui(delta.get(), delta.get(), m, MPFR_RNDN);
  mpfr_set_d(y.get(), std::fabs(x), MPFR_RNDN);
  mpfr_sub(y.get(), y.get(), delta.get(), MPFR_RNDN);
  if (cosine) {
    mpfr_cos(y.get(), y.get(), MPFR_RNDN);
  } else {
    mpfr_sin(y.get(), y.get(), MPFR_RNDN);
    if (std::signbit(x)) mpfr_neg(y.get(), y.get(), MPFR_RNDN);
  }
}

// That value as `stored` rounds it.
inline double closed_form_sin_cos(double x, bool cosine) {
  Wide y;
  set_closed_form(y, x, cosine);
  return stored(y.get());
}

}  // namespace ophryx
