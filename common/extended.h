#pragma once

#include <mpfr.h>

namespace ophryx {

// A real number with a 64-bit significand. Every operation rounds its exact
// result once to 64 bits, to nearest; `to_double` rounds once more where a
// value is stored. This is the precision the tables were always computed
// with, so it decides the last digit of many table lines.
//
// An invalid operation, a division by zero or an overflow (of the 64-bit
// format, or of a double when the value is stored) ends the run through the
// floating-point error stop.
class Extended {
 public:
  Extended(double value);  // exact
  Extended(int value);     // exact
  Extended(const Extended& other);
  Extended& operator=(const Extended& other);

  double to_double() const;

  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b);
  friend Extended operator*(const Extended& a, const Extended& b);
  friend Extended operator/(const Extended& a, const Extended& b);

  mpfr_srcptr get() const { return &value_; }

 private:
  Extended();
  void checked();  // the one place where a fresh result is vetted

  static constexpr int kLimbs = (64 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  mp_limb_t limbs_[kLimbs];
  __mpfr_struct value_;
};

}  // namespace ophryx
