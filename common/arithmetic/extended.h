#pragma once

#include <bit>
#include <cstdint>

#include "common/arithmetic/double_bits.h"
#include "common/arithmetic/wide_integer.h"

namespace ophryx {

// Significand bits of every intermediate result (and of the inner working
// of sin, cos and atan).
inline constexpr int kExtendedPrecision = 64;

// A real number with a 64-bit significand. Every operation rounds its exact
// result once to 64 bits, to nearest with ties to even; `to_double` rounds
// once more, with gradual underflow, where a value is stored. This is the
// precision the tables were always computed with, so it decides the last
// digit of many table lines.
//
// An invalid operation, a division by zero or an overflow (a result of
// 2^16384 or more, which leaves the 64-bit format, or of a double when the
// value is stored) is trapped: reported through the fault hook (faults.h).
// Below, the exponent reaches down to 2^-(2^30), where results round to zero
// as MPFR's default exponent range has them; nothing is trapped there.
//
// The operations are carried out on integers here (see `round_and_pack`);
// with OPHRYX_MPFR_ARITHMETIC set, every one of them is done by GNU MPFR at
// precision 64 instead, the reference that the integer form must equal.
class Extended {
 public:
  Extended(double value);  // exact
  Extended(int value);     // exact

  // integer * 2^power, exactly: a 64-bit integer always fits. Zero gives +0.
  static Extended exact(std::uint64_t integer, int power);
  // integer * 2^power rounded once to 64 bits, for a non-zero integer
  // below 2^127 whose bit 0 may stand for more non-zero bits below it
  // (jammed, see `shift_right_jamming`).
  static Extended rounded(u128 integer, int power);

  // The exact value: (-1)^negative * significand * 2^(exponent - 63), the
  // significand in [2^63, 2^64), or 0 for a zero (exponent 0).
  struct Parts {
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
  };
  Parts parts() const { return {negative_, exponent_, significand_}; }

  double to_double() const;

  // (a * b + c).to_double(), with the same two roundings to 64 bits and the
  // store; b and c are doubles, converted exactly.
  static double multiply_add_stored(const Extended& a, double b, double c);

  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b);
  friend Extended operator*(const Extended& a, const Extended& b);
  friend Extended operator/(const Extended& a, const Extended& b);

 private:
  friend class ExtendedMpfr;  // the reference build's bridge to MPFR

  constexpr Extended(bool negative, std::int32_t exponent, std::uint64_t significand)
      : significand_(significand), exponent_(exponent), negative_(negative) {}

  // The one rounding of every operation: the exact result is
  // (-1)^negative * wide * 2^(exponent - 127), wide != 0, possibly with
  // jammed bits below (see `shift_right_jamming`).
  static Extended round_and_pack(bool negative, std::int64_t exponent, u128 wide);
  // The same for wide >= 2^126 (products and quotients), normalized by at
  // most one bit without counting zeros.
  static Extended round_and_pack_from_half(bool negative, std::int64_t exponent, u128 wide);
  // The rounding proper, of high * 2^64 + low with high's top bit set.
  static Extended round_normalized(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t low);
  static Extended underflow(bool negative, std::int64_t exponent, u128 wide);
  static Extended round_out_of_range(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t low);
  static Extended add(const Extended& a, const Extended& b, bool negate_b);
  static Extended add_far_apart(bool negative, std::int32_t exponent, std::uint64_t large, std::uint64_t small,
                                int distance, bool subtract);
  static Extended from_unusual_double(double value);
  // The trapped faults of the arithmetic.
  [[noreturn]] static void stop_overflow();
  [[noreturn]] static void stop_division_by_zero(const Extended& dividend);
  double to_double_beyond_normal() const;

  // (-1)^negative * significand * 2^(exponent - 63), with significand in
  // [2^63, 2^64); a zero has significand 0 and keeps its sign.
  std::uint64_t significand_;
  std::int32_t exponent_;
  bool negative_;
};

namespace extended_detail {

inline constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
// A rounded result of 2^16384 or more overflows the 64-bit format.
inline constexpr std::int64_t kOverflowExponent = 16384;
// The smallest magnitude kept is 2^kMinExponent; MPFR's default minimum
// exponent 1 - 2^30 (for its significands in [1/2, 1)) is the same.
inline constexpr std::int64_t kMinExponent = -(std::int64_t{1} << 30);
// Exponent range of doubles that are normal.
inline constexpr int kMinNormal = -1022, kMaxNormal = 1023;

inline std::uint64_t rounded_significand(std::uint64_t high, std::uint64_t low, std::int64_t& exponent);
inline std::uint64_t rounded_to_double(std::uint64_t significand);

}  // namespace extended_detail

