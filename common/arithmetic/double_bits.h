#pragma once

#include <bit>
#include <cstdint>

namespace ophryx {

// The three fields of an IEEE 754 double: the sign, 11 bits of biased
// exponent and 52 bits of fraction. A normal double (biased 1 to 2046) is
// (-1)^negative (2^52 + fraction) 2^(biased - 1075); a zero or subnormal
// (biased 0) is (-1)^negative fraction 2^-1074; biased 2047 holds the
// infinities and NaNs. The one place where a double is taken apart or put
// together.
struct DoubleBits {
  static constexpr int kFractionBits = 52;
  static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
  static constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;
  static constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  static constexpr int kBias = 1023;
  static constexpr int kBiasedInfinite = 0x7FF;

  bool negative = false;
  int biased = 0;
  std::uint64_t fraction = 0;

  static constexpr DoubleBits of(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return {(bits & kSignBit) != 0, static_cast<int>(bits >> kFractionBits) & kBiasedInfinite, bits & kFractionMask};
  }

  constexpr bool is_normal() const { return static_cast<unsigned>(biased - 1) < kBiasedInfinite - 1; }
  constexpr bool is_zero() const { return biased == 0 && fraction == 0; }

  // For a normal double: the 53-bit significand with its hidden bit, and the
  // exponent e of value = significand 2^(e - 52).
  constexpr std::uint64_t significand() const { return fraction | kHiddenBit; }
  constexpr int exponent() const { return biased - kBias; }

  constexpr double value() const {
    return std::bit_cast<double>((static_cast<std::uint64_t>(negative) << 63) |
                                 (static_cast<std::uint64_t>(biased) << kFractionBits) | fraction);
  }

  // The magnitude (-1)^negative significand 2^(exponent - 52) for a
  // significand from 2^52 to 2^53 inclusive: a significand rounded up to
  // 2^53 carries into the exponent field, as a rounding must; an exponent
  // past 1023 gives the infinity's bits, which the caller tells apart by
  // `of(...).biased`.
  static constexpr double with_hidden_bit(bool negative, int exponent, std::uint64_t significand) {
    return std::bit_cast<double>((static_cast<std::uint64_t>(negative) << 63) +
                                 (static_cast<std::uint64_t>(exponent + kBias - 1) << kFractionBits) + significand);
  }
};

}  // namespace ophryx
