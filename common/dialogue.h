#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/console.h"
#include "common/table_file.h"

namespace ophryx {

// A question: the prompt through `show`, then one read from the console.
// A reply that cannot be used is refused with a one-line message saying what
// was expected, and the question is asked again. When the input ends first,
// the run stops with status 1 after a message on the error output.
std::int16_t ask_integer(std::string_view prompt, std::initializer_list<Field> fields = {});
float ask_real(std::string_view prompt, std::initializer_list<Field> fields = {});
char ask_letter(std::string_view prompt, std::initializer_list<Field> fields = {});

// Asks for a file name of at most `name_limit` characters and creates (or
// empties) the table file at once.
TableFile& ask_table_file(std::string_view prompt, std::size_t name_limit);

}  // namespace ophryx
