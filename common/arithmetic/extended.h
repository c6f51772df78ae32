#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "common/arithmetic/double_bits.h"
#include "common/arithmetic/wide_integer.h"

namespace ophryx {

// The shape of the arithmetic the tables are computed with: 64-bit
// significands, results from 2^-(2^30) to just below 2^16384, stored to
// double.
struct ExtendedFormat64 {
  static constexpr int kSignificandBits = 64;
  // A rounded result of 2^kOverflowExponent or more overflows the format.
  static constexpr std::int64_t kOverflowExponent = 16384;
  // The smallest magnitude kept is 2^kMinExponent; MPFR's default minimum
  // exponent 1 - 2^30 (for its significands in [1/2, 1)) is the same.
  static constexpr std::int64_t kMinExponent = -(std::int64_t{1} << 30);
  using Stored = DoubleFormat;
};

// Significand bits of every intermediate result (and of the inner working
// of sin, cos and atan).
inline constexpr int kExtendedPrecision = ExtendedFormat64::kSignificandBits;

// A real number with a P-bit significand, P = Format::kSignificandBits (64
// for `Extended`, the only one the programs use; the same code at a few
// bits, but for the division of words, which is the processor's at 64 bits
// on x86-64, is checked against MPFR for every operand). Every operation
// rounds its exact result once to P bits, to nearest with ties to even;
// `to_stored` rounds once more, with gradual underflow, where a value is
// stored (to double for `Extended`). This is the precision the tables were
// always computed with, so it decides the last digit of many table lines.
//
// An invalid operation, a division by zero or an overflow (a result of
// 2^kOverflowExponent or more, which leaves the format, or beyond the
// stored format when the value is stored) is trapped: reported through the
// fault hook (faults.h). Below, the exponent reaches down to kMinExponent,
// where results round to zero as MPFR's exponent range has them; nothing is
// trapped there.
//
// The operations are carried out on integers here (see `round_and_pack`);
// with OPHRYX_MPFR_ARITHMETIC set, every one of them is done by GNU MPFR at
// precision 64 instead, the reference that the integer form must equal.
// The rare paths are in extended_rare_paths.h, compiled once for
// `Extended` in extended.cpp.
template <class Format>
class BasicExtended {
 public:
  using StoredBits = FloatBits<typename Format::Stored>;
  using Stored = typename StoredBits::Value;
  static constexpr int kBits = Format::kSignificandBits;

  BasicExtended(Stored value);                                        // exact
  BasicExtended(int value) requires(Format::kSignificandBits >= 32);  // exact

  // integer * 2^power, exactly for an integer below 2^P (for `Extended`
  // every 64-bit integer), rounded once for one below 2^(2P). Zero gives +0.
  static BasicExtended exact(std::uint64_t integer, int power);
  // integer * 2^power rounded once to P bits, for a non-zero integer
  // below 2^(2P - 1) whose bit 0 may stand for more non-zero bits below it
  // (jammed, see `shift_right_jamming`).
  static BasicExtended rounded(u128 integer, int power);

  // The exact value: (-1)^negative * significand * 2^(exponent - (P - 1)),
  // the significand in [2^(P - 1), 2^P), or 0 for a zero (exponent 0).
  struct Parts {
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
  };
  Parts parts() const { return {negative_, exponent_, significand_}; }

  // Rounded once more to the stored format (double for `Extended`).
  Stored to_stored() const;
  double to_double() const requires(std::is_same_v<Stored, double>) { return to_stored(); }

  // (a * b + c).to_stored(), with the same two roundings to P bits and the
  // store; b and c are converted exactly.
  static Stored multiply_add_stored(const BasicExtended& a, Stored b, Stored c);

  friend BasicExtended operator+(const BasicExtended& a, const BasicExtended& b) { return add(a, b, false); }
  friend BasicExtended operator-(const BasicExtended& a, const BasicExtended& b) { return add(a, b, true); }
  friend BasicExtended operator*(const BasicExtended& a, const BasicExtended& b) { return multiply(a, b); }
  friend BasicExtended operator/(const BasicExtended& a, const BasicExtended& b) { return divide(a, b); }

 private:
  friend class ExtendedMpfr;  // the reference build's bridge to MPFR
  using W = Words<kBits>;
  static constexpr std::uint64_t kTopBit = W::kTopBit;
  static constexpr int kStoredBits = StoredBits::kFractionBits + 1;
  static constexpr int kMinNormal = StoredBits::kMinNormal, kMaxNormal = StoredBits::kMaxNormal;
  static constexpr std::int64_t kOverflowExponent = Format::kOverflowExponent, kMinExponent = Format::kMinExponent;
  // Every stored value, subnormals included, converts exactly.
  static_assert(kStoredBits <= kBits && kMinExponent <= kMinNormal - StoredBits::kFractionBits &&
                kMaxNormal < kOverflowExponent);

