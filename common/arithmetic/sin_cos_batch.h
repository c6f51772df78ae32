#pragma once

// The exact `sin` and `cos` of a block of angles in eight 64-bit lanes of
// AVX-512: the scalar kernel's reduction, its evaluation from the nearest
// table point and the common case of its rounding test (sin_cos_kernel.h),
// with the same integer steps and constants in every lane. A lane outside
// that path (|x| below 2^-10 or beyond 2^31, a NaN, a reduced θ below
// 2^-10) or one that the rounding test leaves undecided is given to the
// scalar function, so that every value is what `sin` or `cos` gives.
//
// Two forms, chosen once from the processor's features (CPUID): with IFMA
// (52-bit multiply-add) for the 64 × 64-bit products and VBMI2 for the
// double shifts, and one with AVX-512 F, DQ and VL alone, whose products
// are built from 32 × 32-bit ones. The lanes exist only on x86-64 with GCC
// or Clang, not on Windows and never in the MPFR reference build;
// elsewhere the dispatcher always declines and the caller keeps its loop.

#include <array>
#include <cstdint>
#include <span>

#include "common/arithmetic/sin_cos_steps.h"
#include "common/arithmetic/wide_integer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OPHRYX_MPFR_ARITHMETIC) && \
    !defined(_WIN32)
#define OPHRYX_SIN_COS_BATCH 1
#endif

namespace ophryx {

enum class SinCosBatchForm { none, lanes, lanes_with_ifma };

// The form this processor runs (none where the lanes are not built or the
// processor lacks AVX-512 F, DQ or VL, or they were turned off by the
// environment or for tests).
SinCosBatchForm sin_cos_batch_form();

// The one dispatcher: each value replaced by sin(value), or cos(value) for
// `cosine`, the lanes' result where they give one and `scalar(value)`
// (which must be `sin` or `cos`) for each lane they decline, in the order
// of the values. False, with nothing changed, where there are no lanes.
bool sine_or_cosine_in_lanes(std::span<double> values, bool cosine, double (*scalar)(double));

// The environment variable that turns the lanes off in a whole program, for
// tests and for measuring: "off", or "plain" for the form without IFMA.
inline constexpr const char* kLanesVariable = "OPHRYX_SIN_COS_LANES";

// For tests: false turns the lanes off, true lets them be used again where
// the processor has them; `ifma` false forces the form without IFMA and
// VBMI2 where the processor has both. And a forced decline sends every lane
// to the scalar function, after the lanes have run.
void allow_sin_cos_batch(bool allowed, bool ifma = true);
void force_sin_cos_lanes_to_decline(bool forced);

// For tests, in the form given (not none): the 64 × 64-bit products of
// eight pairs, whole; and the steps of the evaluation from the nearest
// point in each lane, θ = fixed * 2^-64 from 2^-10 on, under the names the
// scalar kernel gives them (sin_cos_steps.h).
std::array<u128, 8> multiply_wide_in_lanes(SinCosBatchForm form, const std::array<std::uint64_t, 8>& a,
                                           const std::array<std::uint64_t, 8>& b);
std::array<SinCosSteps, 8> nearest_point_steps_in_lanes(SinCosBatchForm form, const std::array<std::uint64_t, 8>& fixed,
                                                        const std::array<bool, 8>& cosine);

}  // namespace ophryx
