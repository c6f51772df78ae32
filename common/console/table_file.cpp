#include "common/console/table_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/console/console.h"
#include "common/console/platform.h"
#include "common/console/value_field.h"

namespace ophryx {

namespace {

constexpr auto kPublish = std::memory_order_release;
constexpr auto kSee = std::memory_order_acquire;

// The programs hold at most two table files at once; the rest is margin.
std::array<TableFile, 4> slots;

// A table file of this run, open or closed. A regular file stays held by a
// descriptor of its own until the run ends: its identity cannot pass to
// another file, and its claim stays with this run.
struct CreatedTable {
  platform::FileIdentity identity;
  std::string name;
  bool open;
};

std::vector<CreatedTable> created_tables;

bool checking = false;
bool all_matched = true;

// Regular files and pipes can be emptied or mixed into; devices cannot.
std::optional<platform::FileIdentity> identity_worth_protecting(const std::optional<platform::FileStatus>& status) {
  if (!status || (!status->regular && !status->pipe)) return std::nullopt;
  return status->identity;
}

// Why emptying the file `status` describes would destroy what the run
// depends on, or "" when it would not.
std::string why_protected(const std::optional<platform::FileStatus>& status) {
  const std::optional<platform::FileIdentity> identity = identity_worth_protecting(status);
  if (!identity) return "";
  for (const CreatedTable& table : created_tables) {
    if (table.identity == *identity) {
      return (table.open ? "it is open already as " : "it was written already as ") + escaped(table.name);
    }
  }
  const char* streams[] = {"input", "output", "error output"};
  for (int fd : {platform::kInput, platform::kOutput, platform::kErrorOutput}) {
    if (identity_worth_protecting(platform::status_of_descriptor(fd)) == identity) {
      return std::string("it is this run's standard ") + streams[fd];
    }
  }
  return "";
}

// Claims the regular file open as `fd` for the rest of the run, calls
// `publish` and empties it; "" when done, else why not (the file is left as
// it was). Published between the two, the table cannot be emptied unseen by
// a stop, which empties it itself if this has not yet.
template <typename Publish>
std::string claim_and_empty(int fd, Publish publish) {
  const int held = platform::hold_file(fd);
  if (held < 0) return std::strerror(errno);
  long holder = 0;
  if (platform::claim_file(held, holder) == platform::Claim::taken) {
    platform::close_file(held);
    return "it is being written by another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : "");
  }
  publish();
  if (!platform::truncate_file(fd, 0)) {
    const std::string why = std::strerror(errno);
    platform::close_file(held);
    return why;
  }
  return "";  // `held` stays open until the run ends
}

}  // namespace

TableFile* create_table_file(std::string_view name, std::string& reason) {
  const std::string path(name);
  if (path.find('\0') != std::string::npos) {  // the system would take only the part before it
    reason = std::strerror(EINVAL);
    return nullptr;
  }
  const auto free_slot = std::find_if(slots.begin(), slots.end(), [](const TableFile& slot) { return !slot.in_use(); });
  if (free_slot == slots.end()) {
    reason = "too many table files are open";
    return nullptr;
  }
  if (checking) {
    free_slot->comparison_.emplace(path);
    return &*free_slot;
  }
  const int fd = platform::open_for_writing(path, reason);
  if (fd < 0) return nullptr;
  const std::optional<platform::FileStatus> status = platform::status_of_descriptor(fd);
  reason = why_protected(status);
  if (!reason.empty()) {
    platform::close_file(fd);
    return nullptr;
  }
  const bool regular = status && status->regular;
  at_stop(close_all_table_files);
  // From its publishing on, a stop names the table.
  const auto publish = [&] { free_slot->open(fd, path, regular, TableFile::kNoEntry); };
  if (regular) {
    reason = claim_and_empty(fd, publish);
  } else {
    publish();
  }
  if (!reason.empty()) {
    if (free_slot->fd_.load() >= 0) {
      free_slot->release();  // published: the claim held, the emptying failed
    } else {
      platform::close_file(fd);
    }
    return nullptr;
  }
  if (const std::optional<platform::FileIdentity> identity = identity_worth_protecting(status)) {
    free_slot->table_ = created_tables.size();
    created_tables.push_back({*identity, path, true});
  }
  return &*free_slot;
}

void TableFile::open(int fd, const std::string& name, bool regular, std::size_t table) {
  name_ = name;
  std::string shown = escaped(name);
  if (shown.size() >= kShownNameSize) shown = shown.substr(0, kShownNameSize - 4) + "...";
  std::copy(shown.begin(), shown.end(), shown_name_);
  shown_name_size_ = shown.size();
  regular_ = regular;
  table_ = table;
  base_.store(0, kPublish);
  used_.store(0, kPublish);
  handed_.store(0, kPublish);
  planned_.store(-1, kPublish);
  fd_.store(fd, kPublish);  // last: from here on a requested stop sees the file
}

// The buffer is given up only once the system has taken all of it: a stop
// requested in between finds every byte either taken or still there, and
// knows which. A pipe, a FIFO or a terminal is waited for outside the
// delay, where a stop can come: a stalled reader cannot hold one up.
bool TableFile::write_out() {
  const int fd = fd_.load(std::memory_order_relaxed);
  const std::size_t used = used_.load(std::memory_order_relaxed);
  std::size_t handed = handed_.load(std::memory_order_relaxed);
  while (handed < used) {
    if (!regular_) platform::wait_for_room(fd);
    platform::delay_stop_requests();
    const long written = platform::write_once(fd, buffer_ + handed, used - handed);
    const int error = errno;
    if (written > 0) {
      handed += static_cast<std::size_t>(written);
      handed_.store(handed, kPublish);
    }
    platform::allow_stop_requests();
    if (written > 0) continue;
    if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) continue;
    errno = written == 0 ? EIO : error;
    return false;
  }
  platform::delay_stop_requests();
  used_.store(0, kPublish);
  handed_.store(0, kPublish);
  base_.store(base_.load(std::memory_order_relaxed) + static_cast<std::int64_t>(used), kPublish);
  platform::allow_stop_requests();
  return true;
}

