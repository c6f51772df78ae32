#include "common/run/program.h"

#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/dialogue/dialogue.h"
#include "common/run/program_start.h"

namespace ophryx {

int run_program(const Program& program, int argc, char** argv) {
  Tables tables(start_program(program.name, program.command_line, argc, argv));
  clear_screen();
  for (std::string_view line : program.banner) show(line);
  if (console_replies().reads_list()) {
    Tables none = Tables::dry_run();
    Run checking(none, true);
    program.body(checking);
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
