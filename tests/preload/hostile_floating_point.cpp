// Loaded before a program (LD_PRELOAD), as a library of the user's could be:
// leaves the floating-point environment as no program expects to find it.
// SSE rounds toward zero; the x87 unit rounds toward zero with 53-bit
// significands and traps every inexact result.
#include <cstdint>

namespace {

__attribute__((constructor)) void spoil_floating_point_environment() {
  const std::uint32_t toward_zero = 0x1F80 | 0x6000;  // every exception masked, rounding control 11
  __asm__ volatile("ldmxcsr %0" : : "m"(toward_zero));
  // Precision exception unmasked (bit 5 clear), precision control 10
  // (53 bits), rounding control 11.
  const std::uint16_t control = (0x037F & ~0x0020 & ~0x0300) | 0x0200 | 0x0C00;
  __asm__ volatile("fldcw %0" : : "m"(control));
}

}  // namespace
