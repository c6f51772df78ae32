#include "common/tables/table_in_format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/console/stop.h"
#include "common/platform/platform.h"
#include "common/tables/table_comparison.h"

namespace ophryx {
namespace {

std::string entries_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

// The whole regular file, read up to `limit` bytes; nothing and the reason
// as a check reports it when it cannot be read.
std::optional<std::string> read_whole(const std::string& name, std::size_t limit, std::string& why) {
  const int fd = open_to_check(name, why);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[4096];
  for (;;) {
    std::string reason;
    const long read = platform::read_some(fd, block, sizeof block, reason);
    if (read < 0) {
      why = unreadable(reason);
      platform::close_descriptor(fd);
      return std::nullopt;
    }
    if (read == 0 || bytes.size() >= limit) break;
    bytes.append(block, static_cast<std::size_t>(read));
  }
  platform::close_descriptor(fd);
  return bytes;
}

}  // namespace

void TableInFormat::add(double value) {
  if (const std::optional<std::string_view> why = why_not_encodable(format_, value)) [[unlikely]] {
    // 17 digits, so that a value just beyond ±1 does not read as 1.
    const std::string shown = entry_text(TableFormat::c, value);
    write_error_output(std::string(program_name()) + ": cannot write " + escaped(name_) + " as " +
                       std::string(name_of(format_)) + ": entry " + std::to_string(values_.size()) + ", " + shown +
                       ", " + std::string(*why) + "\r\n");
    stop_program(1);
  }
  values_.push_back(value);
}

TableOrigin TableInFormat::origin() const {
  return {name_, program_name(), OPHRYX_PACKAGE " " OPHRYX_VERSION, description_};
}

EncodedTable TableInFormat::encoded() const { return encode_table(format_, values_, origin(), placement_); }

namespace {

// Where the first line of a C array on file ends, its LF included (the
// whole file when it has no LF); 0 for npy, which has none.
std::size_t first_line_end(TableFormat format, std::string_view bytes) {
  if (format == TableFormat::npy) return 0;
  const std::size_t lf = bytes.find('\n');
  return lf == std::string_view::npos ? bytes.size() : lf + 1;
}

// " (made by 0.9.0)": the version that a first line names, if it names one.
std::string made_by(std::string_view first_line) {
  constexpr std::string_view kPackage = "(" OPHRYX_PACKAGE " ";
  const std::size_t at = first_line.find(kPackage);
  if (at == std::string_view::npos) return "";
  const std::string_view version = first_line.substr(at + kPackage.size());
  const std::size_t end = version.find(')');
  if (end == std::string_view::npos || end == 0) return "";
  return " (made by " + escaped(version.substr(0, end)) + ")";
}

}  // namespace

namespace {

// How a file's entries differ from the run's.
struct EntryDifferences {
  std::size_t differing = 0;
  std::size_t not_numbers = 0;  // of those, entries that are no number of the format
  std::uint64_t most_steps = 0;
  double largest = 0.0;  // the largest magnitude of the run's entries
  double largest_difference = 0.0;
  std::string first;  // "from entry 3: 32766 on file, 32767 right"
};

// `rights`: the run's entries as written, of `values`.
EntryDifferences entry_differences(TableFormat format, std::span<const double> values,
                                   const std::vector<std::string>& rights, const std::vector<std::string>& entries) {
  EntryDifferences found;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& right = rights[i];
    const double right_value = *entry_value(format, right);
    found.largest = std::max(found.largest, std::fabs(right_value));
    if (entries[i] == right) continue;
    if (found.differing++ == 0) {
      found.first = "from entry " + std::to_string(i) + ": " + escaped(entry_text_on_file(format, entries[i])) +
                    " on file, " + entry_text(format, values[i]) + " right";
    }
    const std::optional<double> value = entry_value(format, entries[i]);
    if (!value) {
      ++found.not_numbers;
      continue;
    }
    found.most_steps = std::max(found.most_steps, steps_apart(format, *value, right_value));
    found.largest_difference = std::max(found.largest_difference, std::fabs(*value - right_value));
  }
  return found;
}

}  // namespace

