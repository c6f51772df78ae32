#include "common/run/program_start.h"

#include <cstdlib>
#include <new>
#include <string>

#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/console/run_state.h"
#include "common/console/stop.h"
#include "common/platform/platform.h"
#include "common/tables/table_file.h"
#include "common/tables/table_records.h"

namespace ophryx {

namespace {

// An allocation the system refuses (a limit on the address space, say) is
// an early stop like any other: every table written aside is given up and
// every name left as it was. Nothing here allocates; a second refusal
// during the stop ends the run at once.
void stop_for_want_of_memory() {
  std::set_new_handler(nullptr);
  write_error_output(program_name());
  write_error_output(": not enough memory for the tables\r\n");
  stop_program(1);
}

}  // namespace

TableOptions start_program(std::string_view name, const CommandLine& command_line, int argc, char** argv) {
  platform::set_default_floating_point_environment();
  set_fault_hook(report_arithmetic_fault);
  set_program_name(name);
  if (!platform::fill_closed_standard_streams()) {
    // Nothing is created: a table could take the place of a standard stream.
    write_error_output(std::string(program_name()) + ": a standard stream is closed and cannot be opened on a pipe\r\n");
    std::_Exit(1);
  }
  platform::make_write_failures_errors();
  platform::pass_bytes_unchanged();
  std::set_new_handler(stop_for_want_of_memory);
  // However the run ends, the next program on the same input finds the
  // replies that this one did not use.
  std::atexit(give_back_unread_replies);
  at_stop(give_back_unread_replies);
  stop_on_request([](StopReport& report) {
    give_back_unread_replies();
    write_out_open_tables(report);
  });
  // A second request ends the run at once, but not before the names the
  // run made on disk (temporary names, lock files) are removed.
  platform::on_last_request(remove_made_names_in_stop);
  return take_command_line(program_name(), command_line, platform::program_arguments(argc, argv));
}

}  // namespace ophryx
