#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/dialogue/command_line.h"
#include "common/tables/table_file.h"

namespace ophryx {

// The start of a run of the program `name`, which asks for the table files
// `files` before the synthesis dialogue: its arguments are taken (see
// `start_program`), the screen is cleared and the banner shown, one text per
// line. `argc` and `argv`: main's.
void start_signal_program(std::string_view name, std::span<const Question> files, int argc, char** argv,
                          std::initializer_list<std::string_view> banner);

// Asks the question of a table file and creates the file (see
// `ask_table_file`).
TableFile& ask_signal_file(const Question& file);

// The synthesis dialogue, then the line end that the output pass follows.
// Gives N.
std::int16_t build_signal();

// The output passes, which write nothing in a dry run: samples 0 .. N-1 in
// index order to one file; or the even-indexed samples to one file and the
// odd-indexed ones to the other, where for an odd N the last step writes
// entry N, just past the signal, to the odd file. The files stay open: the
// program closes them.
void write_samples(TableFile& file, int points);
void write_even_and_odd_samples(TableFile& even, TableFile& odd, int points);

// The closing message and the normal end, once every file is closed. Gives
// the exit status.
int finish_signal_program();

}  // namespace ophryx
