#include "common/tables/table_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/platform/platform.h"
#include "common/value_text/value_field.h"

namespace ophryx {

namespace {

constexpr auto kPublish = std::memory_order_release;
constexpr auto kSee = std::memory_order_acquire;

// The programs hold at most two table files at once; the rest is margin.
std::array<TableFile, 4> slots;

// A table file of this run, open or closed. A regular file stays held by a
// descriptor of its own until the run ends: its identity cannot pass to
// another file, and its claim stays with this run. A table written aside
// knows the name it goes under, and the file that it is written to waits
// there, held, until the run puts it in place.
struct CreatedTable {
  platform::FileIdentity identity;
  std::string name;
  bool open;
  std::optional<platform::PlacedName> placed;  // written aside: the name it takes
  std::string placement;                       // written aside: the path of that name
  int aside = -1;                              // written aside: the file, until it is put in place
  int old_claim = -1;                          // written aside: the claim of the file it replaces
  std::size_t temporary = kNoTemporary;        // its entry in `temporaries`, if it has a name
  static constexpr std::size_t kNoTemporary = static_cast<std::size_t>(-1);
};

std::vector<CreatedTable> created_tables;

bool checking = false;
bool all_matched = true;
bool writing_aside = false;
// Whether a table is written aside and not yet in place, for the message of
// a stop requested from outside.
std::atomic<bool> names_kept{false};

// The temporary names of tables written aside, where the system gives no
// unnamed file or once a finished table is named for its rename, and the
// file open under each, kept where a stop requested from outside can close
// and remove them without allocating (Windows removes no file that is
// open).
struct Temporary {
  static constexpr std::size_t kRoom = 4096;
  char path[kRoom];
  std::atomic<bool> held{false};
  std::atomic<int> fd{-1};
};
std::array<Temporary, 8> temporaries;

std::size_t keep_temporary(const std::string& path, int fd) {
  for (std::size_t i = 0; i < temporaries.size(); ++i) {
    Temporary& temporary = temporaries[i];
    if (temporary.held.load() || path.size() >= Temporary::kRoom) continue;
    std::copy(path.begin(), path.end(), temporary.path);
    temporary.path[path.size()] = '\0';
    temporary.fd.store(fd, kPublish);
    temporary.held.store(true, kPublish);
    return i;
  }
  return CreatedTable::kNoTemporary;
}

// Closes the file and removes its name, once.
void discard_temporary(std::size_t entry) {
  if (entry == CreatedTable::kNoTemporary || !temporaries[entry].held.exchange(false, std::memory_order_acq_rel)) return;
  const int fd = temporaries[entry].fd.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) platform::close_in_stop(fd);
  platform::remove_name(temporaries[entry].path);
}

// The name is the table's now.
void forget_temporary(std::size_t entry) {
  if (entry != CreatedTable::kNoTemporary) temporaries[entry].held.store(false, kPublish);
}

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

std::string taken_by_another_run(long holder) {
  return "it is being written by another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : "");
}

// Claims the regular file open as `fd` for the rest of the run; "" when
// done, else why not. `held` is the descriptor that keeps the claim.
std::string claim(int fd, int& held) {
  held = platform::hold_file(fd);
  if (held < 0) return std::strerror(errno);
  long holder = 0;
  if (platform::claim_file(held, holder) != platform::Claim::taken) return "";
  platform::close_file(held);
  held = -1;
  return taken_by_another_run(holder);
}

// Claims the regular file open as `fd` for the rest of the run, calls
// `publish` and empties it; "" when done, else why not (the file is left as
// it was). Published between the two, the table cannot be emptied unseen by
// a stop, which empties it itself if this has not yet.
template <typename Publish>
std::string claim_and_empty(int fd, Publish publish) {
  int held = -1;
  if (std::string why = claim(fd, held); !why.empty()) return why;
  publish();
  if (!platform::truncate_file(fd, 0)) {
    const std::string why = std::strerror(errno);
    platform::close_file(held);
    return why;
  }
  return "";  // `held` stays open until the run ends
}

// Claims the name of a table for the rest of the run; "" when done, else
// why not. A name that this run has named already is refused for what it
// is. `held` keeps the claim, -1 when there is none to keep.
std::string claim_table_name(const platform::PlacedName& placed, std::intptr_t& held) {
  held = -1;
  for (const CreatedTable& table : created_tables) {
    if (table.placed == placed) {
      return (table.open ? "it is open already as " : "it was written already as ") + escaped(table.name);
    }
  }
  switch (platform::claim_name(placed, held)) {
    case platform::Claim::taken: return taken_by_another_run(0);
    case platform::Claim::failed: return std::strerror(errno);
    default: return "";
  }
}

void close_held(int& held) {
  if (held >= 0) platform::close_file(held);
  held = -1;
}

// What opening a table gives: the descriptor to write, or -1 and the
// reason; whether it is a regular file; its entry for the run's list.
struct Opened {
  int fd = -1;
  bool regular = false;
  std::optional<CreatedTable> entry;
};

// How a table is shown to a stop requested from outside, and taken back
// when it cannot be used after all.
struct Publisher {
  std::function<void(int fd, bool regular, bool aside)> publish;
  std::function<void()> withdraw;  // closes the descriptor published
};

// The named file itself, created or emptied at once. A regular file's name
// is claimed before the file is opened, so that a name another run holds is
// never created. From its publishing on, a stop names the table.
Opened open_in_place(const std::string& path, std::string& reason, const Publisher& publisher) {
  std::optional<platform::PlacedName> placed;
  std::intptr_t name_claim = -1;
  const std::optional<platform::FileStatus> before = platform::status_of_name(path);
  if (!before || before->regular) placed = platform::placed_name(platform::placement_of(path));
  if (placed) reason = claim_table_name(*placed, name_claim);
  if (!reason.empty()) return {};
  bool created = false;
  const int fd = platform::open_for_writing(path, reason, created);
  if (fd < 0) {
    platform::release_name(name_claim);
    return {};
  }
  const std::optional<platform::FileStatus> status = platform::status_of_descriptor(fd);
  const bool regular = status && status->regular;
  bool published = false;
  reason = why_protected(status);
  if (reason.empty() && regular) {
    reason = claim_and_empty(fd, [&] {
      publisher.publish(fd, true, false);
      published = true;
    });
  } else if (reason.empty()) {
    publisher.publish(fd, false, false);
    published = true;
  }
  if (!reason.empty()) {
    if (published) {
      publisher.withdraw();  // the claim held, the emptying failed
    } else {
      platform::close_file(fd);
    }
    if (created) platform::remove_name(path.c_str());  // a refused name is left as it was: absent
    platform::release_name(name_claim);
    return {};
  }
  Opened opened{fd, regular, std::nullopt};
  if (const std::optional<platform::FileIdentity> identity = identity_worth_protecting(status)) {
    opened.entry = CreatedTable{*identity, path, true, placed, "", -1, -1, CreatedTable::kNoTemporary};
  }
  return opened;
}

// The argument form's way for a regular file (`replaces`), or a name of
// none: a new file beside it, which takes the name only once the run has
// written every table. The name and the file it holds are claimed at once,
// and nothing of them changes until then.
Opened open_aside(const std::string& path, const std::string& placement, bool replaces, std::string& reason) {
  const std::optional<platform::PlacedName> placed = platform::placed_name(placement);
  if (!placed) {
    reason = std::strerror(ENOENT);
    return {};
  }
  std::intptr_t name_claim = -1;
  reason = claim_table_name(*placed, name_claim);
  if (!reason.empty()) return {};
  CreatedTable entry{{}, path, true, placed, placement, -1, -1, CreatedTable::kNoTemporary};
  auto refuse = [&]() -> Opened {
    close_held(entry.old_claim);
    platform::release_name(name_claim);
    return {};
  };
  if (replaces) {
    bool created = false;
    const int old = platform::open_for_writing(placement, reason, created);
    if (old < 0) return refuse();
    reason = why_protected(platform::status_of_descriptor(old));
    if (reason.empty()) reason = claim(old, entry.old_claim);
    platform::close_file(old);
    if (created) platform::remove_name(placement.c_str());  // it went away in between
    if (!reason.empty()) return refuse();
  }
  bool unsupported = false;
  int fd = platform::open_unnamed(placement, unsupported, reason);
  if (fd < 0 && !unsupported) return refuse();
  // Where there is no unnamed file, a temporary name: kept before the file
  // is created, so that a stop requested at any moment removes it.
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    const std::string temporary = platform::temporary_beside(placement, attempt);
    entry.temporary = keep_temporary(temporary, -1);
    if (entry.temporary == CreatedTable::kNoTemporary) {
      reason = "too many table files are open";
      return refuse();
    }
    bool taken = false;
    fd = platform::create_new(temporary, placement, taken, reason);
    if (fd >= 0) {
      temporaries[entry.temporary].fd.store(fd, kPublish);
    } else {
      forget_temporary(entry.temporary);  // not ours
      entry.temporary = CreatedTable::kNoTemporary;
      if (!taken || attempt == 100) return refuse();
    }
  }
  if (const std::optional<platform::FileStatus> status = platform::status_of_descriptor(fd)) {
    entry.identity = status->identity;
  }
  return {fd, true, std::move(entry)};
}

