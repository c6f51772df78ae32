#pragma once

// Unsigned 128-bit integers and the few operations on them that the exact
// arithmetic is built from. Every operation here is integer arithmetic, so
// its results are the same on every compiler and processor; only the speed
// differs. Nothing here calls the compiler's 128-bit division routine.

#include <bit>
#include <cstdint>

namespace ophryx {

__extension__ typedef unsigned __int128 u128;  // GCC and Clang, MinGW included
__extension__ typedef __int128 i128;

inline u128 multiply_wide(std::uint64_t a, std::uint64_t b) { return static_cast<u128>(a) * b; }

inline std::uint64_t high_half(u128 x) { return static_cast<std::uint64_t>(x >> 64); }
inline std::uint64_t low_half(u128 x) { return static_cast<std::uint64_t>(x); }

// floor(a * b / 2^64).
inline std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b) { return high_half(multiply_wide(a, b)); }

// x / 2^shift, truncated, for any shift >= 0 (0 from 64 on).
inline std::uint64_t shift_right(std::uint64_t x, int shift) { return shift >= 64 ? 0 : x >> shift; }
inline u128 shift_right(u128 x, int shift) { return shift >= 128 ? 0 : x >> shift; }

// round(2^power / divisor) for a divisor with an odd factor (no ties), at
// compile time.
consteval std::uint64_t rounded_power_quotient(int power, std::uint64_t divisor) {
  return static_cast<std::uint64_t>(((static_cast<u128>(1) << power) + divisor / 2) / divisor);
}

// Leading zero bits; 128 for zero.
inline int count_leading_zeros(u128 x) {
  const std::uint64_t high = high_half(x);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(low_half(x));
}

// x / 2^shift with the bits shifted out folded into bit 0 ("jammed"), so
// that a later rounding at least two bits above bit 0 still sees whether
// anything non-zero was dropped. For x < 2^127 and any shift >= 0; no
// branch.
inline u128 shift_right_jamming(u128 x, int shift) {
  shift = shift < 127 ? shift : 127;  // from 127 on only the jammed bit can remain
  const u128 dropped = (x << (127 - shift)) << 1;
  return (x >> shift) | (dropped != 0 ? 1 : 0);
}

// The top 128 bits of the 256-bit product a * b, truncated: the result R
// satisfies a*b/2^128 - 3 < R <= a*b/2^128. The low product of the two
// low halves is left out and the two middle products are truncated.
inline u128 multiply_high(u128 a, u128 b) {
  const std::uint64_t a1 = high_half(a), a0 = low_half(a);
  const std::uint64_t b1 = high_half(b), b0 = low_half(b);
  return multiply_wide(a1, b1) + high_half(multiply_wide(a1, b0)) + high_half(multiply_wide(a0, b1));
}

// floor(a * b / 2^64) for a 64-bit a, truncated as above: a*b/2^64 - 1 < R
// <= a*b/2^64.
inline u128 multiply_high(std::uint64_t a, u128 b) {
  return multiply_wide(a, high_half(b)) + high_half(multiply_wide(a, low_half(b)));
}

// Words of kBits bits, 64 or (for the arithmetic checked at a reduced
// width) fewer, held in the low bits of a 64-bit integer, and their
// double-width products and dividends in a u128.
template <int kBits>
struct Words {
  static_assert(kBits % 2 == 0 && kBits >= 6 && kBits <= 64);
  static constexpr std::uint64_t kMask = ~std::uint64_t{0} >> (64 - kBits);
  static constexpr std::uint64_t kTopBit = std::uint64_t{1} << (kBits - 1);

  static std::uint64_t high(u128 x) { return static_cast<std::uint64_t>(x >> kBits); }
  static std::uint64_t low(u128 x) { return static_cast<std::uint64_t>(x) & kMask; }
  static u128 join(std::uint64_t high, std::uint64_t low) { return (static_cast<u128>(high) << kBits) | low; }
  // Leading zero bits of a word; kBits for zero.
  static int leading_zeros(std::uint64_t x) { return std::countl_zero(x) - (64 - kBits); }
};

struct QuotientRemainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (high * 2^kBits + low) divided by `divisor`, for kBits-bit words with
// high < divisor and divisor >= 2^(kBits - 1), so that the quotient fits a
// word. Schoolbook division in two digits of kBits / 2 bits, each estimated
// with one hardware division and corrected at most twice (Knuth, TAOCP
// vol. 2, 4.3.1, algorithm D).
template <int kBits = 64>
inline QuotientRemainder divide_normalized_by_digits(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  constexpr int kDigitBits = kBits / 2;
  constexpr std::uint64_t kBase = std::uint64_t{1} << kDigitBits;
  const std::uint64_t d1 = divisor >> kDigitBits, d0 = divisor & (kBase - 1);
  const std::uint64_t n1 = low >> kDigitBits, n0 = low & (kBase - 1);

  // One digit of the quotient of (top * kBase + next) by divisor, where
  // top < divisor; gives the digit and leaves the remainder in `top`.
  auto digit = [&](std::uint64_t& top, std::uint64_t next) {
    std::uint64_t q = top / d1;
    std::uint64_t r = top - q * d1;
    while (q >= kBase || q * d0 > ((r << kDigitBits) | next)) {
      --q;
      r += d1;
      if (r >= kBase) break;
    }
    // modulo the word: the true remainder is below divisor
    top = ((top << kDigitBits) + next - q * divisor) & Words<kBits>::kMask;
    return q;
  };
  std::uint64_t top = high;
  const std::uint64_t q1 = digit(top, n1);
  const std::uint64_t q0 = digit(top, n0);
  return {(q1 << kDigitBits) | q0, top};
}

// The same for 64-bit words, with the processor's 128-by-64 division where
// there is one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline QuotientRemainder divide_normalized_64(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  std::uint64_t quotient, remainder;
  __asm__("divq %[divisor]"
          : "=a"(quotient), "=d"(remainder)
          : [divisor] "rm"(divisor), "a"(low), "d"(high)
          : "cc");
  return {quotient, remainder};
}
#else
inline QuotientRemainder divide_normalized_64(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  return divide_normalized_by_digits(high, low, divisor);
}
#endif

// The division of kBits-bit words that the arithmetic uses.
template <int kBits = 64>
inline QuotientRemainder divide_normalized(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  if constexpr (kBits == 64) {
    return divide_normalized_64(high, low, divisor);
  } else {
    return divide_normalized_by_digits<kBits>(high, low, divisor);
  }
}

}  // namespace ophryx
