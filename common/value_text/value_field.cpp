#include "common/value_text/value_field.h"

#include <mpfr.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// The fast way. The exact value's first 17 digits are T = floor(x 10^k),
// k = 16 - E0, from the 192-bit product of the significand with 5^k shifted
// left to fill 128 bits (exact for k <= 55), then shifted right. Both
// half-up roundings at once: to 16 digits up when the 17th is 5 or more,
// and then to 15 when the 16th so made is 5 or more, which together is up
// exactly when the last two of the 17 digits are 45 or more.

// The normal doubles' exponents q + 52 with 0 <= 16 - E0 <= 55.
constexpr int kFastLowest = -129, kFastHighest = 56;
// The fields' exponents there, and one carried past them, which no value
// reaches.
constexpr int kLeastExponent = -39, kGreatestExponent = 18;

// For each binade 2^e of the fast range: 5^k shifted left to fill 128 bits,
// the right shift that gives T from the top 128 bits of its product with a
// significand, and E0.
struct Binade {
  u128 five;
  int shift;
  int e0;
};

constexpr auto kBinades = [] {
  std::array<Binade, kFastHighest - kFastLowest + 1> binades{};
  for (int e = kFastLowest; e <= kFastHighest; ++e) {
    const int e0 = floor_log10_pow2(e);
    const int k = 16 - e0;
    int left = 0;
    while ((kFivePowers[k] << left) >> 127 == 0) ++left;
    // x 10^k = m 5^k 2^(e - 52 + k): the product of m and the shifted power
    // over 2^(left - (e - 52 + k)), of which its top 128 bits take 2^64.
    binades[e - kFastLowest] = {kFivePowers[k] << left, left - (e - DoubleBits::kFractionBits + k) - 64, e0};
  }
  return binades;
}();

// The range is where 5^k is exact, just outside it no longer, and every
// shift takes two words' bits.
constexpr bool fast_range_holds() {
  for (int e : {kFastLowest - 1, kFastHighest + 1}) {
    const int k = 16 - floor_log10_pow2(e);
    if (k >= 0 && k <= kMaxFivePower) return false;
  }
  for (const Binade& binade : kBinades) {
    if (binade.shift <= 0 || binade.shift >= 64 || binade.e0 < kLeastExponent || binade.e0 + 2 > kGreatestExponent) {
      return false;
    }
  }
  return true;
}
static_assert(fast_range_holds());

// The eight decimal digits of v < 10^8 as ASCII, the first in the lowest
// byte: halves of four digits in 32-bit lanes, pairs in 16-bit lanes, then
// digits in bytes, each lane divided by a multiply and a shift that is exact
// for its range (below 10^4 by 100, below 100 by 10) and whose product stays
// below the next lane.
constexpr std::uint64_t eight_digits(std::uint32_t v) {
  const std::uint64_t halves = v / 10000 | static_cast<std::uint64_t>(v % 10000) << 32;
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  return (tens | (pairs - tens * 10) << 8) | 0x3030303030303030;
}

constexpr bool eight_digits_holds() {
  for (std::uint64_t v = 0; v < 10000; ++v) {
    if ((v * 10486) >> 20 != v / 100 || (v < 100 && (v * 103) >> 10 != v / 10)) return false;
  }
  for (std::uint32_t v : {0u, 1u, 9u, 10u, 99u, 100u, 9999u, 10000u, 12345678u, 99999999u, 90909090u}) {
    std::uint64_t word = eight_digits(v);
    for (int i = 7; i >= 0; --i, v /= 10) {
      if (((word >> (8 * i)) & 0xFF) != '0' + v % 10) return false;
    }
  }
  return true;
}
static_assert(eight_digits_holds());

// The character `c` as byte `at` of a word.
constexpr std::uint64_t at_byte(char c, int at) {
  return static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * at);
}

// A line's 24 bytes (the field, CR LF) as three words, the first byte of
// each in its lowest bits.
using LineWords = std::array<std::uint64_t, 3>;

constexpr LineWords kZeroLine = {
    at_byte(' ', 0) | at_byte('0', 1) | at_byte('.', 2) | 0x3030303030000000, 0x3030303030303030,
    at_byte('0', 0) | at_byte('e', 1) | at_byte('+', 2) | 0x0000303030000000 | at_byte('\r', 6) | at_byte('\n', 7)};

