#pragma once

#include <cstdint>
#include <span>

#include "testsignal/noise.h"

namespace ophryx {

// The four waves of a test signal. Each adds its term to the entries in
// increasing index order, entry = term + entry, formed with the 64-bit
// arithmetic and stored as a double. `signal` is the first N entries of the
// sample buffer (empty for N of 0 or less); its size is the N of the formulas.

// A × sin(x) with x = (((i × bin) × pi) × 2.0) / N, the argument stored as a
// double; `bin` counts the cycles over the N points.
void add_sine_wave(std::span<double> signal, double amplitude, double bin);

// As `add_sine_wave`, with the cosine.
void add_cosine_wave(std::span<double> signal, double amplitude, double bin);

// A to entries start .. start + length - 1 of `buffer` (the whole sample
// buffer, so entries past the signal can receive it too). Nothing for a
// length of 0 or less; the part of the range outside `buffer` is skipped.
void add_pulse(std::span<double> buffer, double amplitude, std::int16_t start, std::int16_t length);

// ((r1 - 16384) / 16384) × (r2 / 32767) × A, with r1 and r2 the next two
// values of `noise` for each entry, so each term lies within ±|A|.
void add_random_wave(std::span<double> signal, double amplitude, NoiseGenerator& noise);

}  // namespace ophryx