// A file laid out as the run's table, around its own entries: each entry
// compared with the run's, and the first line apart.
std::string TableInFormat::entries_compared(const std::string& on_file, const EncodedTable& right,
                                            const std::vector<std::string>& entries,
                                            const std::optional<Tolerance>& tolerance, bool& passes) const {
  const std::string name = quoted(name_);
  const std::size_t line_end = first_line_end(format_, on_file);
  const bool first_line_differs = on_file.compare(0, line_end, right.bytes, 0, right.first_line_end) != 0;
  const std::string first_line_note = first_line_differs ? made_by(std::string_view(on_file).substr(0, line_end)) : "";
  const EntryDifferences found = entry_differences(format_, values_, *entries_on_file(format_, right.bytes, right), entries);
  if (found.differing == 0) {
    passes = tolerance.has_value();
    return name + (passes ? " is within " + tolerance->shown : " differs") + " in its first line only" +
           first_line_note + ": every entry the run's\r\n";
  }
  passes = tolerance && found.not_numbers == 0 &&
           within(found.largest_difference, found.largest, tolerance->relative);
  std::string text = name + (passes ? " is within " + tolerance->shown : " differs") + " " + found.first + "; " +
                     std::to_string(found.differing) + (found.differing == 1 ? " entry differs" : " entries differ") +
                     ", ";
  if (found.not_numbers > 0) {
    text += std::to_string(found.not_numbers) + " of them not a number";
  } else if (found.largest_difference == 0.0) {
    text += "every value the run's";  // written otherwise: more digits, another exponent
  } else {
    text += difference_text(found.most_steps, found.largest_difference, found.largest, passes);
  }
  if (first_line_differs) text += "; and its first line" + first_line_note;
  return text + "\r\n";
}

// Where the bytes on file first part from the right ones, their first
// lines apart, in words: the entry and both values, or the part of the
// file around the entries.
std::string TableInFormat::first_difference(const std::string& on_file, const EncodedTable& right) const {
  const std::size_t on_file_start = first_line_end(format_, on_file);
  const std::string_view rest = std::string_view(on_file).substr(on_file_start);
  const std::string_view right_rest = std::string_view(right.bytes).substr(right.first_line_end);
  const auto offset = static_cast<std::size_t>(
      std::mismatch(rest.begin(), rest.end(), right_rest.begin(), right_rest.end()).first - rest.begin());
  const std::size_t at = right.first_line_end + offset;  // in the run's bytes
  const std::vector<std::size_t>& starts = right.entry_starts;
  if (at < starts.front()) return "before its first entry";
  if (values_.empty() || at >= starts.back()) return "after its " + entries_text(values_.size());
  const auto entry = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  const std::string from = "from entry " + std::to_string(entry) + ": ";
  const std::string right_text = entry_text(format_, values_[entry]) + " right";
  const std::size_t entry_on_file = on_file_start + (starts[entry] - right.first_line_end);
  const bool ends = on_file_start + offset == on_file.size();
  if (ends && entry_on_file == on_file.size()) return from + "the file ends there, " + right_text;
  const std::string on_file_text = entry_text_on_file(format_, std::string_view(on_file).substr(entry_on_file));
  return from + (ends ? "the file ends inside it, " : "") + escaped(on_file_text) + " on file, " + right_text;
}

std::string TableInFormat::check(bool& matches, const std::optional<Tolerance>& tolerance) const {
  const EncodedTable right = encoded();
  std::string why;
  // A first line may be longer than the run's: another name, another version.
  constexpr std::size_t kLongerFirstLine = 4096;
  const std::optional<std::string> on_file = read_whole(name_, right.bytes.size() + kLongerFirstLine, why);
  matches = on_file && *on_file == right.bytes;
  const std::string name = quoted(name_);
  if (matches) return name + " matches: " + entries_text(values_.size()) + "\r\n";
  if (!on_file) return name + " differs: " + why + "\r\n";
  if (on_file->empty()) return name + " differs: the file is empty\r\n";
  // Laid out as the run's table around the file's own entries: compared
  // entry by entry, unless the entries are the run's and the rest is not.
  if (const std::optional<std::vector<std::string>> entries = entries_on_file(format_, *on_file, right)) {
    const EncodedTable around = encode_entries(format_, *entries, origin(), placement_);
    const std::string_view rest = std::string_view(*on_file).substr(first_line_end(format_, *on_file));
    const bool runs_entries = std::string_view(around.bytes).substr(around.first_line_end) ==
                              std::string_view(right.bytes).substr(right.first_line_end);
    if (same_apart_from_guards(rest, std::string_view(around.bytes).substr(around.first_line_end)) &&
        (!runs_entries || rest == std::string_view(right.bytes).substr(right.first_line_end))) {
      return entries_compared(*on_file, right, *entries, tolerance, matches);
    }
  }
  return name + " differs " + first_difference(*on_file, right) + "\r\n";
}

}  // namespace ophryx
