#pragma once

#include <bit>
#include <cstdint>

namespace ophryx {

// The three fields of an IEEE 754 binary format: the sign, kExponentBits of
// biased exponent and kFractionBits of fraction. For a double (11 and 52) a
// normal value (biased 1 to 2046) is (-1)^negative (2^52 + fraction)
// 2^(biased - 1075); a zero or subnormal (biased 0) is (-1)^negative
// fraction 2^-1074; biased 2047 holds the infinities and NaNs. A smaller
// format of the same shape has the same rules with its own widths. The one
// place where a double is taken apart or put together.
//
// `Format` gives the widths, the C++ type of a value, and its bits in the
// low bits of a 64-bit word (`bits`, `value`).
template <class Format>
struct FloatBits {
  using Value = typename Format::Value;
  static constexpr int kFractionBits = Format::kFractionBits;
  static constexpr int kExponentBits = Format::kExponentBits;
  static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
  static constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;
  static constexpr int kSignShift = kFractionBits + kExponentBits;
  static constexpr std::uint64_t kSignBit = std::uint64_t{1} << kSignShift;
  static constexpr int kBias = (1 << (kExponentBits - 1)) - 1;
  static constexpr int kBiasedInfinite = (1 << kExponentBits) - 1;
  // The exponents of the normal values: 2^kMinNormal to just below 2^(kMaxNormal + 1).
  static constexpr int kMinNormal = 1 - kBias, kMaxNormal = kBias;

  bool negative = false;
  int biased = 0;
  std::uint64_t fraction = 0;

  static constexpr FloatBits of(Value value) {
    const std::uint64_t bits = Format::bits(value);
    return {(bits & kSignBit) != 0, static_cast<int>(bits >> kFractionBits) & kBiasedInfinite, bits & kFractionMask};
  }

  constexpr bool is_normal() const { return static_cast<unsigned>(biased - 1) < kBiasedInfinite - 1; }
  constexpr bool is_zero() const { return biased == 0 && fraction == 0; }

  // For a normal value: the significand with its hidden bit, and the
  // exponent e of value = significand 2^(e - kFractionBits).
  constexpr std::uint64_t significand() const { return fraction | kHiddenBit; }
  constexpr int exponent() const { return biased - kBias; }

  constexpr Value value() const {
    return Format::value((static_cast<std::uint64_t>(negative) << kSignShift) | (static_cast<std::uint64_t>(biased) << kFractionBits) | fraction);
  }

  // The magnitude (-1)^negative significand 2^(exponent - kFractionBits)
  // for a significand from 2^kFractionBits to 2^(kFractionBits + 1)
  // inclusive: a significand rounded up to 2^(kFractionBits + 1) carries
  // into the exponent field, as a rounding must; an exponent past
  // kMaxNormal gives the infinity's bits, which the caller tells apart by
  // `of(...).biased`.
  static constexpr Value with_hidden_bit(bool negative, int exponent, std::uint64_t significand) {
    return Format::value((static_cast<std::uint64_t>(negative) << kSignShift) +
                         (static_cast<std::uint64_t>(exponent + kBias - 1) << kFractionBits) + significand);
  }

  // The value with these bits, from a zero or subnormal up.
  static constexpr Value from_bits(std::uint64_t bits) { return Format::value(bits); }
};

// IEEE 754 double.
struct DoubleFormat {
  using Value = double;
  static constexpr int kFractionBits = 52;
  static constexpr int kExponentBits = 11;
  static constexpr std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }
  static constexpr double value(std::uint64_t bits) { return std::bit_cast<double>(bits); }
};

using DoubleBits = FloatBits<DoubleFormat>;

}  // namespace ophryx
