#include "testsignal/signal_program.h"

#include "common/console/console.h"
#include "common/console/dialogue.h"
#include "common/console/program_start.h"
#include "testsignal/synthesis.h"

namespace ophryx {

void start_signal_program(std::string_view name, std::initializer_list<std::string_view> banner) {
  start_program(name);
  clear_screen();
  for (std::string_view line : banner) show(line);
}

std::int16_t build_signal() {
  const std::int16_t points = synthesis_dialogue();
  show("\n");
  return points;
}

int finish_signal_program() {
  show("\nFinished\n");
  flush_console();
  return 0;
}

}  // namespace ophryx
