#pragma once

#include <span>

#include "testsignal/noise.h"

namespace ophryx {

// The ways the waves of waves.h are computed. Each computation has one
// reference, which does the steps as waves.h states them, and an
// accelerator that gives exactly the reference's bits or declines: it
// returns false with the entries (and the noise) as they were, and the
// dispatcher in waves.cpp then takes the reference. Every function here
// takes a non-empty signal.

// The pi of the signal generators, the decimal literal they have always
// used; it exceeds pi by about 2.07e-13, which shows at the zeros of a wave.
inline constexpr double kSignalPi = 3.14159265359;

enum class Sinusoid { sine, cosine };

// --- The references (waves.cpp) ----------------------------------------

void add_sinusoid_by_steps(Sinusoid wave, std::span<double> signal, double amplitude, double bin);
void add_random_by_steps(std::span<double> signal, double amplitude, NoiseGenerator& noise);

// --- The native x87 format (wave_native.cpp; they always decline where
// common/arithmetic/native_extended.h has no native path) ----------------

bool add_sinusoid_natively(Sinusoid wave, std::span<double> signal, double amplitude, double bin);
bool add_random_natively(std::span<double> signal, double amplitude, NoiseGenerator& noise);

}  // namespace ophryx
