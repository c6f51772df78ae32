#include "common/tables/table_comparison.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/console/console.h"
#include "common/platform/platform.h"
#include "common/value_text/value_field.h"

// The line that reports a check, one per file. A file of the run's bytes:
//   "ct" matches: 256 lines
// A file that differs: the kind of the gravest difference it shows, then
// the first line of that kind and the count of such lines. From the least
// grave:
//   "ct" differs (line ends): LF for CR LF on 256 lines
//       every line as the run's but its end; the ends are told as "LF for
//       CR LF on N lines", "CR CR LF for CR LF on N lines", "another line
//       end on N lines", "no CR LF after the last line" and "CR without LF
//       after the last line", joined by ", "
//   "ct" differs (text only) from line 1: "  1.00000000000000e+00" on file,
//       " 1.00000000000000e+000" right; 256 lines differ, every value the run's
//       each line reads as the run's value, or as the run's double itself:
//       another exponent, spacing, a + or the sign of a zero, more digits
//   "ct" differs (values) from line 3: " 9.99698818696205e-001" on file,
//       " 9.99698818696204e-001" right; 1 line differs, by at most 9 units in
//       the last place, 1.0e-15 of the table's largest magnitude
//       the two largest differences, each over every line that differs,
//       the second against the largest magnitude of the run's values
//   (these two end "; and LF for CR LF on 256 lines" where the line ends
//   differ as well)
//   "ct" differs (shorter) from line 201: the file ends there, " 7.07106781186548e-001" right; 56 lines differ
//   "ct" differs (shorter) from line 201: the file ends inside it, " 7.0710678" on file,
//       " 7.07106781186548e-001" right; 56 lines differ
//   "ct" differs (longer) from line 257: " 1.00000000000000e+000" on file after the table's 256 lines; 3 lines differ
//   "ct" differs (not a number) from line 5: "nan" on file, " 9.98795456205172e-001" right; 1 line differs
//       text, an empty line, nan or inf
//   "ct" differs (unreadable) from line 1: it cannot be read (No such file or directory); 256 lines differ
//   "ct" differs (unreadable) from line 1: it is not a regular file; 256 lines differ
// Without a tolerance only a file of the run's bytes passes. Under one
// (--tolerance=1e-12) a file of the first three kinds passes when its
// largest difference is within it relative to the table's largest
// magnitude, and "is within 1e-12" takes the place of "differs":
//   "ct" is within 1e-12 (values) from line 3: ...
// A line on file is read up to its LF, at most kLongestLine bytes, and is
// shown without its end. Only regular files are read; a FIFO, a terminal,
// a socket or a device is never opened for reading (see
// platform::open_for_reading). Past the table at most kPastTheTableLimit
// bytes are read, so that a vast file cannot hold up the run; a count that
// stops there reads "at least 43691 lines differ".

namespace ophryx {

namespace {

constexpr std::int64_t kPastTheTableLimit = std::int64_t{1} << 20;
constexpr std::size_t kLongestLine = 80;  // a file without line ends is cut into lines of this size

// A double's place in the order of all doubles, zero in the middle.
std::int64_t rank(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? -(bits & INT64_MAX) : bits;
}

std::string lines_text(std::int64_t count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); }

std::string differing_text(std::int64_t count, bool in_full) {
  return (in_full ? "" : "at least ") + lines_text(count) + (count == 1 && in_full ? " differs" : " differ");
}

// A line without its end: its LF and the CRs before it, or at the file's
// end the CRs left.
std::string_view content_of(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The value of a line on file without its end: one number, blanks around
// it and a + before it allowed; nan and inf are not numbers of a table.
std::optional<double> value_of(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The value that the field of `value` shows.
double shown_value(double value) {
  const ValueField field = format_value(value);
  return value_of(std::string_view(field.data(), field.size())).value_or(value);
}

std::string scientific(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 1);
  return std::string(text, end);
}


}  // namespace

std::uint64_t units_in_the_last_place_apart(double a, double b) {
  const std::int64_t from = rank(a), to = rank(b);
  return from < to ? static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from)
                   : static_cast<std::uint64_t>(from) - static_cast<std::uint64_t>(to);
}

