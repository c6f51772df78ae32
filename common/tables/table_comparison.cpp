#include "common/tables/table_comparison.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "common/console/console.h"
#include "common/platform/platform.h"
#include "common/value_text/value_field.h"

// The line that reports a check, one per file:
//   "ct" matches: 256 lines
//   "ct" differs from line 3: " 9.99698818696205e-001" on file, " 9.99698818696204e-001" right
//     (9 units in the last place apart); 1 line differs
//   ... (the line on file is not a number); ...
//   "ct" differs from line 201: the file ends there, " 7.07106781186548e-001" right; 56 lines differ
//   "ct" differs from line 257: " 1.00000000000000e+000" on file after the table's 256 lines; 3 lines differ
//   "ct" differs from line 1: it cannot be read (No such file or directory); 256 lines differ
//   "ct" differs from line 1: it is not a regular file; 256 lines differ
// Only regular files are read; a FIFO, a terminal, a socket or a device is
// never opened for reading (see platform::open_for_reading). Past the table
// at most kPastTheTableLimit bytes are read, so that a vast file cannot hold
// up the run; a count that stops there reads "at least 43691 lines differ".

namespace ophryx {

namespace {

constexpr std::size_t kReadSize = 4096;
constexpr std::int64_t kPastTheTableLimit = std::int64_t{1} << 20;

// A double's place in the order of all doubles, zero in the middle.
std::int64_t rank(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? -(bits & INT64_MAX) : bits;
}

std::string lines_text(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

// A whole line without the CR LF that ends it.
std::string_view without_line_end(std::string_view line) {
  if (line.size() == kLineSize && line.substr(kLineSize - 2) == "\r\n") line.remove_suffix(2);
  return line;
}

// A line as its message shows it: quoted, without its CR LF.
std::string shown_line(std::string_view line) { return quoted(without_line_end(line)); }

// The value of a line on file: its field, blanks before it allowed.
std::optional<double> value_of(std::string_view line) {
  line = without_line_end(line);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
  return value;
}

// How far apart the values of the two lines are.
std::string distance_text(std::string_view on_file, std::string_view right) {
  const std::optional<double> value = value_of(on_file);
  if (!value) return "the line on file is not a number";
  const std::uint64_t units = units_in_the_last_place_apart(*value, *value_of(right));
  return std::to_string(units) + (units == 1 ? " unit" : " units") + " in the last place apart";
}

std::string cannot_be_read(std::string_view reason) { return "it cannot be read (" + escaped(reason) + ")"; }

}  // namespace

std::uint64_t units_in_the_last_place_apart(double a, double b) {
  const std::int64_t from = rank(a), to = rank(b);
  return from < to ? static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from)
                   : static_cast<std::uint64_t>(from) - static_cast<std::uint64_t>(to);
}

TableComparison::TableComparison(std::string_view name) : name_(name) {
  std::string reason;
  bool other_kind = false;
  fd_ = platform::open_for_reading(name_, reason, other_kind);
  if (fd_ >= 0) return;
  if (other_kind) {
    unreadable_ = "it is not a regular file";
  } else {
    unreadable_ = cannot_be_read(reason.empty() ? std::strerror(errno) : reason);
  }
}

TableComparison::~TableComparison() {
  if (fd_ >= 0) platform::close_file(fd_);
}

// Read in blocks of kReadSize bytes, handed out a line at a time.
std::string TableComparison::read_line() {
  std::string line;
  while (line.size() < kLineSize) {
    if (taken_ == buffer_.size() && !refill()) break;
    const std::size_t part = std::min(kLineSize - line.size(), buffer_.size() - taken_);
    line.append(buffer_, taken_, part);
    taken_ += part;
  }
  return line;
}

bool TableComparison::refill() {
  if (ended_ || !unreadable_.empty()) return false;
  buffer_.resize(kReadSize);
  const long read = platform::read_some(fd_, buffer_.data(), kReadSize);
  if (read < 0) unreadable_ = cannot_be_read(std::strerror(errno));
  buffer_.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  taken_ = 0;
  ended_ = read == 0;
  return read > 0;
}

void TableComparison::count_difference(std::int64_t line, std::string description) {
  if (differing_++ == 0) first_difference_ = "from line " + std::to_string(line) + ": " + std::move(description);
}

void TableComparison::compare(std::string_view line) {
  ++lines_;
  const std::string on_file = unreadable_.empty() ? read_line() : "";
  if (on_file == line) return;
  if (!unreadable_.empty()) {
    count_difference(lines_, unreadable_);
  } else if (on_file.empty()) {
    count_difference(lines_, "the file ends there, " + shown_line(line) + " right");
  } else {
    count_difference(lines_, shown_line(on_file) + " on file, " + shown_line(line) + " right (" +
                                 distance_text(on_file, line) + ")");
  }
}

// Every line on file past the table differs; a file that cannot be read
// differs even where the table has no line.
void TableComparison::count_lines_past_the_table() {
  std::int64_t past = 0;
  for (std::string line = unreadable_.empty() ? read_line() : ""; !line.empty(); line = read_line()) {
    count_difference(lines_ + 1, shown_line(line) + " on file after the table's " + lines_text(lines_));
    past += static_cast<std::int64_t>(line.size());
    if (past >= kPastTheTableLimit) {
      counted_in_full_ = false;
      return;
    }
  }
  if (!unreadable_.empty() && differing_ == 0) count_difference(lines_ + 1, unreadable_);
}

std::string TableComparison::finish() {
  count_lines_past_the_table();
  if (fd_ >= 0) platform::close_file(fd_);
  fd_ = -1;
  const std::string name = quoted(name_);
  if (differing_ == 0) return name + " matches: " + lines_text(lines_) + "\r\n";
  const std::string count = (counted_in_full_ ? "" : "at least ") + lines_text(differing_) +
                            (differing_ == 1 && counted_in_full_ ? " differs" : " differ");
  return name + " differs " + first_difference_ + "; " + count + "\r\n";
}

}  // namespace ophryx
