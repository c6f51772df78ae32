#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/replies.h"
#include "common/platform/platform.h"

namespace ophryx {

class StopReport;

// What an early stop does before the program ends (see stop.h).
struct StopRegistry {
  std::array<void (*)(), 2> actions{};  // the table files, the replies
  void (*on_request)(StopReport& report) = nullptr;
  // Whether the error output is a terminal, where the message starts on a
  // line of its own (after the "^C" that the terminal shows); asked once, as
  // the request's handler may not.
  bool errors_on_terminal = false;
};

// The console's state in a run: the program's name, the replies' stream and
// reader, and what an early stop does. Made at its first use and never
// destroyed, so that the exit handlers and a stop at any moment find it
// whole.
struct RunState {
  std::string program_name = "OPHRYX";  // for the messages ("BINTAB: ..."), "OPHRYX" before the run starts
  ReplyStream reply_stream{platform::kInput};
  ReplyReader replies{reply_stream};  // see `console_replies`
  StopRegistry stop;
};

RunState& run_state();

// The program's name, which most parts ask for.
std::string_view program_name();
void set_program_name(std::string_view name);

}  // namespace ophryx
