#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/value_text/table_format.h"

namespace ophryx {

// A whole table in a format other than text: a C array (c, c-float, q15,
// q31), a NumPy file (npy), or the Q15 or Q31 integers as the words of a
// memory (memh-q15, memh-q31 for $readmemh; coe-q15, coe-q31 for block
// RAM), made from the doubles that the text form's lines print.

// What a file's first line tells of it (a C array's, a memory's): the
// file's name, the program with its package and version, and the replies
// that made it.
struct TableOrigin {
  std::string_view file_name;
  std::string_view program;
  std::string_view package_and_version;  // "ophryx-tables 1.0.0"
  std::span<const std::string> replies;
};

// The bytes of the file, and where each entry starts in them (one more
// start: where the entries end).
struct EncodedTable {
  std::string bytes;
  std::vector<std::size_t> entry_starts;
};

EncodedTable encode_table(TableFormat format, std::span<const double> values, const TableOrigin& origin);

// Why `value` cannot stand in a table of `format`, in words that follow it
// ("lies outside [-1, +1]"); nothing when it can.
std::optional<std::string_view> why_not_encodable(TableFormat format, double value);

// An entry as the format writes it, for the messages: its C initializer,
// for npy the double's 17 significant digits, for a memory its word and the
// fraction that it stands for ("8000 (-32768/32768)").
std::string entry_text(TableFormat format, double value);

// The same read from the bytes of an entry on file, as a check reports it.
std::string entry_text_on_file(TableFormat format, std::string_view bytes);

}  // namespace ophryx
