#pragma once

// The small instance of the arithmetic that the exhaustive tests run: 8-bit
// significands with exponents from -12 to 11, stored to a 7-bit binary
// format with subnormals; MPFR's exponent range for a scope.

#include <cmath>
#include <cstdint>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/mpfr_for_tests.h"

namespace ophryx::small_extended {

// A 7-bit binary format: a sign, 3 bits of biased exponent (bias 3) and 3
// of fraction; normal values from 2^-2 to 15, subnormals down to 2^-5.
struct Tiny {
  std::uint8_t bits;
};
struct TinyFormat {
  using Value = Tiny;
  static constexpr int kFractionBits = 3;
  static constexpr int kExponentBits = 3;
  static constexpr std::uint64_t bits(Tiny value) { return value.bits; }
  static constexpr Tiny value(std::uint64_t bits) { return {static_cast<std::uint8_t>(bits)}; }
};
using TinyBits = FloatBits<TinyFormat>;

struct SmallFormat {
  static constexpr int kSignificandBits = 8;
  static constexpr std::int64_t kOverflowExponent = 12;
  static constexpr std::int64_t kMinExponent = -12;
  using Stored = TinyFormat;
};
using Small = BasicExtended<SmallFormat>;

inline constexpr int kBits = SmallFormat::kSignificandBits;
inline constexpr int kStoredBits = TinyFormat::kFractionBits + 1;
inline constexpr int kTinyPatterns = 1 << (1 + TinyFormat::kExponentBits + TinyFormat::kFractionBits);

// MPFR's exponent ranges (its significands in [1/2, 1)): the small
// format's, and the stored format's down to its smallest subnormal.
inline constexpr mpfr_exp_t kSmallEmin = SmallFormat::kMinExponent + 1, kSmallEmax = SmallFormat::kOverflowExponent;
inline constexpr mpfr_exp_t kTinyEmin = TinyBits::kMinNormal - TinyFormat::kFractionBits + 1;
inline constexpr mpfr_exp_t kTinyEmax = TinyBits::kMaxNormal + 1;

// The exponent range in force for a scope.
class ExponentRange {
 public:
  ExponentRange(mpfr_exp_t emin, mpfr_exp_t emax) : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
  }
  ~ExponentRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExponentRange(const ExponentRange&) = delete;
  ExponentRange& operator=(const ExponentRange&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

// A stored value exactly, as a double (which holds every one).
inline double value_of(Tiny t) {
  const TinyBits bits = TinyBits::of(t);
  const int exponent = bits.biased == 0 ? TinyBits::kMinNormal : bits.biased - TinyBits::kBias;
  const std::uint64_t significand = bits.biased == 0 ? bits.fraction : bits.significand();
  const double magnitude = std::ldexp(static_cast<double>(significand), exponent - TinyFormat::kFractionBits);
  return bits.negative ? -magnitude : magnitude;
}

}  // namespace ophryx::small_extended
