#pragma once

// What the tests of the arithmetic share: an MPFR number that frees itself,
// and the bit patterns of 64-bit significands they build their cases from.

#include <cstdint>  // before mpfr.h, for its intmax_t functions
#include <mpfr.h>

namespace ophryx {

// An MPFR number of a given precision, for the duration of a scope.
struct MpfrNumber {
  explicit MpfrNumber(mpfr_prec_t bits) { mpfr_init2(value, bits); }
  ~MpfrNumber() { mpfr_clear(value); }
  MpfrNumber(const MpfrNumber&) = delete;
  MpfrNumber& operator=(const MpfrNumber&) = delete;

  mpfr_t value;
};

inline constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;  // the leading bit of a significand, 2^63
inline constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};      // the largest significand, 2^64 - 1

}  // namespace ophryx
