// The reference arithmetic: every operation of `Extended` done by GNU MPFR
// at precision 64 with its default exponent range, rounding to nearest.
// Built instead of the integer arithmetic when OPHRYX_MPFR_ARITHMETIC is set;
// it has no other instance of `BasicExtended`.
#include <cmath>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/mpfr_64.h"
#include "common/arithmetic/faults.h"

namespace ophryx {

class ExtendedMpfr {
 public:
  // A 64-bit MPFR number on the stack.
  struct Number {
    Number() { mpfr_init2(value, kExtendedPrecision); }
    ~Number() { mpfr_clear(value); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    mpfr_t value;
  };

  static void load(mpfr_ptr x, const Extended& e) {
    if (e.significand_ == 0) {
      mpfr_set_zero(x, e.negative_ ? -1 : 1);
      return;
    }
    mpfr_set_uj_2exp(x, e.significand_, e.exponent_ - 63, MPFR_RNDN);  // exact
    if (e.negative_) mpfr_neg(x, x, MPFR_RNDN);
  }

  // The one place where a fresh result is vetted, then read back exactly.
  static Extended checked(mpfr_srcptr x) {
    if (mpfr_nan_p(x)) trap(ArithmeticFault::invalid);
    if (mpfr_inf_p(x)) trap(ArithmeticFault::overflow);
    const bool negative = mpfr_signbit(x) != 0;
    if (mpfr_zero_p(x)) return Extended(negative, 0, 0);
    // MPFR writes x = 0.m * 2^exp: 2^16384 or more leaves the 64-bit format.
    const mpfr_exp_t exponent = mpfr_get_exp(x);
    if (exponent > 16384) trap(ArithmeticFault::overflow);
    Number significand;
    mpfr_mul_2si(significand.value, x, kExtendedPrecision - exponent, MPFR_RNDN);
    mpfr_abs(significand.value, significand.value, MPFR_RNDN);
    return Extended(negative, static_cast<std::int32_t>(exponent - 1), mpfr_get_uj(significand.value, MPFR_RNDN));
  }

  using Operation = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

  static Extended apply(Operation operation, const Extended& a, const Extended& b) {
    Number x, y;
    load(x.value, a);
    load(y.value, b);
    operation(x.value, x.value, y.value, MPFR_RNDN);
    return checked(x.value);
  }

  static bool is_zero(const Extended& e) { return e.significand_ == 0; }
};

// The members, for `Extended` alone (its stored format is double).
template <class Format>
BasicExtended<Format>::BasicExtended(Stored value) : BasicExtended(false, 0, 0) {
  ExtendedMpfr::Number x;
  mpfr_set_d(x.value, value, MPFR_RNDN);
  *this = ExtendedMpfr::checked(x.value);
}

template <class Format>
BasicExtended<Format>::BasicExtended(int value) requires(Format::kSignificandBits >= 32) : BasicExtended(false, 0, 0) {
  ExtendedMpfr::Number x;
  mpfr_set_si(x.value, value, MPFR_RNDN);
  *this = ExtendedMpfr::checked(x.value);
}

template <class Format>
BasicExtended<Format> BasicExtended<Format>::exact(std::uint64_t integer, int power) {
  ExtendedMpfr::Number x;
  mpfr_set_uj_2exp(x.value, integer, power, MPFR_RNDN);
  return ExtendedMpfr::checked(x.value);
}

template <class Format>
BasicExtended<Format> BasicExtended<Format>::rounded(u128 integer, int power) {
  MPFR_DECL_INIT(wide, 128);
  mpfr_set_uj_2exp(wide, high_half(integer), power + 64, MPFR_RNDN);
  MPFR_DECL_INIT(low, 64);
  mpfr_set_uj_2exp(low, low_half(integer), power, MPFR_RNDN);
  mpfr_add(wide, wide, low, MPFR_RNDN);  // exact at 128 bits
  ExtendedMpfr::Number x;
  mpfr_set(x.value, wide, MPFR_RNDN);
  return ExtendedMpfr::checked(x.value);
}

template <class Format>
auto BasicExtended<Format>::to_stored() const -> Stored {
  ExtendedMpfr::Number x;
  ExtendedMpfr::load(x.value, *this);
  const double stored = mpfr_get_d(x.value, MPFR_RNDN);
  if (!std::isfinite(stored)) trap(ArithmeticFault::overflow);
  return stored;
}

template <class Format>
auto BasicExtended<Format>::multiply_add_stored(const BasicExtended& a, Stored b, Stored c) -> Stored {
  return (a * BasicExtended(b) + BasicExtended(c)).to_stored();
}

template <class Format>
BasicExtended<Format> BasicExtended<Format>::add(const BasicExtended& a, const BasicExtended& b, bool negate_b) {
  return ExtendedMpfr::apply(negate_b ? mpfr_sub : mpfr_add, a, b);
}

template <class Format>
BasicExtended<Format> BasicExtended<Format>::multiply(const BasicExtended& a, const BasicExtended& b) {
  return ExtendedMpfr::apply(mpfr_mul, a, b);
}

template <class Format>
BasicExtended<Format> BasicExtended<Format>::divide(const BasicExtended& a, const BasicExtended& b) {
  if (ExtendedMpfr::is_zero(b)) {
    trap(ExtendedMpfr::is_zero(a) ? ArithmeticFault::invalid : ArithmeticFault::divide_by_zero);
  }
  return ExtendedMpfr::apply(mpfr_div, a, b);
}

template class BasicExtended<ExtendedFormat64>;

}  // namespace ophryx
