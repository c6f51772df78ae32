/*
 * Sets up the standard streams through the platform layer, then keeps the program's name.
 */
#include "common/program_start.h"

#include <string>

#include "common/platform.h"

namespace ophryx {

namespace {

std::string name_of_program = "OPHRYX";

}  // namespace

void start_program(std::string_view name) {
  platform::open_closed_standard_streams();
  platform::make_write_failures_errors();
  platform::pass_bytes_unchanged();
  name_of_program = name;
}

// The view points into the kept string, so a later start_program can invalidate it.
std::string_view program_name() { return name_of_program; }

}  // namespace ophryx