// The last word's bytes after d15, "e-039\r\n" to "e+018\r\n".
constexpr auto kExponentWords = [] {
  std::array<std::uint64_t, kGreatestExponent - kLeastExponent + 1> words{};
  for (int exponent = kLeastExponent; exponent <= kGreatestExponent; ++exponent) {
    const int size = exponent < 0 ? -exponent : exponent;
    words[exponent - kLeastExponent] = at_byte('e', 1) | at_byte(exponent < 0 ? '-' : '+', 2) | at_byte('0', 3) |
                                       at_byte(static_cast<char>('0' + size / 10), 4) |
                                       at_byte(static_cast<char>('0' + size % 10), 5) | at_byte('\r', 6) |
                                       at_byte('\n', 7);
  }
  return words;
}();

// The words of the line of `value`, or false where the fast way declines.
bool fast_line(double value, LineWords& words) {
  const DoubleBits bits = DoubleBits::of(value);
  if (bits.is_zero()) {
    words = kZeroLine;  // negative zero too
    return true;
  }
  const int e = bits.exponent();  // the subnormals' -1023 and the infinities' and NaNs' 1024 lie outside
  if (e < kFastLowest || e > kFastHighest) return false;
  const Binade& binade = kBinades[e - kFastLowest];
  const u128 top = multiply_high(bits.significand(), binade.five);  // the product over 2^64, exact
  const std::uint64_t t = high_half(top) << (64 - binade.shift) | low_half(top) >> binade.shift;
  // From the next power of ten on T has 18 digits, the last one dropped;
  // below, ten times T keeps three to drop.
  const bool more = t >= kTen17;
  const std::uint64_t scaled = more ? t : t * 10;
  const std::uint64_t kept = scaled / 1000;
  std::uint64_t high = scaled / 100'000'000'000;                                   // d1..d7
  std::uint64_t low = kept % 100'000'000 + (scaled - kept * 1000 >= 450 ? 1 : 0);  // d8..d15
  const bool carry = low == 100'000'000;
  low = carry ? 0 : low;
  high += carry ? 1 : 0;
  int exponent = binade.e0 + (more ? 1 : 0);
  if (high == 10'000'000) [[unlikely]] {  // 10^15 is 10^14 of the next power
    high = 1'000'000;
    ++exponent;
  }
  const std::uint64_t first = eight_digits(static_cast<std::uint32_t>(high));  // "0" d1..d7
  const std::uint64_t last = eight_digits(static_cast<std::uint32_t>(low));
  words[0] = at_byte(bits.negative ? '-' : ' ', 0) | (first & 0xFF00) | at_byte('.', 2) |
             (first & 0x00FFFFFFFFFF0000) << 8;
  words[1] = first >> 56 | last << 8;
  words[2] = last >> 56 | kExponentWords[exponent - kLeastExponent];
  return true;
}

// The first `count` bytes of `words` at `at`.
void put_words(char* at, const LineWords& words, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, words.data(), count);
  } else {
    for (std::size_t i = 0; i < count; ++i) at[i] = static_cast<char>(words[i / 8] >> (8 * (i % 8)));
  }
}

// The words of the reference way's field and CR LF.
LineWords reference_line(double value);

std::uint64_t reference_fields = 0;

// The words of the line of `value`, the last two kept: a pass writes the
// values of a step to their tables and then shows them on the progress
// line.
const LineWords& line_words(double value) {
  struct Kept {
    std::uint64_t bits;
    LineWords words;
  };
  static std::array<Kept, 2> kept{{{0, kZeroLine}, {0, kZeroLine}}};
  static std::size_t older = 0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (const Kept& recent : kept) {
    if (recent.bits == bits) return recent.words;
  }
  Kept& made = kept[older];
  older ^= 1;
  made.bits = bits;
  if (!fast_line(value, made.words)) [[unlikely]] {
    ++reference_fields;
    made.words = reference_line(value);
  }
  return made.words;
}

}  // namespace

std::optional<ValueField> fast_value_field(double value) {
  LineWords words;
  if (!fast_line(value, words)) return std::nullopt;
  ValueField field;
  put_words(field.data(), words, field.size());
  return field;
}

ValueField reference_value_field(double value) {
  if (!std::isfinite(value)) return lay_out_non_finite(value);
  const bool negative = value < 0;  // false for negative zero
  return lay_out(negative, round_twice(truncate_to_17_digits(std::fabs(value))));
}

std::uint64_t reference_value_fields_made() { return reference_fields; }

namespace {

LineWords reference_line(double value) {
  const ValueField field = reference_value_field(value);
  LineWords words{};
  for (std::size_t i = 0; i < kLineSize; ++i) {
    words[i / 8] |= at_byte(i < field.size() ? field[i] : "\r\n"[i - field.size()], static_cast<int>(i % 8));
  }
  return words;
}

}  // namespace

ValueField format_value(double value) {
  ValueField field;
  put_words(field.data(), line_words(value), field.size());
  return field;
}

void put_value_line(char* line, double value) { put_words(line, line_words(value), kLineSize); }

}  // namespace ophryx
