#pragma once

#include <cstdint>
#include <optional>

#include "common/passes/sine_cosine_pass.h"
#include "common/console/table_file.h"

namespace ophryx {

// The pass of both tables of both radix-2 programs: entries r = 0 .. count - 1
// of sin(r × step) and cos(r × step), each times `scale` when one is given.
inline void radix2_table_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t count, double step,
                              std::optional<double> scale) {
  sine_cosine_pass(cosine_side, sine_side, count, step, scale);
}

}  // namespace ophryx
