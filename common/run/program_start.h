#pragma once

#include <string_view>

#include "common/dialogue/command_line.h"

namespace ophryx {

// The first step of every run, before anything is computed, read, written
// or opened:
// - the floating-point environment is set to its defaults, whatever a
//   library loaded into the process made of it;
// - the arithmetic's faults go to `report_arithmetic_fault`: the
//   floating-point error stop, or the TLOSS line of sin and cos;
// - a standard input, output or error output that is closed is opened on the
//   null device or, failing that, on a pipe whose other end is closed, so
//   that no table file can take its place and receive console text; where
//   neither can be done the run ends at once with status 1;
// - a broken pipe or an exceeded file-size limit becomes a failed write,
//   which the file layer reports and cleans up, instead of killing the run;
// - the standard streams pass every byte unchanged (binary mode on Windows);
// - an allocation that the system refuses ends the run with status 1, after
//   "QUADTAB: not enough memory for the tables" on the error output, as an
//   early stop: the tables are closed and every name written aside is left
//   as it was;
// - a signal that asks the run to end (or Ctrl-C) becomes an early stop that
//   writes out and closes the tables and says which are incomplete;
// - at the end of the run, however it ends, a regular file of replies is
//   sought back to just after the last reply used;
// - `name` is kept for the messages that refuse a reply ("BINTAB: ...");
// - the arguments after the program's name are taken (see
//   `take_command_line`): none keeps the dialogue.
// Gives how the run makes its tables.
TableOptions start_program(std::string_view name, const CommandLine& command_line, int argc, char** argv);

}  // namespace ophryx
