#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/value_text/table_format.h"

namespace ophryx {

// --tolerance: a table that a check finds within `relative` of the run's
// values, relative to the table's largest magnitude, passes.
struct Tolerance {
  double relative = 0.0;
  std::string shown;  // as given, for the report: "1e-12"
};

// Where a C array is put and how it is linked: --section, --align and
// --linkage, for the C formats only.
struct CArrayPlacement {
  std::string section;           // the linker section; "" for the compiler's own
  std::uint32_t align = 0;       // in bytes, a power of two; 0 for the type's own
  bool extern_linkage = false;   // declared in every unit, defined in the one that asks
};

// How the run makes its tables, as its command line asks.
struct TableOptions {
  TableFormat format = TableFormat::text;  // --format: how each table holds its values
  bool check = false;                      // --check: compared with the files, never written
  std::optional<Tolerance> tolerance;      // --tolerance, in a check
  CArrayPlacement placement;              // --section, --align, --linkage
  // The replies as arguments: each table written aside, and every one put
  // in place only at the run's end.
  bool aside = false;
  // --list-files: the replies are checked and the names of their files
  // told, and no table is made.
  bool list_files = false;
};

}  // namespace ophryx
