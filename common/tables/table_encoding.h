#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tables/table_options.h"
#include "common/value_text/table_format.h"

namespace ophryx {

// A whole table in a format other than text: a C array (c, c-float, q15,
// q31) or a NumPy file (npy), made from the doubles that the text form's
// lines print. Its bytes depend on the program and its version, the
// values, the format and its placement, and the last component of the
// file's name, and on nothing else: not the folder, the spelling of the
// path, other tables, the time or the machine.

// What a C array's first two lines tell of it: the file's name, the program
// with its package and version; then what the values are.
struct TableOrigin {
  std::string_view file_name;  // as named; only its last component is told
  std::string_view program;
  std::string_view package_and_version;  // "ophryx-tables 1.0.0"
  std::string_view description;          // "cos(2*pi*i/512), i = 0...255"; "" for none
};

// The bytes of the file, where each entry starts in them (one more start:
// where the entries end), and where its first line ends (0 for npy, which
// has none).
struct EncodedTable {
  std::string bytes;
  std::vector<std::size_t> entry_starts;
  std::size_t first_line_end = 0;
};

EncodedTable encode_table(TableFormat format, std::span<const double> values, const TableOrigin& origin,
                          const CArrayPlacement& placement);

// The same table around other entries, each as the format writes it (its C
// initializer, or npy's eight bytes): what a file that holds those entries
// would be, for a check.
EncodedTable encode_entries(TableFormat format, std::span<const std::string> entries, const TableOrigin& origin,
                            const CArrayPlacement& placement);

// An entry as the format writes it (the C initializer, npy's eight bytes).
std::string entry_bytes(TableFormat format, double value);

// The entries that a file of `format` holds where `right`, the run's table,
// has its entries: each entry as the format writes it. Nothing when the
// file has not as many entries there, in the same layout.
std::optional<std::vector<std::string>> entries_on_file(TableFormat format, std::string_view on_file,
                                                        const EncodedTable& right);

// Whether two parts of C arrays are the same but for the digests of their
// include guards, which follow the entries: a file whose entries were
// changed by hand keeps its old guard. For npy, whether they are the same.
bool same_apart_from_guards(std::string_view a, std::string_view b);

// The value of an entry as the format writes it, exactly; nothing when it
// is not one (a malformed number).
std::optional<double> entry_value(TableFormat format, std::string_view entry);

// The steps between two values as the format holds them: integers for q15
// and q31, floats for c-float, doubles otherwise.
std::uint64_t steps_apart(TableFormat format, double a, double b);

// Why `value` cannot stand in a table of `format`, in words that follow it
// ("lies outside [-1, +1]"); nothing when it can.
std::optional<std::string_view> why_not_encodable(TableFormat format, double value);

// An entry as the format writes it, for the messages: its C initializer, or
// for npy the double's 17 significant digits.
std::string entry_text(TableFormat format, double value);

// The same read from the bytes of an entry on file, as a check reports it.
std::string entry_text_on_file(TableFormat format, std::string_view bytes);

}  // namespace ophryx
