/*
 * Writes tables of 24-byte lines through a fixed set of slots, each with its own buffer. Creating
 * a table checks the target against the run's earlier tables and standard streams, opens it and
 * claims a slot; lines then collect in the buffer, which goes to the system when full and once
 * more on closing. A failed write cuts a regular file back to whole lines, reports the reason and
 * frees the slot. The first successful creation also registers the closing of all slots with
 * `at_stop`, so an early stop still writes out what is buffered.
 */
#include "common/table_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/console.h"
#include "common/platform.h"
#include "common/stop.h"
#include "common/value_field.h"

namespace ophryx {

namespace {

// The programs hold at most two table files at once; the rest is margin.
std::array<TableFile, 4> slots;

// A table file of this run, open or closed.
struct CreatedTable {
  platform::FileIdentity identity;
  std::string name;
  bool open;
};

// Entries stay after their table is closed, so that a later name for the same file is still
// refused. Slots refer to them by index, which stays valid when the vector grows.
std::vector<CreatedTable> created_tables;

// Regular files and pipes can be emptied or mixed into; devices cannot.
std::optional<platform::FileIdentity> identity_worth_protecting(const std::optional<platform::FileStatus>& status) {
  if (!status || (!status->regular && !status->pipe)) return std::nullopt;
  return status->identity;
}

// Why emptying the file `status` describes would destroy what the run
// depends on, or "" when it would not.
std::string why_protected(const platform::FileStatus& status) {
  const std::optional<platform::FileIdentity> identity = identity_worth_protecting(status);
  if (!identity) return "";
  for (const CreatedTable& table : created_tables) {
    if (table.identity == *identity) {
      return (table.open ? "it is open already as " : "it was written already as ") + escaped(table.name);
    }
  }
  const char* streams[] = {"input", "output", "error output"};
  for (int fd : {platform::kInput, platform::kOutput, platform::kErrorOutput}) {
    // `identity` holds a value here, so a stream without one, such as a device, cannot match. The
    // names are indexed by descriptor number, which must run from 0 to 2 in this order.
    if (identity_worth_protecting(platform::status_of_descriptor(fd)) == identity) {
      return std::string("it is this run's standard ") + streams[fd];
    }
  }
  return "";
}

void close_every_table() { close_all_table_files(); }

}  // namespace

TableFile* create_table_file(std::string_view name, std::string& reason) {
  const std::string path(name);
  if (path.find('\0') != std::string::npos) {  // the system would take only the part before it
    reason = std::strerror(EINVAL);
    return nullptr;
  }
  // Opening empties the file, so this check has to come before it.
  if (const std::optional<platform::FileStatus> existing = platform::status_of_path(path)) {
    reason = why_protected(*existing);
    if (!reason.empty()) return nullptr;
  }
  const auto free_slot = std::find_if(slots.begin(), slots.end(), [](const TableFile& slot) { return slot.fd_ < 0; });
  if (free_slot == slots.end()) {
    reason = "too many table files are open";
    return nullptr;
  }
  const int fd = platform::open_for_writing(path, reason);
  if (fd < 0) return nullptr;
  // Asked again through the descriptor, since the file may not have existed before it was opened.
  const std::optional<platform::FileStatus> created = platform::status_of_descriptor(fd);
  free_slot->table_ = TableFile::kNoEntry;
  if (const std::optional<platform::FileIdentity> identity = identity_worth_protecting(created)) {
    free_slot->table_ = created_tables.size();
    created_tables.push_back({*identity, path, true});
  }
  at_stop(close_every_table);
  free_slot->fd_ = fd;
  free_slot->name_ = path;
  free_slot->regular_ = created && created->regular;
  free_slot->on_disk_ = 0;
  free_slot->used_ = 0;
  return &*free_slot;
}

bool TableFile::write_out() {
  std::size_t done = 0;
  while (done < used_) {
    const long written = platform::write_some(fd_, buffer_ + done, used_ - done);
    if (written <= 0) {
      // Taking zero bytes is not an error that sets errno, yet `report_failure` builds its reason
      // from errno.
      if (written == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(written);
    on_disk_ += written;
  }
  used_ = 0;
  return true;
}

void TableFile::report_failure(const char* action) const {
  const std::string message = std::string("Cannot ") + action + " " + escaped(name_) + ": " + std::strerror(errno) + "\r\n";
  write_error_output(message);
}

// A line torn by a failed write would read as a plausible wrong number.
void TableFile::cut_to_whole_lines() const {
  const int saved = errno;
  // If the system took 512 bytes, 512 % 24 is 8 and the file is cut to 504, which is 21 lines. A
  // pipe cannot be cut.
  if (regular_ && !platform::truncate_file(fd_, on_disk_ - on_disk_ % 24)) {
    // The torn line stays; the message about the failed write stands for it.
  }
  errno = saved;
}

void TableFile::release() {
  if (fd_ >= 0) platform::close_file(fd_);
  fd_ = -1;
  used_ = 0;
  name_.clear();
}

bool TableFile::finish() {
  bool fine = write_out();
  if (!fine) {
    cut_to_whole_lines();
    // Must come before `release`, which clears the name that the message shows.
    report_failure("write");
  }
  if (!platform::close_file(fd_) && fine) {
    report_failure("close");
    fine = false;
  }
  // The descriptor has been given to `close_file` above; -1 keeps `release` from closing it a
  // second time.
  fd_ = -1;
  if (table_ != kNoEntry) created_tables[table_].open = false;
  release();
  return fine;
}

void write_value_line(TableFile& file, double value) {
  const ValueField field = format_value(value);
  std::array<char, 24> line;
  std::copy(field.begin(), field.end(), line.begin());
  line[22] = '\r';
  line[23] = '\n';

  // The buffer is not a multiple of the line size: 21 lines take 504 bytes, the 22nd fills the
  // last 8, and its other 16 start the emptied buffer. A line therefore takes at most two rounds.
  for (std::size_t copied = 0; copied < line.size();) {
    const std::size_t room = std::min(TableFile::kBufferSize - file.used_, line.size() - copied);
    std::memcpy(file.buffer_ + file.used_, line.data() + copied, room);
    file.used_ += room;
    copied += room;
    if (file.used_ == TableFile::kBufferSize && !file.write_out()) {
      file.cut_to_whole_lines();
      file.report_failure("write");
      // Frees the slot before stopping, because `stop_program` runs `close_all_table_files`, which
      // would otherwise try to write the same buffer again.
      file.release();
      stop_program(1);
    }
  }
}

void close_table_file(TableFile& file) {
  if (!file.finish()) stop_program(1);
}

void close_all_table_files() {
  for (TableFile& slot : slots) {
    // The result is dropped: `finish` has reported any failure, and this runs inside
    // `stop_program`, where the remaining tables must still be closed.
    if (slot.fd_ >= 0) slot.finish();
  }
}

}  // namespace ophryx
