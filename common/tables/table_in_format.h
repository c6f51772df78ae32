#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/tables/table_encoding.h"

namespace ophryx {

// A table in a format other than text, kept whole until its pass ends: a C
// array or a NumPy file that stops half way is of no use, so it reaches its
// file, or is compared with it, only complete.
class TableInFormat {
 public:
  // `replies`: the run's replies, as many as have been taken when the table
  // is encoded, for its first line.
  TableInFormat(std::string name, TableFormat format, const std::vector<std::string>& replies)
      : name_(std::move(name)), format_(format), replies_(&replies) {}

  // A value that the format cannot hold (beyond ±1 in Q15 or Q31) ends the
  // run with status 1: "MONOSIG: cannot write sig.h as q15: entry 17,
  // 2.0000000000000000e+00, lies outside [-1, +1]". No clipped table is left.
  void add(double value);

  // The file's bytes, with the run's program and replies so far.
  EncodedTable encoded() const;

  // For --check: compares the named file with `encoded()` and gives the
  // line that reports it, with CR LF:
  //   "c.h" matches: 256 entries
  //   "c.h" differs from entry 3: 9.9969881869620403e-01 on file, 9.9969881869620392e-01 right
  //   "c.h" differs from entry 200: the file ends there, 7.0710678118654757e-01 right
  //   "c.h" differs in its first line, which tells what made it (other
  //     replies, another version) / before its first entry / after its 256 entries
  //   "c.h" differs: it cannot be read (No such file or directory) / it is not a regular file
  // Entries count from 0, as a C array or NumPy indexes them.
  std::string check(bool& matches) const;

 private:
  std::string first_difference(const std::string& on_file, const EncodedTable& right) const;

  std::string name_;
  TableFormat format_;
  const std::vector<std::string>* replies_;
  std::vector<double> values_;
};

}  // namespace ophryx
