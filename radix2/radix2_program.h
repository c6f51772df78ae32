#pragma once

#include <array>
#include <string_view>

#include "common/dialogue/command_line.h"
#include "common/passes/sine_cosine_pass.h"

namespace ophryx {

// What tells the forward and the inverse radix-2 table generator apart: its
// questions, a few lines of the banner and the scale of the coefficient
// tables.
struct Radix2Program {
  std::string_view name;
  // In the order asked: the number of points, the cosine and the sine
  // twiddle table, the cosine and the sine coefficient table.
  std::array<Question, 5> questions;
  std::string_view title_line;
  std::string_view routine_line;
  CoefficientScale scale;
};

// The whole run: banner, number of points, the twiddle tables, the
// coefficient tables, closing line. Gives the exit status.
// `argc` and `argv`: main's.
int run_radix2_program(const Radix2Program& program, int argc, char** argv);

}  // namespace ophryx
