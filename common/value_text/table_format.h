#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ophryx {

// How a table file holds its values: the value lines (text), or the form
// that code needs, each derived from the one double of each line.
enum class TableFormat { text, c, c_float, q15, q31, npy };

// The format of a name as --format takes it ("c-float"), and the name of a
// format.
std::optional<TableFormat> table_format_named(std::string_view name);
std::string_view name_of(TableFormat format);

// The names in words, for the messages: "text, c, c-float, q15, q31 or npy".
std::string table_format_names();

// Whether a format is a C array (c, c-float, q15, q31), which --section,
// --align and --linkage place; and those formats' names in words.
bool is_c_array(TableFormat format);
std::string c_array_format_names();

}  // namespace ophryx
