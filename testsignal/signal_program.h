#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/dialogue/command_line.h"
#include "common/run/program.h"
#include "common/tables/table_file.h"
#include "testsignal/synthesis.h"

namespace ophryx {

// The questions of the table files of MONOSIG and DUOSIG, asked before the
// synthesis dialogue: the help of each lines up with the other's.
inline constexpr Question kMonosigFile{"FILE", "the name of the output file (N lines)",
                                       "\nEnter the output filename -------------> "};
inline constexpr Question kDuosigFiles[] = {
    {"EVEN-FILE", "the name of the file of the even-indexed samples", "\nEnter the output filename for even samples: "},
    {"ODD-FILE", "the name of the file of the odd-indexed samples", "\nEnter the output filename for odd samples:  "},
};

// What tells MONOSIG and DUOSIG apart: the questions of their table files,
// asked before the synthesis dialogue, their banner, and their body.
struct SignalProgram {
  std::string_view name;
  std::span<const Question> files;
  std::span<const std::string_view> banner;
  std::function<void(Run& run)> body;
};

// The whole run (see `run_program`); the closing text is "\nFinished\n".
// Gives the exit status. `argc` and `argv`: main's.
int run_signal_program(const SignalProgram& program, int argc, char** argv);

// Asks the question of a table file and creates the file (see
// `ask_table_file`).
TableFile& ask_signal_file(Run& run, const Question& file);

// The synthesis dialogue, then the line end that the output pass follows.
Signal ask_for_signal(Run& run);

// The output passes: samples 0 .. N-1 in index order to one file; or the
// even-indexed samples to one file and the odd-indexed ones to the other,
// where for an odd N the last step writes entry N, just past the signal, to
// the odd file. Each file is told the signal's formula. The files stay
// open: the program closes them.
void write_samples(TableFile& file, const Signal& signal);
void write_even_and_odd_samples(TableFile& even, TableFile& odd, const Signal& signal);

}  // namespace ophryx
