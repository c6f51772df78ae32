// The rare paths of the integer arithmetic: zeros and subnormals of double,
// the bottom of the exponent range, and the trapped faults.
#include "common/arithmetic/extended.h"

#include <cmath>

#include "common/arithmetic/faults.h"

namespace ophryx {

using namespace extended_detail;

void Extended::stop_overflow() { trap(ArithmeticFault::overflow); }

void Extended::stop_division_by_zero(const Extended& dividend) {
  trap(dividend.significand_ == 0 ? ArithmeticFault::invalid : ArithmeticFault::divide_by_zero);
}

// Below 2^kMinExponent only zero and 2^kMinExponent itself remain: the
// exact result rounds to the nearer, and a result of exactly half of
// 2^kMinExponent to zero (as MPFR rounds it). `wide` is normalized.
Extended Extended::underflow(bool negative, std::int64_t exponent, u128 wide) {
  const bool above_half = exponent == kMinExponent - 1 && wide != static_cast<u128>(1) << 127;
  if (above_half) return Extended(negative, static_cast<std::int32_t>(kMinExponent), kTopBit);
  return Extended(negative, 0, 0);
}

// Exponents 63 or more apart: the smaller operand shifted into place with
// its dropped bits jammed into bit 0, which rounds as the exact sum would
// (the rounding happens 60 or more bits higher).
Extended Extended::add_far_apart(bool negative, std::int32_t exponent, std::uint64_t large, std::uint64_t small,
                                 int distance, bool subtract) {
  const u128 large_wide = static_cast<u128>(large) << 62;
  const u128 small_wide = shift_right_jamming(static_cast<u128>(small) << 62, distance);
  return round_and_pack(negative, std::int64_t{exponent} + 2, subtract ? large_wide - small_wide : large_wide + small_wide);
}

// Exponents beyond the fast range of `round_normalized`: the bottom of the
// range, and the top binade, where the rounding may carry to 2^16384.
Extended Extended::round_out_of_range(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t low) {
  if (exponent < kMinExponent) return underflow(negative, exponent, (static_cast<u128>(high) << 64) | low);
  const std::uint64_t significand = rounded_significand(high, low, exponent);
  if (exponent >= kOverflowExponent) stop_overflow();
  return Extended(negative, static_cast<std::int32_t>(exponent), significand);
}

Extended Extended::from_unusual_double(double value) {
  if (std::isnan(value)) trap(ArithmeticFault::invalid);
  if (std::isinf(value)) trap(ArithmeticFault::overflow);
  // A subnormal: fraction * 2^-1074, normalized.
  const DoubleBits bits = DoubleBits::of(value);
  const int shift = std::countl_zero(bits.fraction);
  return Extended(bits.negative, -1011 - shift, bits.fraction << shift);
}

// Zeros, subnormal results (rounded at their own last place, ties to even),
// the top binade and overflows of the double.
double Extended::to_double_beyond_normal() const {
  if (significand_ == 0) return DoubleBits{negative_, 0, 0}.value();
  if (exponent_ > kMaxNormal) stop_overflow();
  if (exponent_ == kMaxNormal) {
    const double stored = DoubleBits::with_hidden_bit(negative_, kMaxNormal, rounded_to_double(significand_));
    if (DoubleBits::of(stored).biased == DoubleBits::kBiasedInfinite) stop_overflow();  // rounded up to 2^1024
    return stored;
  }
  // In units of the smallest subnormal 2^-1074 the value is
  // significand / 2^shift, shift >= 12.
  const int shift = -1011 - exponent_;
  if (shift > 64) return DoubleBits{negative_, 0, 0}.value();  // less than half of 2^-1074
  const std::uint64_t kept = shift == 64 ? 0 : significand_ >> shift;
  const std::uint64_t rest = shift == 64 ? significand_ : significand_ & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (kept & 1) != 0);
  // A fraction rounded up to 2^52 is the smallest normal.
  return std::bit_cast<double>((negative_ ? DoubleBits::kSignBit : 0) | (kept + (up ? 1 : 0)));
}

}  // namespace ophryx
