#include "common/value_text/value_field.h"

#include <mpfr.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/arithmetic/double_bits.h"
#include "common/arithmetic/wide_integer.h"

namespace ophryx {
namespace {

constexpr std::uint64_t kTen14 = 100'000'000'000'000;  // 1 followed by 14 zeros
constexpr std::uint64_t kTen15 = kTen14 * 10;
constexpr std::uint64_t kTen16 = kTen15 * 10;
constexpr std::uint64_t kTen17 = kTen16 * 10;

// A positive finite magnitude truncated to 17 significant digits:
// digits * 10^(exponent - 16) <= magnitude < (digits + 1) * 10^(exponent - 16),
// with 10^16 <= digits < 10^17. Zero is digits 0, exponent 0.
struct Truncated17 {
  std::uint64_t digits;
  int exponent;
};

// The field's digits after both roundings: d1..d15 as one integer
// (10^14 <= digits < 10^15, or 0 for zero) and the power of ten of d1.
struct Rounded15 {
  std::uint64_t digits;
  int exponent;
};

// 5^k for k = 0..55, the largest power of five below 2^128.
constexpr int kMaxFivePower = 55;
constexpr auto kFivePowers = [] {
  std::array<u128, kMaxFivePower + 1> powers{};
  powers[0] = 1;
  for (int k = 1; k <= kMaxFivePower; ++k) powers[k] = powers[k - 1] * 5;
  return powers;
}();

// floor(log10(2^e)) for |e| <= 1100, which covers every double: 78913 / 2^18
// is log10 2 within 8e-7, close enough there, as the check below finds for
// each such e against log10 2 to 64 bits, 0x4D104D427DE7FBCC / 2^64.
constexpr int floor_log10_pow2(int e) { return (e * 78913) >> 18; }

constexpr bool floor_log10_pow2_holds() {
  constexpr i128 kLog10Of2 = 0x4D104D427DE7FBCC;
  for (int e = -1100; e <= 1100; ++e) {
    const i128 scaled = e * kLog10Of2;  // e log10 2 times 2^64, truncated toward minus infinity below
    const auto floor = static_cast<int>(scaled >= 0 ? scaled >> 64 : -((-scaled + ((i128{1} << 64) - 1)) >> 64));
    if (floor_log10_pow2(e) != floor) return false;
  }
  return true;
}
static_assert(floor_log10_pow2_holds());

// Exact truncation by MPFR: the double fits a 53-bit mpfr_t exactly, and
// get_str rounds toward zero correctly, so the 17 digits are the leading
// digits of the exact decimal expansion. Works for every positive double.
Truncated17 truncate_by_mpfr(double magnitude) {
  MPFR_DECL_INIT(x, 53);
  mpfr_set_d(x, magnitude, MPFR_RNDN);
  char text[24];  // get_str needs max(17 + 2, 7)
  mpfr_exp_t point = 0;
  mpfr_get_str(text, &point, 10, 17, x, MPFR_RNDZ);
  std::uint64_t digits = 0;
  for (int i = 0; i < 17; ++i) digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
  return {digits, static_cast<int>(point) - 1};  // MPFR reads 0.d1d2... * 10^point
}

// Exact truncation with integer arithmetic for a normal magnitude
// m * 2^q (2^52 <= m < 2^53) of exponent E0 = floor(log10 2^(q+52)) with
// 0 <= 16 - E0 <= 55, i.e. about 1e-39 to 1e17, where the tables' values lie.
// floor(m * 2^q * 10^k) = floor(m * 5^k * 2^(q+k)) with m * 5^k < 2^181,
// held in 192 bits; the result is below 2 * 10^17.
Truncated17 truncate_by_integers(std::uint64_t m, int q, int e0) {
  const int k = 16 - e0;
  const u128 five = kFivePowers[k];
  const u128 low_product = static_cast<u128>(m) * static_cast<std::uint64_t>(five);
  const u128 high = (low_product >> 64) + static_cast<u128>(m) * static_cast<std::uint64_t>(five >> 64);
  const std::uint64_t low = static_cast<std::uint64_t>(low_product);
  const int shift = q + k;
  std::uint64_t digits = 0;
  if (shift >= 0) {
    digits = low << shift;  // the product is below 2^58 here, so high is 0
  } else if (-shift >= 64) {
    digits = static_cast<std::uint64_t>(high >> (-shift - 64));
  } else {
    digits = static_cast<std::uint64_t>((high << (64 + shift)) | (low >> -shift));
  }
  // The magnitude lies in [10^E0, 2 * 10^(E0+1)): one more digit means E0 + 1.
  if (digits >= kTen17) return {digits / 10, e0 + 1};  // floor(floor(x) / 10) = floor(x / 10)
  return {digits, e0};
}

Truncated17 truncate_to_17_digits(double magnitude) {
  if (magnitude == 0) return {0, 0};
  const DoubleBits bits = DoubleBits::of(magnitude);
  if (bits.biased != 0) {  // normal; subnormals go to MPFR
    const std::uint64_t m = bits.significand();
    const int q = bits.exponent() - DoubleBits::kFractionBits;
    const int e0 = floor_log10_pow2(q + 52);
    if (e0 <= 16 && 16 - e0 <= kMaxFivePower) return truncate_by_integers(m, q, e0);
  }
  return truncate_by_mpfr(magnitude);
}

// Round half up to 16 digits (the 17th digit of the truncation decides, since
// the rest of the exact expansion is below one unit of it), then half up from
// those 16 digits to 15. A carry past the first digit gives the next exponent.
Rounded15 round_twice(Truncated17 t) {
  std::uint64_t sixteen = t.digits / 10 + (t.digits % 10 >= 5 ? 1 : 0);
  int exponent = t.exponent;
  if (sixteen == kTen16) {
    sixteen = kTen15;
    ++exponent;
  }
  std::uint64_t fifteen = sixteen / 10 + (sixteen % 10 >= 5 ? 1 : 0);
  if (fifteen == kTen15) {
    fifteen = kTen14;
    ++exponent;
  }
  return {fifteen, exponent};
}

// " d.dddddddddddddde+XXX" or "-d.dddddddddddddde-XXX": exactly 22 columns.
ValueField lay_out(bool negative, Rounded15 r) {
  ValueField field{};
  field[0] = negative ? '-' : ' ';
  std::uint64_t digits = r.digits;
  for (int column = 16; column >= 3; --column) {  // d15 back to d2
    field[column] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  field[1] = static_cast<char>('0' + digits);
  field[2] = '.';
  field[17] = 'e';
  field[18] = r.exponent < 0 ? '-' : '+';
  int e = std::abs(r.exponent);
  for (int column = 21; column >= 19; --column) {
    field[column] = static_cast<char>('0' + e % 10);
    e /= 10;
  }
  return field;
}

// Infinities and NaNs never reach a table; they get what "%22.14e" prints
// for them: "inf", "-inf", "nan" or "-nan", right-justified.
ValueField lay_out_non_finite(double value) {
  ValueField field;
  field.fill(' ');
  const char* word = std::isnan(value) ? "nan" : "inf";
  for (int i = 0; i < 3; ++i) field[19 + i] = word[i];
  if (std::signbit(value)) field[18] = '-';
  return field;
}

}  // namespace

ValueField format_value(double value) {
  if (!std::isfinite(value)) return lay_out_non_finite(value);
  // A pass writes the values of a step to their tables and then shows them
  // on the progress line: the fields of the last two values are kept for
  // their second time.
  struct Kept {
    std::uint64_t bits;
    ValueField field;
  };
  static const ValueField zero = lay_out(false, round_twice(truncate_to_17_digits(0.0)));
  static std::array<Kept, 2> kept{{{0, zero}, {0, zero}}};
  static std::size_t older = 0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (const Kept& recent : kept) {
    if (recent.bits == bits) return recent.field;
  }
  const bool negative = value < 0;  // false for negative zero
  kept[older] = {bits, lay_out(negative, round_twice(truncate_to_17_digits(std::fabs(value))))};
  const ValueField& field = kept[older].field;
  older ^= 1;
  return field;
}

}  // namespace ophryx