Opened open_table(const std::string& path, std::string& reason, const Publisher& publisher) {
  reason.clear();
  if (!writing_aside) return open_in_place(path, reason, publisher);
  const std::string placement = platform::placement_of(path);
  const std::optional<platform::FileStatus> status = platform::status_of_name(placement);
  // The null device, a terminal, a FIFO: written directly.
  if (status && !status->regular) return open_in_place(path, reason, publisher);
  Opened opened = open_aside(path, placement, status.has_value(), reason);
  if (opened.fd >= 0) {
    names_kept.store(true, kPublish);
    publisher.publish(opened.fd, true, true);  // a stop leaves its name as it was
  }
  return opened;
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
  at_stop(close_all_table_files);
  const Publisher publisher{
      [&](int fd, bool regular, bool aside) { free_slot->open(fd, path, regular, TableFile::kNoEntry, aside); },
      [&] { free_slot->release(); }};
  Opened opened = open_table(path, reason, publisher);
  if (opened.fd < 0) return nullptr;
  if (opened.entry) {
    free_slot->table_ = created_tables.size();
    created_tables.push_back(std::move(*opened.entry));
  }
  return &*free_slot;
}

void TableFile::open(int fd, const std::string& name, bool regular, std::size_t table, bool aside) {
  name_ = name;
  std::string shown = escaped(name);
  if (shown.size() >= kShownNameSize) shown = shown.substr(0, kShownNameSize - 4) + "...";
  std::copy(shown.begin(), shown.end(), shown_name_);
  shown_name_size_ = shown.size();
  regular_ = regular;
  aside_ = aside;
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
  const std::string message = std::string(program_name()) + ": cannot " + action + " " + escaped(name_) + ": " +
                              std::strerror(errno) + "\r\n";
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
  if (aside_) {  // the file waits, finished, until the run puts it in place
    created_tables[table_].aside = fd_.exchange(-1, std::memory_order_acq_rel);
    return fine;
  }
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
    if (slot.fd_ >= 0 && slot.aside_) {
      created_tables[slot.table_].aside = slot.fd_.exchange(-1, std::memory_order_acq_rel);
    } else if (slot.fd_ >= 0) {
      slot.finish();
    }
  }
  for (CreatedTable& table : created_tables) {
    if (table.temporary != CreatedTable::kNoTemporary) {
      discard_temporary(table.temporary);  // the same file as `aside`
      table.aside = -1;
    }
    close_held(table.aside);
  }
}

