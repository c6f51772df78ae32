#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/tables/table_options.h"

namespace ophryx {

// A table file that a run checks instead of writing: each line the run
// would write is compared with the file's next line. The file is opened for
// reading only and never created, emptied or touched; one that cannot be
// opened or read, one that is not a regular file (which is never read), or
// one that ends before the table or goes on after it, differs. A file that
// differs is told by the kind of its difference (see table_comparison.cpp);
// under a tolerance one whose values are close enough passes.
class TableComparison {
 public:
  explicit TableComparison(std::string_view name, std::optional<Tolerance> tolerance = std::nullopt);
  ~TableComparison();
  TableComparison(const TableComparison&) = delete;
  TableComparison& operator=(const TableComparison&) = delete;

  // `line`: the kLineSize bytes that the run would write; `value`: the
  // double that it shows.
  void compare(std::string_view line, double value);
  // Reads what the file holds past the table, closes it and gives the line
  // that reports the check, with CR LF.
  std::string finish();
  // Once finished: whether the file holds the run's bytes, or passes the
  // tolerance.
  bool passes() const { return passes_; }

 private:
  // The kinds of difference, the least grave first; the report names the
  // gravest that the file shows.
  enum Kind { kLineEnds, kText, kValues, kLength, kNotANumber, kUnreadable, kKinds };
  // The ends of a line other than CR LF.
  enum End { kLf, kCrCrLf, kOtherEnd, kNoEndAtLast, kCrAtLast, kEnds };
  struct Found {
    std::int64_t lines = 0;
    std::string first;  // "from line 3: ..." of the first such line
  };

  std::string_view read_line();  // the file's next line, its LF included; "" at its end
  bool refill();                 // reads the next block; false at the end or on an error
  template <class Describe>
  void count(Kind kind, std::int64_t line, const Describe& describe);
  void count_difference(std::string_view on_file, std::string_view line, double value);
  void count_lines_past_the_table();
  static std::optional<End> end_of(std::string_view line);  // nothing for CR LF
  bool ends_differ() const;
  std::string report(Kind gravest) const;
  std::string line_ends_text() const;
  std::string values_text() const;

  int fd_ = -1;
  std::string name_;
  std::optional<Tolerance> tolerance_;
  std::string unreadable_;  // why the file cannot be compared, as the report says it; "" while it can
  std::int64_t lines_ = 0;  // the lines of the table so far
  std::array<Found, kKinds> found_;
  std::array<std::int64_t, kEnds> ends_{};
  bool longer_ = false;          // the difference of length: the file goes on after the table
  bool counted_in_full_ = true;  // false when reading past the table stopped at its limit
  double largest_ = 0.0;         // the largest magnitude of the run's values so far
  double largest_difference_ = 0.0;
  std::uint64_t most_units_ = 0;
  bool passes_ = false;
  std::array<char, 4096> block_;  // the block last read from the file
  std::size_t block_size_ = 0;
  std::size_t taken_ = 0;  // of those, the bytes already compared
  std::string carried_;    // a line that two blocks hold, put together
  bool ended_ = false;     // the file has given its last byte
};

// Opens a file to be checked, for reading only and only a regular file;
// -1 and why not, in a check's words ("it is not a regular file", "it
// cannot be read (No such file or directory)"). `unreadable` gives the
// words for a read that fails.
int open_to_check(const std::string& name, std::string& why);
std::string unreadable(std::string_view reason);

// Whether a largest difference lies within a tolerance `relative` to the
// table's largest magnitude.
inline bool within(double difference, double largest, double relative) { return difference <= relative * largest; }

// The largest differences of a check, in words: "by at most 9 units in the
// last place, 1.0e-15 of the table's largest magnitude" and, for a file
// that does not pass, ", within --tolerance=1.1e-15": the least tolerance
// of two significant digits that passes it.
std::string difference_text(std::uint64_t units, double difference, double largest, bool passes);

// The steps from a double to the next one that lead from `a` to `b`: 0 for
// equal values (0 and -0 too), 1 for neighbours, through zero across signs.
std::uint64_t units_in_the_last_place_apart(double a, double b);

}  // namespace ophryx
