// Fuzzes format_value against a reference written here: MPFR's exact decimal
// digits of the double, rounded half up to 16 digits and then half up to 15,
// laid out as the 22-column field.
//
// Input: each 8 bytes are a double's bit pattern (a shorter rest is padded
// with zeros). Besides each pattern, the harness also checks the double
// nearest a decimal that lies exactly halfway at the 16th or 15th digit (built
// from the same bits) and that double's two neighbours, where the roundings
// are hardest.

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/value_text/value_field.h"

namespace {

constexpr int kDigits = 800;  // more than the 767 significant digits any double has

// Half up at digit `keep` (0-based index of the first digit dropped): the
// digits left are the first `keep`, with a carry past the first digit giving
// 1 followed by zeros and the next exponent.
void round_half_up(std::string& digits, std::size_t keep, long& exponent) {
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (!up) return;
  std::size_t i = keep;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits[0] = '1';
    ++exponent;
  } else {
    ++digits[i - 1];
  }
}

std::string right_justified(const std::string& text) { return std::string(22 - text.size(), ' ') + text; }

std::string reference(double value) {
  if (std::isnan(value)) return right_justified(std::signbit(value) ? "-nan" : "nan");
  if (std::isinf(value)) return right_justified(value < 0 ? "-inf" : "inf");
  if (value == 0) return " 0.00000000000000e+000";

  mpfr_t x;
  mpfr_init2(x, 53);
  if (mpfr_set_d(x, std::fabs(value), MPFR_RNDN) != 0) std::abort();
  char text[kDigits + 2];
  mpfr_exp_t point = 0;
  mpfr_clear_inexflag();
  mpfr_get_str(text, &point, 10, kDigits, x, MPFR_RNDN);
  if (mpfr_inexflag_p()) {
    std::fprintf(stderr, "%d digits are not exact for %a\n", kDigits, value);
    std::abort();
  }
  mpfr_clear(x);

  std::string digits(text);   // 0.d1d2d3... times 10^point
  long exponent = point - 1;  // the power of ten of d1
  round_half_up(digits, 16, exponent);
  round_half_up(digits, 15, exponent);

  char exponent_text[8];
  std::snprintf(exponent_text, sizeof exponent_text, "%c%03ld", exponent < 0 ? '-' : '+', std::labs(exponent));
  return std::string(value < 0 ? "-" : " ") + digits[0] + "." + digits.substr(1) + "e" + exponent_text;
}

void check(double value) {
  const ophryx::ValueField field = ophryx::format_value(value);
  const std::string got(field.begin(), field.end());
  const std::string expected = reference(value);
  if (got != expected) {
    std::fprintf(stderr, "format_value(%a) (bits %016llx)\n  gives    \"%s\"\n  expected \"%s\"\n", value,
                 static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)), got.c_str(),
                 expected.c_str());
    std::abort();
  }
}

std::uint64_t mix(std::uint64_t z) {  // splitmix64's finaliser
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The double nearest d1.d2...d15 5 x 10^e or d1.d2...d16 5 x 10^e (the
// rounding midpoints), for a 16th digit of 4 in half the cases, and its
// neighbours.
void check_near_a_midpoint(std::uint64_t bits) {
  const std::uint64_t h = mix(bits);
  const bool at_sixteen = h & 1;
  const int exponent = static_cast<int>((h >> 1) % 633) - 324;  // the doubles' decimal exponents
  std::uint64_t leading = 100'000'000'000'000 + (h >> 12) % 900'000'000'000'000;  // 15 digits
  char text[48];
  if (at_sixteen) {
    const unsigned sixteenth = (h >> 10) & 1 ? 4 : static_cast<unsigned>((h >> 6) % 10);
    std::snprintf(text, sizeof text, "%c%llu%u5e%d", (h >> 11) & 1 ? '-' : '+',
                  static_cast<unsigned long long>(leading), sixteenth, exponent - 16);
  } else {
    std::snprintf(text, sizeof text, "%c%llu5e%d", (h >> 11) & 1 ? '-' : '+',
                  static_cast<unsigned long long>(leading), exponent - 15);
  }
  const double near = std::strtod(text, nullptr);  // only picks a value; any nearby double serves
  check(near);
  check(std::nextafter(near, -HUGE_VAL));
  check(std::nextafter(near, HUGE_VAL));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at < size; at += 8) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, data + at, size - at < 8 ? size - at : 8);
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes, 8);
    check(std::bit_cast<double>(bits));
    check_near_a_midpoint(bits);
  }
  return 0;
}
