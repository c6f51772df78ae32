#pragma once

#include <span>

#include "common/arithmetic/extended.h"
#include "testsignal/noise.h"

namespace ophryx {

// The ways the waves of waves.h are computed. Each computation has one
// reference, which does the steps as waves.h states them, and accelerators
// that give exactly the reference's bits or decline: an accelerator returns
// false with the entries (and the noise) as they were, and the dispatcher
// in waves.cpp then tries the next one, the reference last. Every function
// here takes a non-empty signal.

// The pi of the signal generators, the decimal literal they have always
// used; it exceeds pi by about 2.07e-13, which shows at the zeros of a wave.
inline constexpr double kSignalPi = 3.14159265359;

enum class Sinusoid { sine, cosine };

// --- The references (waves.cpp) ----------------------------------------

void add_sinusoid_by_steps(Sinusoid wave, std::span<double> signal, double amplitude, double bin);
void add_random_by_steps(std::span<double> signal, double amplitude, NoiseGenerator& noise);

// One entry of the random wave by its steps, from the two noise values,
// with the amplitude as the caller converted it once.
double random_entry_by_steps(int r1, int r2, const Extended& amplitude, double entry);

// --- The integer shortcuts (wave_shortcuts.cpp; they always decline in
// the MPFR reference build) ---------------------------------------------

bool add_sinusoid_by_shortcuts(Sinusoid wave, std::span<double> signal, double amplitude, double bin);
bool add_random_by_shortcuts(std::span<double> signal, double amplitude, NoiseGenerator& noise);

// --- The native x87 format (wave_native.cpp; they always decline where
// common/arithmetic/native_extended.h has no native path) ----------------

bool add_sinusoid_natively(Sinusoid wave, std::span<double> signal, double amplitude, double bin);
bool add_random_natively(std::span<double> signal, double amplitude, NoiseGenerator& noise);

}  // namespace ophryx
