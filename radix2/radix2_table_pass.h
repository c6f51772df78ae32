#pragma once

#include <cstdint>
#include <optional>

#include "common/table_file.h"

namespace ophryx {

// Writes entries r = 0 .. count - 1 (none for a count of zero or less): the
// sine of r × step to the sine-side file, then its cosine to the cosine-side
// file, each times `scale` when one is given, then the progress line with r
// and both values.
void radix2_table_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t count, double step,
                       std::optional<double> scale);

}  // namespace ophryx
