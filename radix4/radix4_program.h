#pragma once

#include "common/passes/sine_cosine_pass.h"

#include <initializer_list>
#include <string_view>

namespace ophryx {

// What tells the forward and the inverse radix-4 table generator apart: the
// texts of the dialogue and the scale of the coefficient tables.
struct Radix4Program {

  std::string_view name;
  // The replies as the usage names them, and the questions as the help
  // tells them (see CommandLine).
  std::string_view replies;
  std::string_view questions;
  std::initializer_list<std::string_view> banner;
  std::string_view cosine_twiddle_prompt;
  std::string_view sine_twiddle_prompt;
  std::string_view cosine_coefficient_prompt;
  std::string_view sine_coefficient_prompt;
  std::string_view closing;
  CoefficientScale scale;
};

// The whole run: banner, FFT length, the twiddle tables, the coefficient
// tables, closing message. Gives the exit status.
// `argc` and `argv`: main's.
int run_radix4_program(const Radix4Program& program, int argc, char** argv);

}  // namespace ophryx
