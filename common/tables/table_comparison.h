#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ophryx {

// A table file that a run checks instead of writing: each line the run
// would write is compared with the file's next line. The file is opened for
// reading only and never created, emptied or touched; one that cannot be
// opened or read, one that is not a regular file (which is never read), or
// one that ends before the table or goes on after it, differs.
class TableComparison {
 public:
  explicit TableComparison(std::string_view name);
  ~TableComparison();
  TableComparison(const TableComparison&) = delete;
  TableComparison& operator=(const TableComparison&) = delete;

  // `line`: the kLineSize bytes that the run would write.
  void compare(std::string_view line);
  // Reads what the file holds past the table, closes it and gives the line
  // that reports the check (see table_comparison.cpp), with CR LF.
  std::string finish();
  bool matches() const { return differing_ == 0; }

 private:
  std::string read_line();  // the file's next line: kLineSize bytes, fewer at its end
  bool refill();            // reads the next block; false at the end or on an error
  void count_difference(std::int64_t line, std::string description);
  void count_lines_past_the_table();

  int fd_ = -1;
  std::string name_;
  std::string unreadable_;     // why the file cannot be compared, as the report says it; "" while it can
  std::int64_t lines_ = 0;     // the lines of the table so far
  std::int64_t differing_ = 0;
  bool counted_in_full_ = true;  // false when reading past the table stopped at its limit
  std::string first_difference_;
  std::string buffer_;     // the block last read from the file
  std::size_t taken_ = 0;  // of those, the bytes already compared
  bool ended_ = false;     // the file has given its last byte
};

// The steps from a double to the next one that lead from `a` to `b`: 0 for
// equal values (0 and -0 too), 1 for neighbours, through zero across signs.
std::uint64_t units_in_the_last_place_apart(double a, double b);

}  // namespace ophryx
