#include "testsignal/signal_program.h"

#include "common/console/console.h"
#include "common/console/dialogue.h"
#include "common/console/program_start.h"
#include "testsignal/synthesis.h"

namespace ophryx {

void start_signal_program(std::string_view name, std::size_t names, CommandLine command_line, int argc, char** argv,
                          std::initializer_list<std::string_view> banner) {
  command_line.first_unasked = [names](std::span<const std::string> replies) -> std::optional<std::size_t> {
    if (replies.size() <= names) return std::nullopt;
    const std::optional<std::size_t> extra = first_unasked_synthesis_reply(replies.subspan(names));
    return extra ? std::optional<std::size_t>(*extra + names) : std::nullopt;
  };
  start_program(name, command_line, argc, argv);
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
  return finish_program();
}

}  // namespace ophryx