void TableFile::report_failure(const char* action) const {
  const std::string message = std::string("Cannot ") + action + " " + escaped(name_) + ": " + std::strerror(errno) + "\r\n";
  write_error_output(message);
}

// A line torn by a failed write would read as a plausible wrong number.
void TableFile::cut_to_whole_lines() const {
  const int saved = errno;
  const std::int64_t on_disk = base_.load(std::memory_order_relaxed) +
                               static_cast<std::int64_t>(handed_.load(std::memory_order_relaxed));
  if (regular_) static_cast<void>(platform::truncate_file(fd_, on_disk - on_disk % kLineSize));
  errno = saved;  // the message is about the failed write
}

bool TableFile::release() {
  const int fd = fd_.exchange(-1, std::memory_order_acq_rel);
  return fd < 0 || platform::close_file(fd);
}

bool TableFile::finish() {
  bool fine = write_out();
  if (!fine) {
    cut_to_whole_lines();
    report_failure("write");
  }
  if (table_ != kNoEntry) created_tables[table_].open = false;
  if (!release() && fine) {
    report_failure("close");
    fine = false;
  }
  return fine;
}

void plan_lines(TableFile& file, int lines) { file.planned_.store(std::max(lines, 0), kPublish); }

void TableFile::write_out_full_buffer() {
  if (write_out()) return;
  cut_to_whole_lines();
  report_failure("write");
  release();
  stop_program(1);
}

void TableFile::compare_line(double value) {
  std::array<char, kLineSize> line;
  table_file_detail::put_line(line.data(), value);
  comparison_->compare(std::string_view(line.data(), line.size()));
}

void close_table_file(TableFile& file) {
  if (file.comparison_) {
    write_result(file.comparison_->finish());
    all_matched = all_matched && file.comparison_->matches();
    file.comparison_.reset();
    return;
  }
  if (!file.finish()) stop_program(1);
}

// A check cut short reports nothing of its open tables.
void close_all_table_files() {
  for (TableFile& slot : slots) {
    slot.comparison_.reset();
    if (slot.fd_ >= 0) slot.finish();
  }
}

void check_tables_instead_of_writing() { checking = true; }

bool every_checked_table_matches() { return all_matched; }

// Where a requested stop interrupts the run, never between a write and the
// storing of what it took: `handed_` is what the system has taken. A
// regular file is cut to the whole lines it was given, which also empties
// one that was published but not yet emptied; one that cannot be cut and
// holds nothing of this run was never touched.
TableFile::Held TableFile::write_out_at_request() {
  const int fd = fd_.load(kSee);
  if (fd < 0) return {};
  const std::size_t used = used_.load(kSee);
  const std::size_t handed = handed_.load(kSee);
  const std::int64_t base = base_.load(kSee);
  const std::size_t sent = handed < used ? handed + platform::write_in_stop(fd, buffer_ + handed, used - handed) : used;
  const std::int64_t lines = (base + static_cast<std::int64_t>(sent)) / static_cast<std::int64_t>(kLineSize);
  const bool cut = !regular_ || platform::truncate_file(fd, lines * static_cast<std::int64_t>(kLineSize));
  platform::close_in_stop(fd);
  fd_.store(-1, kPublish);
  if (!cut && base + static_cast<std::int64_t>(sent) == 0) return {};
  const std::int64_t planned = planned_.load(kSee);
  const std::int64_t lost = (base + static_cast<std::int64_t>(used)) / static_cast<std::int64_t>(kLineSize) - lines;
  return {planned < 0 || lines < planned, lines, planned, lost};
}

void TableFile::describe(StopReport& report, const Held& held) const {
  report.append(std::string_view(shown_name_, shown_name_size_));
  report.append(" (");
  report.append(held.lines);
  if (held.planned >= 0) {
    report.append(" of ");
    report.append(held.planned);
    report.append(" lines");
  } else {
    report.append(held.lines == 1 ? " line so far" : " lines so far");
  }
  if (held.lost == 1) {
    report.append(", the last one lost");
  } else if (held.lost > 1) {
    report.append(", the last ");
    report.append(held.lost);
    report.append(" lost");
  }
  report.append(")");
}

void write_out_open_tables(StopReport& report) {
  std::array<TableFile::Held, slots.size()> held;
  for (std::size_t i = 0; i < slots.size(); ++i) held[i] = slots[i].write_out_at_request();
  if (std::none_of(held.begin(), held.end(), [](const TableFile::Held& table) { return table.incomplete; })) {
    report.append("no table is incomplete");
    return;
  }
  report.append("incomplete tables: ");
  const char* separator = "";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!held[i].incomplete) continue;
    report.append(separator);
    slots[i].describe(report, held[i]);
    separator = ", ";
  }
}

}  // namespace ophryx
