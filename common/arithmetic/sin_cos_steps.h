#pragma once

// For tests: the intermediate values of the fast evaluations of
// sin_cos_kernel.cpp, each under the name that the proof scripts in
// common/arithmetic/proofs/ give it, so that a test can hold the code
// against the scripts step by step. The product records nothing: its
// evaluations are instantiated with a recorder that does nothing.

#include <cstdint>

#include "common/arithmetic/wide_integer.h"

namespace ophryx {

struct Angle;  // sin_cos_kernel.h

// One value of an evaluation: `bits` = 64 for a 64-bit integer n (the
// fraction n 2^-64 in the scripts), 128 for a 128-bit one (n 2^-128).
struct SinCosStep {
  const char* name;
  u128 value;
  int bits;
};

struct SinCosSteps {
  static constexpr int kCapacity = 48;
  SinCosStep steps[kCapacity] = {};
  int count = 0;
  // the evaluation's approximation, result_value * 2^result_scale
  u128 result_value = 0;
  int result_scale = 0;

  // Each gives back its value, so that a step is named where it is computed.
  std::uint64_t operator()(const char* name, std::uint64_t value) {
    add(name, value, 64);
    return value;
  }
  u128 operator()(const char* name, u128 value) {
    add(name, value, 128);
    return value;
  }

 private:
  void add(const char* name, u128 value, int bits) {
    if (count < kCapacity) steps[count++] = {name, value, bits};
  }
};

// From the nearest table point, θ = fixed * 2^-64 with 2^-10 <= θ <= c.
SinCosSteps nearest_point_steps(std::uint64_t fixed, bool cosine);

// From the table point below (2^-10 <= θ <= c) or near zero (θ < 2^-10,
// cos also θ = 0), as `approximate_from_point_below_or_near_zero` chooses.
SinCosSteps point_below_or_near_zero_steps(Angle theta, bool cosine);

}  // namespace ophryx
