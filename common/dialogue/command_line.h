#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ophryx {

// What a program tells of its questions for its command line.
struct CommandLine {
  // The replies in the order asked, as the usage names them:
  // "POINTS COS SIN HALF-COS HALF-SIN".
  std::string_view replies;
  // The help's account of the questions, one line each, LF-ended.
  std::string_view questions;
  // The first of `replies` that no question asks for; nothing when each one
  // is asked for, or when a reply that decides what is asked cannot be used
  // (the run then refuses it).
  std::function<std::optional<std::size_t>(std::span<const std::string> replies)> first_unasked;
};

// `first_unasked` of a program that always asks `count` questions.
std::function<std::optional<std::size_t>(std::span<const std::string>)> always_asks(std::size_t count);

// Acts on the arguments of the program `name` before anything is read:
// - none: the run asks its questions at the console (the dialogue);
// - --help or --version: writes the help or the version on the standard
//   output and ends the run with status 0, reading nothing;
// - an unknown option, or more replies than questions: one line on the
//   error output and status 2, before any file is created;
// - otherwise the replies are the arguments, the console is quiet, and with
//   --check the tables are checked instead of written.
// Only words that start with "--" are options, and "--" ends them.
void take_command_line(std::string_view name, const CommandLine& command_line, std::vector<std::string> arguments);

// The help text of the program `name`, CR LF-ended lines.
std::string help_text(std::string_view name, const CommandLine& command_line);

}  // namespace ophryx
