#pragma once

#include <array>
#include <initializer_list>
#include <string_view>

#include "common/dialogue/command_line.h"
#include "common/passes/sine_cosine_pass.h"

namespace ophryx {

// What tells the forward and the inverse radix-4 table generator apart: its
// questions, the other texts of the dialogue and the scale of the
// coefficient tables.
struct Radix4Program {
  std::string_view name;
  // The questions after the FFT length, which both programs ask alike, in
  // the order asked: the cosine and the sine twiddle table, the cosine and
  // the sine coefficient table.
  std::array<Question, 4> table_questions;
  std::initializer_list<std::string_view> banner;
  std::string_view closing;
  CoefficientScale scale;
};

// The whole run: banner, FFT length, the twiddle tables, the coefficient
// tables, closing message. Gives the exit status.
// `argc` and `argv`: main's.
int run_radix4_program(const Radix4Program& program, int argc, char** argv);

}  // namespace ophryx