  constexpr BasicExtended(bool negative, std::int32_t exponent, std::uint64_t significand)
      : significand_(significand), exponent_(exponent), negative_(negative) {}

  // The one rounding of every operation: the exact result is
  // (-1)^negative * wide * 2^(exponent - (2P - 1)), 0 < wide < 2^(2P),
  // possibly with jammed bits below (see `shift_right_jamming`).
  static BasicExtended round_and_pack(bool negative, std::int64_t exponent, u128 wide);
  // The same for wide >= 2^(2P - 2) (products and quotients), normalized by
  // at most one bit without counting zeros.
  static BasicExtended round_and_pack_from_half(bool negative, std::int64_t exponent, u128 wide);
  // The rounding proper, of high * 2^P + low with high's top bit set.
  static BasicExtended round_normalized(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t low);
  static BasicExtended underflow(bool negative, std::int64_t exponent, u128 wide);
  static BasicExtended round_out_of_range(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t low);
  static BasicExtended add(const BasicExtended& a, const BasicExtended& b, bool negate_b);
  static BasicExtended add_far_apart(bool negative, std::int32_t exponent, std::uint64_t large, std::uint64_t small,
                                     int distance, bool subtract);
  static BasicExtended multiply(const BasicExtended& a, const BasicExtended& b);
  static BasicExtended divide(const BasicExtended& a, const BasicExtended& b);
  static BasicExtended from_unusual_stored(Stored value);
  // The trapped faults of the arithmetic.
  [[noreturn]] static void stop_overflow();
  [[noreturn]] static void stop_division_by_zero(const BasicExtended& dividend);
  Stored to_stored_beyond_normal() const;