// Round to nearest, ties to even: adding just under a half (a half when the
// last kept bit is odd) carries into the kept bits exactly when the rest is
// above a half, or a half with an odd last bit. A carry past the top (2^64,
// which is 2^63 of the next binade) moves the exponent.
inline std::uint64_t extended_detail::rounded_significand(std::uint64_t high, std::uint64_t low, std::int64_t& exponent) {
  const std::uint64_t bias = (kTopBit - 1) + (high & 1);
  const std::uint64_t significand = high + (low + bias < low ? 1 : 0);
  if (significand == 0) [[unlikely]] {
    ++exponent;
    return kTopBit;
  }
  return significand;
}

// The 53 bits a double keeps of a 64-bit significand, rounded to nearest
// with ties to even as above; 2^53 when the rounding carries past them.
inline std::uint64_t extended_detail::rounded_to_double(std::uint64_t significand) {
  const std::uint64_t kept = significand >> 11;
  return kept + (((significand & 0x7FF) + 0x3FF + (kept & 1)) >> 11);
}

// The integer arithmetic proper; the reference build has MPFR instead.
#ifndef OPHRYX_MPFR_ARITHMETIC

inline Extended Extended::round_and_pack(bool negative, std::int64_t exponent, u128 wide) {
  // Normalized on 64-bit words: GCC's code for variable 128-bit shifts is
  // much slower.
  std::uint64_t high = high_half(wide), low = low_half(wide);
  if (high == 0) [[unlikely]] {
    high = low;
    low = 0;
    exponent -= 64;
  }
  const int shift = std::countl_zero(high);
  high = (high << shift) | ((low >> 1) >> (63 - shift));
  low <<= shift;
  return round_normalized(negative, exponent - shift, high, low);
}

inline Extended Extended::round_and_pack_from_half(bool negative, std::int64_t exponent, u128 wide) {
  std::uint64_t high = high_half(wide), low = low_half(wide);
  const std::uint64_t shift = 1 - (high >> 63);
  high = (high << shift) | ((low >> 63) & shift);
  low <<= shift;
  return round_normalized(negative, exponent - static_cast<std::int64_t>(shift), high, low);
}

inline Extended Extended::round_normalized(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t low) {
  using namespace extended_detail;
  // One test for both ends: from kMinExponent to kOverflowExponent - 2 even
  // a carry of the rounding stays in range; the rest takes the slow path.
  if (static_cast<std::uint64_t>(exponent - kMinExponent) > static_cast<std::uint64_t>(kOverflowExponent - 2 - kMinExponent))
      [[unlikely]] {
    return round_out_of_range(negative, exponent, high, low);
  }
  const std::uint64_t significand = rounded_significand(high, low, exponent);
  return Extended(negative, static_cast<std::int32_t>(exponent), significand);
}

inline Extended::Extended(double value) {
  const DoubleBits bits = DoubleBits::of(value);
  negative_ = bits.negative;
  if (bits.is_normal()) {
    significand_ = bits.significand() << 11;
    exponent_ = bits.exponent();
  } else if (bits.is_zero()) {
    significand_ = 0;
    exponent_ = 0;
  } else {
    *this = from_unusual_double(value);  // subnormal, or an infinity or NaN that stops the run
  }
}

inline Extended::Extended(int value) {
  negative_ = value < 0;
  const std::uint64_t magnitude = negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (magnitude == 0) {
    significand_ = 0;
    exponent_ = 0;
    return;
  }
  const int shift = std::countl_zero(magnitude);
  significand_ = magnitude << shift;
  exponent_ = 63 - shift;
}

inline Extended Extended::exact(std::uint64_t integer, int power) {
  if (integer == 0) return Extended(false, 0, 0);
  return round_and_pack(false, static_cast<std::int64_t>(power) + 127, integer);
}

inline Extended Extended::rounded(u128 integer, int power) {
  return round_and_pack(false, static_cast<std::int64_t>(power) + 127, integer);
}

inline double Extended::to_double() const {
  using namespace extended_detail;
  // Normal doubles below 2^1023, where no rounding carries out of range;
  // zeros, subnormals and the top binade take the slow path.
  if (static_cast<std::uint32_t>(exponent_ - kMinNormal) >= static_cast<std::uint32_t>(kMaxNormal - kMinNormal) ||
      significand_ == 0) [[unlikely]] {
    return to_double_beyond_normal();
  }
  return DoubleBits::with_hidden_bit(negative_, exponent_, rounded_to_double(significand_));
}

