#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "common/dialogue/command_line.h"
#include "common/tables/table_file.h"

namespace ophryx {

// What a program's body is given each time it runs: the tables it makes,
// and the way to run its passes.
class Run {
 public:
  Run(Tables& tables, bool checking_replies) : tables_(tables), checking_replies_(checking_replies) {}

  Tables& tables() { return tables_; }

  // Runs `pass`, a step that computes or writes what the replies ask for,
  // once the replies are known to be good: not while they are taken and
  // checked first.
  template <typename Pass>
  void pass(Pass&& pass) {
    if (!checking_replies_) pass();
  }

 private:
  Tables& tables_;
  bool checking_replies_;
};

// A program, as its `main` gives it to the one runner.
struct Program {
  std::string_view name;
  CommandLine command_line;                // the questions, for the help and the usage
  std::span<const std::string_view> banner;  // the lines shown after the screen is cleared
  std::string_view closing;                // shown once the body has run
  // The questions in their order, and the passes between them.
  std::function<void(Run& run)> body;
};

// The whole run of a program: the start (see `start_program`), the screen
// cleared and the banner, the body, the closing text, and the end: the
// tables written aside are put in place. When the replies are the
// arguments, the body runs twice: first with its passes left out and its
// tables neither opened nor written, so that a reply that cannot be used
// ends the run before any file is created, emptied or changed; then for
// real, from the first reply again. Gives the exit status: 0, or 1 when a
// checked table differs from its file. With --list-files the first run
// is the only one: it tells the names of the tables' files instead.
int run_program(const Program& program, int argc, char** argv);

}  // namespace ophryx
