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
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int shift = std::countl_zero(fraction);
  return Extended((bits >> 63) != 0, -1011 - shift, fraction << shift);
}

// Zeros, subnormal results (rounded at their own last place, ties to even),
// the top binade and overflows of the double.
double Extended::to_double_beyond_normal() const {
  const std::uint64_t sign = static_cast<std::uint64_t>(negative_) << 63;
  if (significand_ == 0) return std::bit_cast<double>(sign);
  if (exponent_ > kMaxNormal) stop_overflow();
  if (exponent_ == kMaxNormal) {
    const std::uint64_t magnitude = (static_cast<std::uint64_t>(kMaxNormal + 1022) << 52) + rounded_to_double(significand_);
    if ((magnitude >> 52) == 0x7FF) stop_overflow();  // rounded up to 2^1024
    return std::bit_cast<double>(magnitude | sign);
  }
  // In units of the smallest subnormal 2^-1074 the value is
  // significand / 2^shift, shift >= 12.
  const int shift = -1011 - exponent_;
  if (shift > 64) return std::bit_cast<double>(sign);  // less than half of 2^-1074
  const std::uint64_t kept = shift == 64 ? 0 : significand_ >> shift;
  const std::uint64_t rest = shift == 64 ? significand_ : significand_ & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (kept & 1) != 0);
  return std::bit_cast<double>(sign | (kept + (up ? 1 : 0)));  // 2^52 is the smallest normal
}

}  // namespace ophryx
