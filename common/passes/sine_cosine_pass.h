#pragma once

#include <cstdint>
#include <optional>

#include "common/tables/table_file.h"

namespace ophryx {

// The loop that every table of sines and cosines of equally spaced angles is
// written by. For r = 0 .. count - 1 (none for a count of zero or less): the
// angle r × step, stored as a double; its sine to the sine-side file, then
// its cosine to the cosine-side file, each times `scale` when one is given
// (the scale multiplies the value, never the angle); then the progress line
// with r and both values. It leaves the files open: the program closes
// them.
void sine_cosine_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t count, double step,
                      std::optional<double> scale);

// What the coefficient tables of a forward and an inverse program are
// multiplied by: 0.5, or 1 / (2 × half length), the inverse FFT's 1/N.
enum class CoefficientScale { half, inverse_length };

// The coefficient tables of every table generator: entries r = 0 .. M/2 - 1
// of sin(r π / M) and cos(r π / M), M the half length, each times the scale,
// each table told what it holds (see table_descriptions.h); then it
// closes the sine side, then the cosine side, as the last pass of a program.
void coefficient_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t half, double pi,
                      CoefficientScale scale);

}  // namespace ophryx
