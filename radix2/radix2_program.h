#pragma once

#include "common/passes/sine_cosine_pass.h"

#include <string_view>

namespace ophryx {

// What tells the forward and the inverse radix-2 table generator apart: a few
// texts of the dialogue and the scale of the coefficient tables.
struct Radix2Program {

  std::string_view name;
  // The replies as the usage names them, and the questions as the help
  // tells them (see CommandLine).
  std::string_view replies;
  std::string_view questions;
  std::string_view title_line;
  std::string_view routine_line;
  std::string_view sine_twiddle_prompt;
  std::string_view cosine_coefficient_prompt;
  std::string_view sine_coefficient_prompt;
  CoefficientScale scale;
};

// The whole run: banner, number of points, the twiddle tables, the
// coefficient tables, closing line. Gives the exit status.
// `argc` and `argv`: main's.
int run_radix2_program(const Radix2Program& program, int argc, char** argv);

}  // namespace ophryx
