#include "common/console/run_state.h"

#include <string>

namespace ophryx {

namespace {

std::string name_of_program = "OPHRYX";
bool running_dry = false;

}  // namespace

std::string_view program_name() { return name_of_program; }

void set_program_name(std::string_view name) { name_of_program = name; }

bool dry_run() { return running_dry; }

void set_dry_run(bool dry) { running_dry = dry; }

}  // namespace ophryx