void write_tables_aside() { writing_aside = true; }

// Its descriptor stays -1: closing it writes nothing and closes nothing.
TableFile& table_of_dry_run() {
  static TableFile dry;
  return dry;
}

// Every table is made ready first, and only then given its name, each at
// once after the one before: the names change together, as nearly as the
// system allows.
void put_tables_in_place() {
  platform::delay_stop_requests();  // a stop now would leave a mixed set: it waits for the last rename
  auto stop_at = [](const CreatedTable& table, const std::string& reason) {
    names_kept.store(false, kPublish);  // some may be in place already
    platform::allow_stop_requests();
    write_error_output(std::string(program_name()) + ": cannot put " + escaped(table.name) + " in place: " + reason +
                       "\r\n");
    stop_program(1);
  };
  std::vector<std::pair<CreatedTable*, std::string>> ready;
  for (CreatedTable& table : created_tables) {
    if (table.aside < 0) continue;
    close_held(table.old_claim);  // Windows renames no file that is open
    const std::string temporary =
        table.temporary == CreatedTable::kNoTemporary ? std::string() : std::string(temporaries[table.temporary].path);
    std::string reason;
    const std::string named = platform::name_aside(table.aside, temporary, table.placement, reason);
    if (table.aside < 0 && table.temporary != CreatedTable::kNoTemporary) {
      temporaries[table.temporary].fd.store(-1, kPublish);  // closed
    }
    if (!reason.empty()) stop_at(table, reason);
    if (temporary.empty() && !named.empty()) table.temporary = keep_temporary(named, -1);  // removed if a later one fails
    ready.emplace_back(&table, named);
  }
  for (auto& [table, named] : ready) {
    std::string reason;
    if (!platform::rename_into_place(table->aside, named, table->placement, reason)) stop_at(*table, reason);
    forget_temporary(table->temporary);
  }
  names_kept.store(false, kPublish);
  platform::allow_stop_requests();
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
  if (fd < 0 || aside_) return {};  // a table written aside leaves its name as it was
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
  for (std::size_t i = 0; i < temporaries.size(); ++i) discard_temporary(i);
  const bool kept = names_kept.load(kSee);
  if (std::none_of(held.begin(), held.end(), [](const TableFile::Held& table) { return table.incomplete; })) {
    report.append(kept ? "every name is as it was before the run" : "no table is incomplete");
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
  if (kept) report.append("; every other name is as it was before the run");
}

}  // namespace ophryx