[[gnu::always_inline]] inline Extended Extended::add(const Extended& a, const Extended& b, bool negate_b) {
  const bool b_negative = b.negative_ != negate_b;
  if (((a.significand_ & b.significand_) >> 63) == 0) [[unlikely]] {  // a zero operand
    if (b.significand_ != 0) return Extended(b_negative, b.exponent_, b.significand_);
    if (a.significand_ != 0) return a;
    return Extended(a.negative_ && b_negative, 0, 0);  // -0 only for (-0) + (-0)
  }
  // The operand of the larger exponent (a when they are equal) is "large",
  // the other is shifted into place below it.
  const bool b_larger = b.exponent_ > a.exponent_;
  const std::uint64_t large = b_larger ? b.significand_ : a.significand_;
  const std::uint64_t small = b_larger ? a.significand_ : b.significand_;
  const std::int32_t exponent = b_larger ? b.exponent_ : a.exponent_;
  const int distance = b_larger ? b.exponent_ - a.exponent_ : a.exponent_ - b.exponent_;
  const bool large_negative = b_larger ? b_negative : a.negative_;
  const bool subtract = a.negative_ != b_negative;
  if (distance > 62) [[unlikely]] return add_far_apart(large_negative, exponent, large, small, distance, subtract);
  // Both significands in 128 bits, the large one at bit 125 and the small
  // one shifted into place: nothing is dropped, so the sum or difference is
  // exact, and below 2^127, so that bit 127 of the two's complement result
  // is its sign. A difference turns negative only for equal exponents and
  // the larger significand in "small"; then the result takes small's sign.
  const u128 large_wide = (static_cast<u128>(large >> 2) << 64) | (large << 62);
  const u128 small_wide = (static_cast<u128>((small >> 2) >> distance) << 64) | (small << (62 - distance));
  const u128 wide = large_wide + (subtract ? 0 - small_wide : small_wide);
  const bool flipped = (high_half(wide) >> 63) != 0;
  const u128 magnitude = flipped ? 0 - wide : wide;
  if (magnitude == 0) [[unlikely]] return Extended(false, 0, 0);  // x - x is +0 when rounding to nearest
  return round_and_pack(large_negative != flipped, std::int64_t{exponent} + 2, magnitude);
}

inline Extended operator+(const Extended& a, const Extended& b) { return Extended::add(a, b, false); }

// The product a × b in [2^126, 2^128) of the two significands, rounded as
// `operator*` rounds it, and the sum inline: for a normal b and a c that
// is normal or zero (a + ±0 is a, a non-zero); anything else takes the
// operations one by one.
[[gnu::always_inline]] inline double Extended::multiply_add_stored(const Extended& a, double b, double c) {
  const DoubleBits b_bits = DoubleBits::of(b), c_bits = DoubleBits::of(c);
  const bool c_zero = c_bits.is_zero();
  if (a.significand_ == 0 || !b_bits.is_normal() || (!c_bits.is_normal() && !c_zero)) [[unlikely]] {
    return (a * Extended(b) + Extended(c)).to_double();
  }
  const Extended product =
      round_and_pack_from_half(a.negative_ != b_bits.negative, std::int64_t{a.exponent_} + b_bits.exponent() + 1,
                               multiply_wide(a.significand_, b_bits.significand() << 11));
  if (c_zero) return product.to_double();
  const Extended addend(c_bits.negative, c_bits.exponent(), c_bits.significand() << 11);
  return add(product, addend, false).to_double();
}
inline Extended operator-(const Extended& a, const Extended& b) { return Extended::add(a, b, true); }

inline Extended operator*(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (((a.significand_ & b.significand_) >> 63) == 0) return Extended(negative, 0, 0);  // a zero operand
  if (b.significand_ == extended_detail::kTopBit) {  // a power of two: the product is exact
    return Extended::round_normalized(negative, std::int64_t{a.exponent_} + b.exponent_, a.significand_, 0);
  }
  // The exact product, in [2^126, 2^128).
  return Extended::round_and_pack_from_half(negative, std::int64_t{a.exponent_} + b.exponent_ + 1,
                                  multiply_wide(a.significand_, b.significand_));
}

inline Extended operator/(const Extended& a, const Extended& b) {
  using namespace extended_detail;
  const bool negative = a.negative_ != b.negative_;
  if (b.significand_ == 0) [[unlikely]] Extended::stop_division_by_zero(a);
  if (a.significand_ == 0) return Extended(negative, 0, 0);
  const std::int64_t exponent = std::int64_t{a.exponent_} - b.exponent_;
  if (b.significand_ == kTopBit) {  // a power of two: the quotient is exact
    return Extended::round_normalized(negative, exponent, a.significand_, 0);
  }
  // A 64-bit quotient with its top bit set: a.significand * 2^64 / b when
  // a's significand is the smaller, else a.significand * 2^63 / b. The
  // remainder then decides the rounding exactly: it stands below the
  // quotient as a half (2^63), more or less than a half, or nothing.
  const bool smaller = a.significand_ < b.significand_;
  const QuotientRemainder division = divide_normalized(smaller ? a.significand_ : a.significand_ >> 1,
                                                       smaller ? 0 : a.significand_ << 63, b.significand_);
  const std::uint64_t r = division.remainder, rest = b.significand_ - r;
  const std::uint64_t below = (static_cast<std::uint64_t>(r >= rest) << 63) | static_cast<std::uint64_t>(r != rest && r != 0);
  const u128 wide = (static_cast<u128>(division.quotient) << 64) | below;
  return Extended::round_and_pack_from_half(negative, exponent - (smaller ? 1 : 0), wide);
}

#endif  // OPHRYX_MPFR_ARITHMETIC

}  // namespace ophryx
