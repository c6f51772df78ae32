/*
 * Turns one double into a float, a fixed-point integer, a hexadecimal word or a C initializer, and
 * reads such words back. Both numeric conversions split the double into significand and exponent,
 * work out how many low bits to drop, and share one rounding helper. No state is kept between
 * calls, and input that an encoding cannot hold gives an empty optional, which callers must check
 * before they pass the number on as text.
 */
#include "common/value_text/value_encodings.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "common/arithmetic/double_bits.h"

namespace ophryx {
namespace {

struct FloatFormat {
  using Value = float;
  static constexpr int kFractionBits = 23;
  static constexpr int kExponentBits = 8;
  static constexpr std::uint64_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
  static constexpr float value(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }
};
using FloatBits32 = FloatBits<FloatFormat>;

// significand / 2^shift rounded to the nearest integer, ties to even.
std::uint64_t shifted_to_nearest_even(std::uint64_t significand, int shift) {
  if (shift <= 0) return significand << -shift;
  // This must come before the shifts below, since shifting a 64-bit integer by 64 or more is
  // undefined.
  if (shift >= 64) return 0;  // below half of 1: significands have at most 53 bits
  const std::uint64_t kept = significand >> shift;
  const std::uint64_t rest = significand & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // On a tie the odd integer moves up: 1.5 has kept 1 and becomes 2, while 0.5 has kept 0 and
  // stays 0.
  return kept + (rest > half || (rest == half && (kept & 1) != 0));
}

template <typename Number>
std::string exact_text(Number value, int digits_after_point) {
  char text[40];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits_after_point);
  // The longest text here, such as "-1.2345678901234567e-308", takes 24 characters. `to_chars`
  // writes no terminating zero, so the string ends at `result.ptr`.
  if (result.ec != std::errc()) std::abort();  // 40 bytes hold any such text
  return std::string(text, result.ptr);
}

}  // namespace

std::optional<float> nearest_float(double value) {
  const DoubleBits bits = DoubleBits::of(value);
  if (bits.biased == DoubleBits::kBiasedInfinite) return std::nullopt;
  if (!bits.is_normal()) return bits.negative ? -0.0f : 0.0f;  // a double subnormal is far below half the least float
  // value = significand 2^(exponent - 52); the float keeps 24 bits down to
  // 2^-126 and fewer below, to its least subnormal 2^-149.
  const int exponent = bits.exponent();
  if (exponent > FloatBits32::kMaxNormal) return std::nullopt;
  // The power of two of the float's last bit, held at -149 for subnormals. For 1.0 it is -23 and
  // 29 bits are dropped; for 2^-150 it is -149 and 53 are dropped, a tie that gives 0.
  const int last_place = (exponent >= FloatBits32::kMinNormal ? exponent : FloatBits32::kMinNormal) - 23;
  const std::uint64_t kept = shifted_to_nearest_even(bits.significand(), last_place - (exponent - 52));
  if (exponent < FloatBits32::kMinNormal) {  // a subnormal, or the least normal reached by rounding
    // `kept` goes in without removing a hidden bit: if rounding makes it 2^23, that bit lands in
    // the exponent field and gives 2^-126.
    return FloatBits32::from_bits((static_cast<std::uint64_t>(bits.negative) << FloatBits32::kSignShift) | kept);
  }
  const float nearest = FloatBits32::with_hidden_bit(bits.negative, exponent, kept);
  // 0x1.ffffffp127 passes the exponent check above but rounds up to 2^128, which shows only in the
  // finished float.
  if (FloatBits32::of(nearest).biased == FloatBits32::kBiasedInfinite) return std::nullopt;
  return nearest;
}

std::optional<std::int32_t> fixed_point(double value, int fraction_bits) {
  const DoubleBits bits = DoubleBits::of(value);
  if (bits.biased == DoubleBits::kBiasedInfinite || !(value >= -1.0 && value <= 1.0)) return std::nullopt;
  if (!bits.is_normal()) return 0;  // subnormals and zeros
  const std::int64_t one = std::int64_t{1} << fraction_bits;
  // For 0.5 in Q15 the exponent is -1, so 52 + 1 - 15 = 38 bits go and 2^52 becomes 2^14 = 16384.
  // The result needs 64 bits, as Q31 can reach 2^31 here.
  const auto magnitude = static_cast<std::int64_t>(
      shifted_to_nearest_even(bits.significand(), 52 - bits.exponent() - fraction_bits));
  if (!bits.negative) return static_cast<std::int32_t>(magnitude == one ? one - 1 : magnitude);
  return static_cast<std::int32_t>(-magnitude);
}

std::string twos_complement_word(std::int32_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  const auto bits = static_cast<std::uint32_t>(value);
  std::string word;
  // Digits above the width are dropped, so `value` must fit it: -32768 is ffff8000 in 32 bits and
  // gives "8000".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) word += kDigits[(bits >> shift) & 0xF];
  return word;
}

std::optional<std::int32_t> value_of_word(std::string_view word, int digits) {
  if (word.size() != static_cast<std::size_t>(digits)) return std::nullopt;
  std::uint32_t bits = 0;
  for (const char c : word) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'a' && c <= 'f')) return std::nullopt;
    bits = bits << 4 | static_cast<std::uint32_t>(digit ? c - '0' : c - 'a' + 10);
  }
  const int unused = 32 - 4 * digits;  // the sign bit of the word becomes the sign of the integer
  // "8000" moves up to 0x80000000, and the signed shift back copies the sign down, giving -32768.
  // `digits` must be 1 to 8 for the shift to be valid.
  return static_cast<std::int32_t>(bits << unused) >> unused;
}

std::string c_double_initializer(double value) { return exact_text(value, 16); }

// Without the suffix the literal would have type double in C.
std::string c_float_initializer(float value) { return exact_text(value, 8) + "f"; }

}  // namespace ophryx
