#pragma once

#include <string_view>

namespace ophryx {

// The first step of every run, before anything is written or opened:
// - a standard input, output or error output that is closed is opened on the
//   null device, so that no table file can take its place and receive
//   console text;
// - a broken pipe or an exceeded file-size limit becomes a failed write,
//   which the file layer reports and cleans up, instead of killing the run;
// - the standard streams pass every byte unchanged (binary mode on Windows);
// - `name` is kept for the messages that refuse a reply ("BINTAB: ...").
void start_program(std::string_view name);

// The name given to `start_program`.
std::string_view program_name();

}  // namespace ophryx
