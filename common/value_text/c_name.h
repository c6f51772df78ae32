#pragma once

#include <string>
#include <string_view>

namespace ophryx {

// The name of the C array that a table file holds, from the file's name
// without its folders: every character that cannot stand in a C name
// becomes '_', and a name that would start with a digit or '_', or is a
// keyword of C or C++, is prefixed with "table_" ("1.h" is "table_1_h",
// "int" is "table_int", "sine.h" is "sine_h").
std::string c_name_of_file(std::string_view file_name);

}  // namespace ophryx