// Two significant digits of `relative` rounded up, as --tolerance takes
// them: the first that passes the check's own comparison.
std::string least_tolerance(double difference, double largest) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, difference / largest, std::chars_format::scientific, 1);
  int digits = (text[0] - '0') * 10 + (text[2] - '0');  // "d.de-15"
  int exponent = 0;
  std::from_chars(text[4] == '+' ? text + 5 : text + 4, written.ptr, exponent);
  for (;;) {
    const std::string shown = std::to_string(digits / 10) + "." + std::to_string(digits % 10) + "e" +
                              (exponent < 0 ? "-" : "+") + (std::abs(exponent) < 10 ? "0" : "") +
                              std::to_string(std::abs(exponent));
    double tolerance = 0.0;
    std::from_chars(shown.data(), shown.data() + shown.size(), tolerance);
    if (within(difference, largest, tolerance)) return shown;
    if (++digits == 100) {
      digits = 10;
      ++exponent;
    }
  }
}

std::string difference_text(std::uint64_t units, double difference, double largest, bool passes) {
  const std::string text = "by at most " + std::to_string(units) + (units == 1 ? " unit" : " units") + " in the last place, ";
  if (!(largest > 0.0)) return text + "and the table's largest magnitude is 0";
  const double relative = difference / largest;
  const bool suggested = !passes && relative < 1e300;  // a tolerance as it can be typed
  return text + scientific(relative) + " of the table's largest magnitude" +
         (suggested ? ", within --tolerance=" + least_tolerance(difference, largest) : "");
}

std::string unreadable(std::string_view reason) { return "it cannot be read (" + escaped(reason) + ")"; }

int open_to_check(const std::string& name, std::string& why) {
  std::string reason;
  bool other_kind = false;
  const int fd = platform::open_for_reading(name, reason, other_kind);
  if (fd < 0) why = other_kind ? "it is not a regular file" : unreadable(reason);
  return fd;
}

TableComparison::TableComparison(std::string_view name, std::optional<Tolerance> tolerance)
    : name_(name), tolerance_(std::move(tolerance)) {
  fd_ = open_to_check(name_, unreadable_);
}

TableComparison::~TableComparison() {
  if (fd_ >= 0) platform::close_descriptor(fd_);
}

// Read in blocks, handed out a line at a time: in the block where it can,
// put together where two blocks hold it.
std::string_view TableComparison::read_line() {
  if (taken_ == block_size_ && !refill()) return {};
  const char* const start = block_.data() + taken_;
  const std::size_t available = std::min(block_size_ - taken_, kLongestLine);
  if (const void* const lf = std::memchr(start, '\n', available)) {
    const auto size = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
    taken_ += size;
    return {start, size};
  }
  taken_ += available;
  if (available == kLongestLine) return {start, available};
  carried_.assign(start, available);
  while (carried_.size() < kLongestLine && carried_.back() != '\n' && refill()) {
    const std::size_t room = std::min(block_size_, kLongestLine - carried_.size());
    const void* const lf = std::memchr(block_.data(), '\n', room);
    taken_ = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - block_.data()) + 1 : room;
    carried_.append(block_.data(), taken_);
  }
  return carried_;
}

bool TableComparison::refill() {
  if (ended_ || !unreadable_.empty()) return false;
  std::string reason;
  const long read = platform::read_some(fd_, block_.data(), block_.size(), reason);
  if (read < 0) unreadable_ = unreadable(reason);
  block_size_ = read > 0 ? static_cast<std::size_t>(read) : 0;
  taken_ = 0;
  ended_ = read == 0;
  return read > 0;
}

// Counts a line of `kind`; the first of its kind is described, and only it.
template <class Describe>
void TableComparison::count(Kind kind, std::int64_t line, const Describe& describe) {
  if (found_[kind].lines++ == 0) found_[kind].first = "from line " + std::to_string(line) + ": " + describe();
}

std::optional<TableComparison::End> TableComparison::end_of(std::string_view line) {
  if (line.size() == kLongestLine && line.back() != '\n') return std::nullopt;  // cut: it goes on
  const std::string_view end = line.substr(content_of(line).size());
  if (end == "\r\n") return std::nullopt;
  if (end == "\n") return kLf;
  if (end == "\r\r\n") return kCrCrLf;
  if (end.empty()) return kNoEndAtLast;
  if (end == "\r") return kCrAtLast;
  return kOtherEnd;
}

void TableComparison::compare(std::string_view line, double value) {
  ++lines_;
  largest_ = std::max(largest_, std::fabs(value));
  const std::string_view on_file = unreadable_.empty() ? read_line() : std::string_view();
  if (on_file == line) return;
  if (!unreadable_.empty()) {
    count(kUnreadable, lines_, [&] { return unreadable_; });
  } else if (on_file.empty()) {
    count(kLength, lines_, [&] { return "the file ends there, " + quoted(content_of(line)) + " right"; });
  } else {
    count_difference(on_file, line, value);
  }
}

