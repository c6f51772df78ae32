#pragma once

// The rare paths of the integer arithmetic: zeros and subnormals of the
// stored format, the ends of the exponent range, far-apart sums and the
// trapped faults. Out of line, so that the common paths stay small:
// compiled for `Extended` once, in extended.cpp, and wherever another
// format is instantiated.
#include "common/arithmetic/extended.h"
#include "common/arithmetic/faults.h"

namespace ophryx {

template <class Format>
void BasicExtended<Format>::stop_overflow() {
  trap(ArithmeticFault::overflow);
}

template <class Format>
void BasicExtended<Format>::stop_division_by_zero(const BasicExtended& dividend) {
  trap(dividend.significand_ == 0 ? ArithmeticFault::invalid : ArithmeticFault::divide_by_zero);
}

// Below 2^kMinExponent only zero and 2^kMinExponent itself remain: the
// exact result rounds to the nearer, and a result of exactly half of
// 2^kMinExponent to zero (as MPFR rounds it). `wide` is normalized.
template <class Format>
BasicExtended<Format> BasicExtended<Format>::underflow(bool negative, std::int64_t exponent, u128 wide) {
  const bool above_half = exponent == kMinExponent - 1 && wide != static_cast<u128>(1) << (2 * kBits - 1);
  if (above_half) return BasicExtended(negative, static_cast<std::int32_t>(kMinExponent), kTopBit);
  return BasicExtended(negative, 0, 0);
}

// Exponents P - 1 or more apart: the smaller operand shifted into place
// with its dropped bits jammed into bit 0, which rounds as the exact sum
// would (the rounding happens P - 4 or more bits higher).
template <class Format>
BasicExtended<Format> BasicExtended<Format>::add_far_apart(bool negative, std::int32_t exponent, std::uint64_t large,
                                                           std::uint64_t small, int distance, bool subtract) {
  const u128 large_wide = static_cast<u128>(large) << (kBits - 2);
  const u128 small_wide = shift_right_jamming(static_cast<u128>(small) << (kBits - 2), distance);
  return round_and_pack(negative, std::int64_t{exponent} + 2, subtract ? large_wide - small_wide : large_wide + small_wide);
}

// Exponents beyond the fast range of `round_normalized`: the bottom of the
// range, and the top binade, where the rounding may carry to
// 2^kOverflowExponent.
template <class Format>
BasicExtended<Format> BasicExtended<Format>::round_out_of_range(bool negative, std::int64_t exponent,
                                                                std::uint64_t high, std::uint64_t low) {
  if (exponent < kMinExponent) return underflow(negative, exponent, W::join(high, low));
  const std::uint64_t significand = extended_detail::rounded_significand<kBits>(high, low, exponent);
  if (exponent >= kOverflowExponent) stop_overflow();
  return BasicExtended(negative, static_cast<std::int32_t>(exponent), significand);
}

template <class Format>
BasicExtended<Format> BasicExtended<Format>::from_unusual_stored(Stored value) {
  const StoredBits bits = StoredBits::of(value);
  if (bits.biased == StoredBits::kBiasedInfinite) {
    trap(bits.fraction != 0 ? ArithmeticFault::invalid : ArithmeticFault::overflow);
  }
  // A subnormal: fraction * 2^(kMinNormal - kFractionBits), normalized.
  const int shift = W::leading_zeros(bits.fraction);
  return BasicExtended(bits.negative, kMinNormal - StoredBits::kFractionBits + (kBits - 1) - shift,
                       bits.fraction << shift);
}

// Zeros, subnormal results (rounded at their own last place, ties to even),
// the top binade and overflows of the stored format.
template <class Format>
auto BasicExtended<Format>::to_stored_beyond_normal() const -> Stored {
  if (significand_ == 0) return StoredBits{negative_, 0, 0}.value();
  if (exponent_ > kMaxNormal) stop_overflow();
  if (exponent_ == kMaxNormal) {
    const Stored stored = StoredBits::with_hidden_bit(
        negative_, kMaxNormal, extended_detail::rounded_to_stored<kBits, kStoredBits>(significand_));
    if (StoredBits::of(stored).biased == StoredBits::kBiasedInfinite) stop_overflow();  // rounded up to 2^(kMaxNormal + 1)
    return stored;
  }
  // In units of the smallest subnormal 2^(kMinNormal - kFractionBits) the
  // value is significand / 2^shift, shift >= P - kFractionBits.
  const int shift = (kMinNormal - StoredBits::kFractionBits + kBits - 1) - exponent_;
  if (shift > kBits) return StoredBits{negative_, 0, 0}.value();  // less than half of the smallest subnormal
  const std::uint64_t kept = shift == kBits ? 0 : significand_ >> shift;
  const std::uint64_t rest = shift == kBits ? significand_ : significand_ & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (kept & 1) != 0);
  // A fraction rounded up to 2^kFractionBits is the smallest normal.
  return StoredBits::from_bits((negative_ ? StoredBits::kSignBit : 0) | (kept + (up ? 1 : 0)));
}

}  // namespace ophryx
