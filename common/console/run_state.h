#pragma once

#include <string_view>

namespace ophryx {

// What every part of a run reaches the same way, set once by the run's start
// (`start_program`) or by its dry run (`run_questions_and_passes`).

// The program's name, for the messages ("BINTAB: ..."); "OPHRYX" before the
// run starts.
std::string_view program_name();
void set_program_name(std::string_view name);

// Whether this is the dry run of `run_questions_and_passes`, in which every
// reply is taken and checked, a table's name opens no file and a pass
// returns at once.
bool dry_run();
void set_dry_run(bool dry);

}  // namespace ophryx