// A line on file that is there, and differs.
void TableComparison::count_difference(std::string_view on_file, std::string_view line, double value) {
  if (const std::optional<End> end = end_of(on_file)) ++ends_[*end];
  const std::string_view content = content_of(on_file), right = content_of(line);
  if (content == right) return;  // its end alone differs
  if (on_file.back() != '\n' && on_file.size() < kLongestLine && right.starts_with(content)) {
    count(kLength, lines_,
          [&] { return "the file ends inside it, " + quoted(content) + " on file, " + quoted(right) + " right"; });
    return;
  }
  const auto describe = [&] { return quoted(content) + " on file, " + quoted(right) + " right"; };
  // A table holds no nan or inf; were the run's line one, it would be no number either.
  const std::optional<double> on_file_value = value_of(content), right_value = value_of(right);
  if (!on_file_value || !right_value) {
    count(kNotANumber, lines_, describe);
    return;
  }
  // The run's value as its line shows it, or the run's double itself,
  // written with more digits (numpy.savetxt with %.18e).
  if (*on_file_value == *right_value || *on_file_value == value) {
    count(kText, lines_, describe);
    return;
  }
  count(kValues, lines_, describe);
  most_units_ = std::max(most_units_, units_in_the_last_place_apart(*on_file_value, *right_value));
  largest_difference_ = std::max(largest_difference_, std::fabs(*on_file_value - *right_value));
}

// Every line on file past the table differs; a file that cannot be read
// differs even where the table has no line.
void TableComparison::count_lines_past_the_table() {
  std::int64_t past = 0;
  for (std::string_view line = unreadable_.empty() ? read_line() : ""; !line.empty(); line = read_line()) {
    longer_ = true;
    count(kLength, lines_ + 1,
          [&] { return quoted(content_of(line)) + " on file after the table's " + lines_text(lines_); });
    past += static_cast<std::int64_t>(line.size());
    if (past >= kPastTheTableLimit) {
      counted_in_full_ = false;
      return;
    }
  }
  if (!unreadable_.empty() && found_[kUnreadable].lines == 0) {
    count(kUnreadable, lines_ + 1, [&] { return unreadable_; });
  }
}

bool TableComparison::ends_differ() const {
  return std::any_of(ends_.begin(), ends_.end(), [](std::int64_t lines) { return lines > 0; });
}

std::string TableComparison::line_ends_text() const {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (ends_[kLf] > 0) add("LF for CR LF on " + lines_text(ends_[kLf]));
  if (ends_[kCrCrLf] > 0) add("CR CR LF for CR LF on " + lines_text(ends_[kCrCrLf]));
  if (ends_[kOtherEnd] > 0) add("another line end on " + lines_text(ends_[kOtherEnd]));
  if (ends_[kNoEndAtLast] > 0) add("no CR LF after the last line");
  if (ends_[kCrAtLast] > 0) add("CR without LF after the last line");
  return text;
}

// `largest_` is then the largest magnitude that the run's lines show.
std::string TableComparison::values_text() const {
  return difference_text(most_units_, largest_difference_, largest_, passes_);
}

std::string TableComparison::report(Kind gravest) const {
  static constexpr std::string_view kKindNames[kKinds] = {"line ends", "text only",    "values",
                                                          "",          "not a number", "unreadable"};
  const std::string kind(gravest == kLength ? (longer_ ? "longer" : "shorter") : kKindNames[gravest]);
  std::string text = quoted(name_) + (passes_ ? " is within " + tolerance_->shown : " differs") + " (" + kind + ")";
  if (gravest == kLineEnds) return text + ": " + line_ends_text() + "\r\n";
  const Found& found = found_[gravest];
  text += " " + found.first + "; " + differing_text(found.lines, gravest != kLength || counted_in_full_);
  if (gravest == kText) text += ", every value the run's";
  if (gravest == kValues) text += ", " + values_text();
  if (gravest <= kValues && ends_differ()) text += "; and " + line_ends_text();
  return text + "\r\n";
}

std::string TableComparison::finish() {
  count_lines_past_the_table();
  if (fd_ >= 0) platform::close_descriptor(fd_);
  fd_ = -1;
  largest_ = shown_value(largest_);
  int gravest = kUnreadable;
  while (gravest > kLineEnds && found_[gravest].lines == 0) --gravest;
  if (gravest == kLineEnds && !ends_differ()) {
    passes_ = true;
    return quoted(name_) + " matches: " + lines_text(lines_) + "\r\n";
  }
  passes_ = tolerance_ &&
            (gravest < kValues || (gravest == kValues && within(largest_difference_, largest_, tolerance_->relative)));
  return report(static_cast<Kind>(gravest));
}

}  // namespace ophryx
