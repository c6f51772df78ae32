#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tables/table_options.h"

namespace ophryx {

// A question as the usage, the help and the dialogue tell it.
struct Question {
  // Its reply as the usage and the help name it: "POINTS".
  std::string_view word;
  // The help's account of it; a line end starts a line under the first.
  std::string_view account;
  // What the dialogue shows to ask it (with the fields it renders).
  std::string_view prompt;
  // Asked again and again: "[WORD ...]" in the usage.
  bool repeated = false;
};

// What a program tells of its questions for its command line.
struct CommandLine {
  // In the order asked: the usage names them, the help lists them.
  std::span<const Question> questions;
  // The width that the help's list gives the words before the accounts.
  std::size_t word_width;
  // The most bytes of a file name, as the help tells it.
  std::size_t name_limit;
  // The first of `replies` that no question asks for; nothing when each one
  // is asked for, or when a reply that decides what is asked cannot be used
  // (the run then refuses it).
  std::function<std::optional<std::size_t>(std::span<const std::string> replies)> first_unasked;
};

// The help's column of accounts for a family of programs that ask
// `questions`: two past the family's longest word, so that the programs of
// a family line up alike.
std::size_t word_width_for(std::initializer_list<std::span<const Question>> questions);

// `first_unasked` of a program that always asks `count` questions.
std::function<std::optional<std::size_t>(std::span<const std::string>)> always_asks(std::size_t count);

// Acts on the arguments of the program `name` before anything is read:
// - none: the run asks its questions at the console (the dialogue);
// - --help or --version: writes the help or the version on the standard
//   output and ends the run with status 0, reading nothing;
// - an unknown option, or more replies than questions: one line on the
//   error output and status 2, before any file is created;
// - otherwise the replies are the arguments, the console is quiet, and
//   the tables are written aside, or with --check checked instead of
//   written.
// Gives how the run makes its tables (--format, --check, --tolerance,
// --list-files).
// Only words that start with "--" are options, and "--" ends them.
TableOptions take_command_line(std::string_view name, const CommandLine& command_line,
                               std::vector<std::string> arguments);

// The help text of the program `name`, CR LF-ended lines.
std::string help_text(std::string_view name, const CommandLine& command_line);

}  // namespace ophryx
