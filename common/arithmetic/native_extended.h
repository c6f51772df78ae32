#pragma once

// The processor's own 64-bit-significand format, the x87 unit of x86-64,
// as a checked fast path for runs of `Extended` operations. It is used
// only where it gives exactly what `Extended` gives:
// - the compiler's long double is that format (64-bit significand, 15-bit
//   exponent: the same overflow at 2^16384);
// - the x87 control word, read when first asked, rounds to nearest with
//   64-bit significands, and a few operations on hard operands (ties to
//   even, a double rounding on the store) agree bit for bit with `Extended`;
// - and, for each run of operations, no x87 fault flag was raised: invalid,
//   subnormal operand, division by zero, overflow or underflow. Inside
//   those limits every x87 result is the exactly rounded one that
//   `Extended` computes, and every store to double rounds that 64-bit value
//   once more, with gradual underflow, as `to_double` does. Where a flag is
//   raised the caller throws the results away and takes `Extended`.
// The portable `Extended` is built and tested everywhere; this path exists
// only on x86-64 with GCC or Clang, and never in the MPFR reference build.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OPHRYX_MPFR_ARITHMETIC) && \
    __LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384
#define OPHRYX_NATIVE_EXTENDED 1

#include <cstdint>

namespace ophryx {

// The checks above that do not depend on the operations, made once.
bool native_extended_usable();

// For tests: false turns the native path off, true lets it be used again
// where it is usable.
void allow_native_extended(bool allowed);

// Clears the x87 fault flags; after a run of operations,
// `native_faults_raised` tells whether any of them raised one. The
// "memory" clobber keeps the stores of the run between the two.
inline void clear_native_faults() { __asm__ volatile("fnclex" ::: "memory"); }

// For tests: true makes `native_faults_raised` report a fault after every
// run, as a raised flag would, so that each caller must be seen to throw
// its results away and give the same bits through `Extended`.
void force_native_faults(bool forced);

namespace native_detail {
inline bool faults_forced = false;
}  // namespace native_detail

inline bool native_faults_raised() {
  std::uint16_t status;
  __asm__ volatile("fnstsw %0" : "=am"(status) : : "memory");
  constexpr std::uint16_t kFaults = 0x1F;  // invalid, denormal, zero divide, overflow, underflow
  return (status & kFaults) != 0 || native_detail::faults_forced;
}

}  // namespace ophryx

#endif
