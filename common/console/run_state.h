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

// What every part of a run reaches the same way: set by the run's start
// (`start_program`), its dry run (`run_questions_and_passes`) and the
// command line. Made at its first use and never destroyed, so that the exit
// handlers and a stop at any moment find it whole; only plain
// records here, so that every layer from the console up may use it.
struct RunState {
  std::string program_name = "OPHRYX";  // for the messages ("BINTAB: ..."), "OPHRYX" before the run starts
  // Whether this is the dry run of `run_questions_and_passes`, in which
  // every reply is taken and checked, a table's name opens no file and a
  // pass returns at once.
  bool dry_run = false;
  ReplyStream reply_stream{platform::kInput};
  ReplyReader replies{reply_stream};  // see `console_replies`
  // The replies taken so far, as given, for the note of what made a table
  // that tells it (a C array's).
  std::vector<std::string> replies_taken;
  StopRegistry stop;
};

RunState& run_state();

// The two that most parts ask for, by name.
std::string_view program_name();
void set_program_name(std::string_view name);
bool dry_run();
void set_dry_run(bool dry);

}  // namespace ophryx
