#include "common/arithmetic/native_extended.h"

#ifdef OPHRYX_NATIVE_EXTENDED

#include <bit>

#include "common/arithmetic/extended.h"

namespace ophryx {

namespace {

// Rounding control "to nearest" and precision control "64 bits": bits 8 to
// 11 of the x87 control word.
bool control_word_fits() {
  std::uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return ((control >> 8) & 0xF) == 0x3;
}

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Operations whose 64-bit rounding shows in the stored double, each against
// `Extended`: ties to even at 64 bits, a quotient, a product on a tie, a
// double rounding on the store. volatile keeps the compiler from folding them.
bool operations_agree() {
  volatile double one = 1.0, tiny = 0x1p-64, odd = 1.0 + 0x1p-52, three = 3.0, tie = 0x1p-53 + 0x1p-70;
  volatile double big = 0x1.fffffffffffffp+0, third = 0x1.5555555555555p-2;
  const long double l_one = one, l_tiny = tiny, l_odd = odd, l_three = three, l_tie = tie, l_big = big, l_third = third;
  return same(static_cast<double>((l_one + l_tiny) - l_one), ((Extended(one) + tiny) - one).to_double()) &&
         same(static_cast<double>((l_odd + l_tiny) - l_odd), ((Extended(odd) + tiny) - odd).to_double()) &&
         same(static_cast<double>((l_one / l_three) * l_three - l_one), ((Extended(one) / three) * three - one).to_double()) &&
         same(static_cast<double>(l_big * l_third - l_third), ((Extended(big) * third) - third).to_double()) &&
         same(static_cast<double>(l_one + l_tie), (Extended(one) + tie).to_double());
}

bool& allowed() {
  static bool value = true;
  return value;
}

}  // namespace

bool native_extended_usable() {
  static const bool fits = control_word_fits() && operations_agree();
  return fits && allowed();
}

void allow_native_extended(bool allowed_now) { allowed() = allowed_now; }

void force_native_faults(bool forced) { native_detail::faults_forced = forced; }

}  // namespace ophryx

#endif
