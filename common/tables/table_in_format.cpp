#include "common/tables/table_in_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

EncodedTable TableInFormat::encoded() const {
  const TableOrigin origin{name_, program_name(), OPHRYX_PACKAGE " " OPHRYX_VERSION, *replies_};
  return encode_table(format_, values_, origin);
}

// Where the bytes on file first part from the right ones, in words: the
// entry and both values, or the part of the file around the entries.
std::string TableInFormat::first_difference(const std::string& on_file, const EncodedTable& right) const {
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(on_file.begin(), on_file.end(), right.bytes.begin(), right.bytes.end()).first - on_file.begin());
  const std::vector<std::size_t>& starts = right.entry_starts;
  if (at < starts.front()) {
    const bool in_first_line = format_ != TableFormat::npy && on_file.find('\n') >= at;
    return in_first_line ? "in its first line, which tells what made it" : "before its first entry";
  }
  if (values_.empty() || at >= starts.back()) return "after its " + entries_text(values_.size());
  const auto entry = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  const std::string from = "from entry " + std::to_string(entry) + ": ";
  const std::string right_text = entry_text(format_, values_[entry]) + " right";
  if (at == on_file.size()) return from + "the file ends there, " + right_text;
  const std::string on_file_text = entry_text_on_file(format_, std::string_view(on_file).substr(starts[entry]));
  return from + escaped(on_file_text) + " on file, " + right_text;
}

std::string TableInFormat::check(bool& matches) const {
  const EncodedTable right = encoded();
  std::string why;
  const std::optional<std::string> on_file = read_whole(name_, right.bytes.size() + 1, why);
  matches = on_file && *on_file == right.bytes;
  const std::string name = quoted(name_);
  if (matches) return name + " matches: " + entries_text(values_.size()) + "\r\n";
  if (!on_file) return name + " differs: " + why + "\r\n";
  return name + " differs " + first_difference(*on_file, right) + "\r\n";
}

}  // namespace ophryx
