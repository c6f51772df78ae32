#include "testsignal/signal_program.h"

#include "common/console.h"
#include "testsignal/synthesis.h"

namespace ophryx {

void show_signal_banner(std::initializer_list<std::string_view> lines) {
  clear_screen();
  for (std::string_view line : lines) show(line);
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
