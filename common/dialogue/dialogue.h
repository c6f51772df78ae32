#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console.h"
#include "common/tables/table_file.h"

namespace ophryx {

// A condition that an integer reply must meet beyond being one, with the
// words that refuse a reply that does not.
struct IntegerRule {
  std::function<bool(std::int16_t)> holds;
  std::string advice;  // shown at a terminal before the question is asked again
  std::string reason;  // ends a script's error line: "\"100\" <reason> (<question>)"
};

// A question: the prompt through `show`, then one read from the console's
// replies (the standard input, or the arguments: see `console_replies`).
//
// A reply that cannot be used is refused. When the replies are typed at a
// terminal, a one-line message says what was expected, everything typed
// ahead is dropped (and a line says so), and the question is asked again; a
// reply taken from what was typed ahead is shown after its prompt. When they
// come from a file, a pipe or the arguments, the first refused reply ends
// the run: one line on the error output names the program, the reply and
// the question, the table files are closed, and the status is 1. When the
// input ends first, or cannot be read, the run stops with status 1 after a
// line on the error output that names the program and the question.
std::int16_t ask_integer(std::string_view prompt, std::initializer_list<Conversion> fields = {},
                         const IntegerRule* rule = nullptr);
float ask_real(std::string_view prompt, std::initializer_list<Conversion> fields = {});
char ask_letter(std::string_view prompt, std::initializer_list<Conversion> fields = {});

// Asks for a file name of at most `name_limit` bytes and creates (or
// empties) the table file at once, one of `tables`. A name that cannot be
// created is refused like any other reply.
TableFile& ask_table_file(Tables& tables, std::string_view prompt, std::size_t name_limit);


// Whether the replies are typed at a terminal: the standard input is one,
// and the replies are not the arguments.
bool replies_are_typed();

// For a reply that the program itself finds unusable after it was read:
// from a file or a pipe this ends the run as a refused reply does; at a
// terminal what was typed ahead is dropped and the program goes on.
void refuse_unless_typed(std::string_view prompt, std::initializer_list<Conversion> fields, std::string_view reply,
                         std::string_view reason);

// A remark for someone typing the replies: shown at a terminal only, so that
// a script's console output stays the same.
void remark_if_typed(std::string_view text, std::initializer_list<Conversion> fields = {});

}  // namespace ophryx
