#include "common/run/program.h"

#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/dialogue/dialogue.h"
#include "common/run/program_start.h"

namespace ophryx {

namespace {

// --list-files: the name of each file that the replies give, one to a line
// (LF-ended), for a build system that must know a run's files before it
// runs. A name that holds a line end would read as two: it is refused.
int list_files(std::string_view program, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    if (name.find_first_of("\r\n") != std::string::npos) {
      write_error_output(std::string(program) + ": " + quoted(name) + " cannot be listed: it holds a line end\r\n");
      return 1;
    }
    list += name + '\n';
  }
  write_result(list);
  return 0;
}

}  // namespace

int run_program(const Program& program, int argc, char** argv) {
  Tables tables(start_program(program.name, program.command_line, argc, argv));
  clear_screen();
  for (std::string_view line : program.banner) show(line);
  if (console_replies().reads_list()) {
    Tables none = Tables::dry_run();
    Run checking(none, true);
    program.body(checking);
    if (tables.options().list_files) return list_files(program.name, none.names_taken());
    console_replies().rewind();
  }
  Run run(tables, false);
  program.body(run);
  show(program.closing);
  const bool matched = tables.finish();
  flush_console();
  return matched ? 0 : 1;
}

}  // namespace ophryx
