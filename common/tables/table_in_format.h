#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/tables/table_encoding.h"

namespace ophryx {

// A table in a format other than text, kept whole until its pass ends: a C
// array or a NumPy file that stops half way is of no use, so it reaches its
// file, or is compared with it, only complete.
class TableInFormat {
 public:
  TableInFormat(std::string name, TableFormat format, CArrayPlacement placement)
      : name_(std::move(name)), format_(format), placement_(std::move(placement)) {}

  // What the values are, for the C array's second line.
  void describe(std::string description) { description_ = std::move(description); }

  // A value that the format cannot hold (beyond ±1 in Q15 or Q31) ends the
  // run with status 1: "MONOSIG: cannot write sig.h as q15: entry 17,
  // 2.0000000000000000e+00, lies outside [-1, +1]". No clipped table is left.
  void add(double value);

  // The file's bytes.
  EncodedTable encoded() const;

  // For --check: compares the named file with `encoded()`, its first line
  // (which tells what made it) apart from the rest, and gives the line that
  // reports it, with CR LF:
  //   "c.h" matches: 256 entries
  //   "c.h" differs in its first line only (made by 0.9.0): every entry the run's
  //   "c.h" differs from entry 3: 32766 on file, 32767 right; 1 entry differs,
  //     by at most 1 unit in the last place, 3.1e-05 of the table's largest
  //     magnitude, within --tolerance=3.1e-05
  //   (ending "; and its first line (made by 0.9.0)" where that differs too)
  //   "c.h" differs from entry 200: the file ends there, 23170 right
  //   "c.h" differs before its first entry / after its 256 entries
  //   "c.h" differs: the file is empty / it cannot be read (No such file or
  //     directory) / it is not a regular file
  // Under a tolerance a file whose first line alone differs passes, and so
  // does one whose entries all lie within it of the run's, relative to the
  // largest magnitude of the run's entries; "is within X" then takes the
  // place of "differs". Entries count from 0, as a C array or NumPy indexes
  // them.
  std::string check(bool& matches, const std::optional<Tolerance>& tolerance) const;

 private:
  TableOrigin origin() const;
  std::string entries_compared(const std::string& on_file, const EncodedTable& right,
                               const std::vector<std::string>& entries, const std::optional<Tolerance>& tolerance,
                               bool& passes) const;
  std::string first_difference(const std::string& on_file, const EncodedTable& right) const;

  std::string name_;
  TableFormat format_;
  CArrayPlacement placement_;
  std::string description_;
  std::vector<double> values_;
};

}  // namespace ophryx