  // (-1)^negative * significand * 2^(exponent - (P - 1)), with significand
  // in [2^(P - 1), 2^P); a zero has significand 0 and keeps its sign.
  std::uint64_t significand_;
  std::int32_t exponent_;
  bool negative_;
};

// The rare paths of `Extended` are compiled once, in extended.cpp (or
// extended_mpfr.cpp), where it is instantiated explicitly.
using Extended = BasicExtended<ExtendedFormat64>;

namespace extended_detail {

// Round to nearest, ties to even, the P-bit words high * 2^P + low to the
// P bits of high: adding just under a half (a half when the last kept bit
// is odd) carries into the kept bits exactly when the rest is above a
// half, or a half with an odd last bit. A carry past the top (2^P, which
// is 2^(P - 1) of the next binade) moves the exponent.
template <int kBits>
inline std::uint64_t rounded_significand(std::uint64_t high, std::uint64_t low, std::int64_t& exponent) {
  using W = Words<kBits>;
  const std::uint64_t bias = (W::kTopBit - 1) + (high & 1);
  const std::uint64_t significand = (high + (((low + bias) & W::kMask) < low ? 1 : 0)) & W::kMask;
  if (significand == 0) [[unlikely]] {
    ++exponent;
    return W::kTopBit;
  }
  return significand;
}

// The kStoredBits a stored value keeps of a kBits-bit significand, rounded
// to nearest with ties to even as above; 2^kStoredBits when the rounding
// carries past them.
template <int kBits, int kStoredBits>
inline std::uint64_t rounded_to_stored(std::uint64_t significand) {
  constexpr int kDropped = kBits - kStoredBits;
  constexpr std::uint64_t kRest = (std::uint64_t{1} << kDropped) - 1;
  const std::uint64_t kept = significand >> kDropped;
  return kept + (((significand & kRest) + (kRest >> 1) + (kept & 1)) >> kDropped);
}

// The 53 bits a double keeps of a 64-bit significand.
inline std::uint64_t rounded_to_double(std::uint64_t significand) { return rounded_to_stored<64, 53>(significand); }

}  // namespace extended_detail

// The integer arithmetic proper; the reference build has MPFR instead.
#ifndef OPHRYX_MPFR_ARITHMETIC

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::round_and_pack(bool negative, std::int64_t exponent, u128 wide) {
  // Normalized on words: GCC's code for variable 128-bit shifts is much
  // slower.
  std::uint64_t high = W::high(wide), low = W::low(wide);
  if (high == 0) [[unlikely]] {
    high = low;
    low = 0;
    exponent -= kBits;
  }
  const int shift = W::leading_zeros(high);
  high = (high << shift) | ((low >> 1) >> (kBits - 1 - shift));
  low = (low << shift) & W::kMask;
  return round_normalized(negative, exponent - shift, high, low);
}

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::round_and_pack_from_half(bool negative, std::int64_t exponent,
                                                                             u128 wide) {
  std::uint64_t high = W::high(wide), low = W::low(wide);
  const std::uint64_t shift = 1 - (high >> (kBits - 1));
  high = (high << shift) | ((low >> (kBits - 1)) & shift);
  low = (low << shift) & W::kMask;
  return round_normalized(negative, exponent - static_cast<std::int64_t>(shift), high, low);
}

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::round_normalized(bool negative, std::int64_t exponent,
                                                                     std::uint64_t high, std::uint64_t low) {
  // One test for both ends: from kMinExponent to kOverflowExponent - 2 even
  // a carry of the rounding stays in range; the rest takes the slow path.
  if (static_cast<std::uint64_t>(exponent - kMinExponent) > static_cast<std::uint64_t>(kOverflowExponent - 2 - kMinExponent))
      [[unlikely]] {
    return round_out_of_range(negative, exponent, high, low);
  }
  const std::uint64_t significand = extended_detail::rounded_significand<kBits>(high, low, exponent);
  return BasicExtended(negative, static_cast<std::int32_t>(exponent), significand);
}

template <class Format>
inline BasicExtended<Format>::BasicExtended(Stored value) {
  const StoredBits bits = StoredBits::of(value);
  negative_ = bits.negative;
  if (bits.is_normal()) {
    significand_ = bits.significand() << (kBits - kStoredBits);
    exponent_ = bits.exponent();
  } else if (bits.is_zero()) {
    significand_ = 0;
    exponent_ = 0;
  } else {
    *this = from_unusual_stored(value);  // subnormal, or an infinity or NaN that stops the run
  }
}

template <class Format>
inline BasicExtended<Format>::BasicExtended(int value) requires(Format::kSignificandBits >= 32) {
  negative_ = value < 0;
  const std::uint64_t magnitude = negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (magnitude == 0) {
    significand_ = 0;
    exponent_ = 0;
    return;
  }
  const int shift = W::leading_zeros(magnitude);
  significand_ = magnitude << shift;
  exponent_ = kBits - 1 - shift;
}

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::exact(std::uint64_t integer, int power) {
  if (integer == 0) return BasicExtended(false, 0, 0);
  return round_and_pack(false, static_cast<std::int64_t>(power) + (2 * kBits - 1), integer);
}

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::rounded(u128 integer, int power) {
  return round_and_pack(false, static_cast<std::int64_t>(power) + (2 * kBits - 1), integer);
}

template <class Format>
inline auto BasicExtended<Format>::to_stored() const -> Stored {
  // Normal values below 2^kMaxNormal, where no rounding carries out of
  // range; zeros, subnormals and the top binade take the slow path.
  if (static_cast<std::uint32_t>(exponent_ - kMinNormal) >= static_cast<std::uint32_t>(kMaxNormal - kMinNormal))
      [[unlikely]] {
    return to_stored_beyond_normal();
  }
  if (significand_ == 0) [[unlikely]] return to_stored_beyond_normal();
  return StoredBits::with_hidden_bit(negative_, exponent_,
                                     extended_detail::rounded_to_stored<kBits, kStoredBits>(significand_));
}

template <class Format>
[[gnu::always_inline]] inline BasicExtended<Format> BasicExtended<Format>::add(const BasicExtended& a,
                                                                               const BasicExtended& b, bool negate_b) {
  const bool b_negative = b.negative_ != negate_b;
  if (((a.significand_ & b.significand_) >> (kBits - 1)) == 0) [[unlikely]] {  // a zero operand
    if (b.significand_ != 0) return BasicExtended(b_negative, b.exponent_, b.significand_);
    if (a.significand_ != 0) return a;
    return BasicExtended(a.negative_ && b_negative, 0, 0);  // -0 only for (-0) + (-0)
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
  if (distance > kBits - 2) [[unlikely]] return add_far_apart(large_negative, exponent, large, small, distance, subtract);
  // Both significands in two words, the large one at bit 2P - 3 and the
  // small one shifted into place: nothing is dropped, so the sum or
  // difference is exact, and below 2^(2P - 1). Bit 127 of the two's
  // complement result is its sign: a difference turns negative only for
  // equal exponents and the larger significand in "small"; then the result
  // takes small's sign.
  const u128 large_wide = W::join(large >> 2, (large << (kBits - 2)) & W::kMask);
  const u128 small_wide = W::join((small >> 2) >> distance, (small << (kBits - 2 - distance)) & W::kMask);
  const u128 wide = large_wide + (subtract ? 0 - small_wide : small_wide);
  const bool flipped = (high_half(wide) >> 63) != 0;
  const u128 magnitude = flipped ? 0 - wide : wide;
  if (magnitude == 0) [[unlikely]] return BasicExtended(false, 0, 0);  // x - x is +0 when rounding to nearest
  return round_and_pack(large_negative != flipped, std::int64_t{exponent} + 2, magnitude);
}

// The product a × b in [2^(2P - 2), 2^(2P)) of the two significands,
// rounded as `operator*` rounds it, and the sum inline: for a normal b and
// a c that is normal or zero (p + ±0 is p for a non-zero p; a product that
// underflowed to ±0 takes the sum's rule for zeros); anything else takes
// the operations one by one.
template <class Format>
[[gnu::always_inline]] inline auto BasicExtended<Format>::multiply_add_stored(const BasicExtended& a, Stored b, Stored c)
    -> Stored {
  const StoredBits b_bits = StoredBits::of(b), c_bits = StoredBits::of(c);
  const bool c_zero = c_bits.is_zero();
  if (a.significand_ == 0 || !b_bits.is_normal() || (!c_bits.is_normal() && !c_zero)) [[unlikely]] {
    return (a * BasicExtended(b) + BasicExtended(c)).to_stored();
  }
  const BasicExtended product = round_and_pack_from_half(
      a.negative_ != b_bits.negative, std::int64_t{a.exponent_} + b_bits.exponent() + 1,
      multiply_wide(a.significand_, b_bits.significand() << (kBits - kStoredBits)));
  if (c_zero) {
    if (product.significand_ != 0) [[likely]] return product.to_stored();
    return BasicExtended(product.negative_ && c_bits.negative, 0, 0).to_stored();
  }
  const BasicExtended addend(c_bits.negative, c_bits.exponent(), c_bits.significand() << (kBits - kStoredBits));
  return add(product, addend, false).to_stored();
}

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::multiply(const BasicExtended& a, const BasicExtended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (((a.significand_ & b.significand_) >> (kBits - 1)) == 0) return BasicExtended(negative, 0, 0);  // a zero operand
  if (b.significand_ == kTopBit) {  // a power of two: the product is exact
    return round_normalized(negative, std::int64_t{a.exponent_} + b.exponent_, a.significand_, 0);
  }
  // The exact product, in [2^(2P - 2), 2^(2P)).
  return round_and_pack_from_half(negative, std::int64_t{a.exponent_} + b.exponent_ + 1,
                                  multiply_wide(a.significand_, b.significand_));
}

template <class Format>
inline BasicExtended<Format> BasicExtended<Format>::divide(const BasicExtended& a, const BasicExtended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (b.significand_ == 0) [[unlikely]] stop_division_by_zero(a);
  if (a.significand_ == 0) return BasicExtended(negative, 0, 0);
  const std::int64_t exponent = std::int64_t{a.exponent_} - b.exponent_;
  if (b.significand_ == kTopBit) {  // a power of two: the quotient is exact
    return round_normalized(negative, exponent, a.significand_, 0);
  }
  // A P-bit quotient with its top bit set: a.significand * 2^P / b when
  // a's significand is the smaller, else a.significand * 2^(P - 1) / b.
  // The remainder then decides the rounding exactly: it stands below the
  // quotient as a half (2^(P - 1)), more or less than a half, or nothing.
  const bool smaller = a.significand_ < b.significand_;
  const QuotientRemainder division =
      divide_normalized<kBits>(smaller ? a.significand_ : a.significand_ >> 1,
                               smaller ? 0 : (a.significand_ << (kBits - 1)) & W::kMask, b.significand_);
  const std::uint64_t r = division.remainder, rest = b.significand_ - r;
  const std::uint64_t below =
      (static_cast<std::uint64_t>(r >= rest) << (kBits - 1)) | static_cast<std::uint64_t>(r != rest && r != 0);
  return round_and_pack_from_half(negative, exponent - (smaller ? 1 : 0), W::join(division.quotient, below));
}

#endif  // OPHRYX_MPFR_ARITHMETIC

}  // namespace ophryx
