#include "common/tables/table_opening.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/console/stop.h"
#include "common/platform/platform.h"

namespace ophryx {

namespace {

// A table file of this run, open or closed. A regular file stays open on a
// descriptor of its own until the run ends: its identity cannot pass to
// another file, and its claim stays with this run. A table written aside
// knows the name it goes under, and the file that it is written to waits
// open, finished, until the run puts it in place.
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

std::atomic<bool>& names_kept() { return run_state().tables.names_kept; }

decltype(TablesState::temporaries)& temporaries() { return run_state().tables.temporaries; }

std::size_t keep_temporary(const std::string& path, int fd) {
  for (std::size_t i = 0; i < temporaries().size(); ++i) {
    TemporaryNameRecord& temporary = temporaries()[i];
    if (temporary.in_use.load() || path.size() >= TemporaryNameRecord::kRoom) continue;
    std::copy(path.begin(), path.end(), temporary.path);
    temporary.path[path.size()] = '\0';
    temporary.fd.store(fd, std::memory_order_release);
    temporary.in_use.store(true, std::memory_order_release);
    return i;
  }
  return CreatedTable::kNoTemporary;
}

// Closes the file and removes its name, once.
void discard_temporary(std::size_t entry) {
  if (entry == CreatedTable::kNoTemporary || !temporaries()[entry].in_use.exchange(false, std::memory_order_acq_rel)) {
    return;
  }
  const int fd = temporaries()[entry].fd.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) platform::close_in_stop(fd);
  platform::remove_name(temporaries()[entry].path);
}

// The name is the table's now.
void forget_temporary(std::size_t entry) {
  if (entry != CreatedTable::kNoTemporary) temporaries()[entry].in_use.store(false, std::memory_order_release);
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
// done, else why not. `keeper` is the descriptor that keeps the claim.
std::string claim(int fd, int& keeper) {
  keeper = platform::second_descriptor(fd);
  if (keeper < 0) return std::strerror(errno);
  long holder = 0;
  if (platform::claim_file(keeper, holder) != platform::Claim::taken) return "";
  platform::close_file(keeper);
  keeper = -1;
  return taken_by_another_run(holder);
}

// Claims the regular file open as `fd` for the rest of the run, calls
// `publish` and empties it; "" when done, else why not (the file is left as
// it was). Published between the two, the table cannot be emptied unseen by
// a stop, which empties it itself if this has not yet.
template <typename Publish>
std::string claim_and_empty(int fd, Publish publish) {
  int keeper = -1;
  if (std::string why = claim(fd, keeper); !why.empty()) return why;
  publish();
  if (!platform::truncate_file(fd, 0)) {
    const std::string why = std::strerror(errno);
    platform::close_file(keeper);
    return why;
  }
  return "";  // `keeper` stays open until the run ends
}

// Claims the name of a table for the rest of the run; "" when done, else
// why not. A name that this run has named already is refused for what it
// is. `keeper` keeps the claim, -1 when there is none to keep.
std::string claim_table_name(const platform::PlacedName& placed, std::intptr_t& keeper) {
  keeper = -1;
  for (const CreatedTable& table : created_tables) {
    if (table.placed == placed) {
      return (table.open ? "it is open already as " : "it was written already as ") + escaped(table.name);
    }
  }
  switch (platform::claim_name(placed, keeper)) {
    case platform::Claim::taken: return taken_by_another_run(0);
    case platform::Claim::failed: return std::strerror(errno);
    default: return "";
  }
}

void close_kept(int& fd) {
  if (fd >= 0) platform::close_file(fd);
  fd = -1;
}

// What opening a table gives: the descriptor to write, or -1 and the
// reason; whether it is a regular file; its entry for the run's list.
struct Opened {
  int fd = -1;
  bool regular = false;
  std::optional<CreatedTable> entry;
};

// The named file itself, created or emptied at once. A regular file's name
// is claimed before the file is opened, so that a name another run has
// claimed is never created. From its publishing on, a stop names the table.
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
      publisher.withdraw();  // claimed, but the emptying failed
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
    close_kept(entry.old_claim);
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
      temporaries()[entry.temporary].fd.store(fd, std::memory_order_release);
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

Opened open_in_place_or_aside(const std::string& path, std::string& reason, const Publisher& publisher, bool whole) {
  reason.clear();
  if (!run_state().tables.writing_aside && !whole) return open_in_place(path, reason, publisher);
  const std::string placement = platform::placement_of(path);
  const std::optional<platform::FileStatus> status = platform::status_of_name(placement);
  // The null device, a terminal, a FIFO: written directly.
  if (status && !status->regular) return open_in_place(path, reason, publisher);
  Opened opened = open_aside(path, placement, status.has_value(), reason);
  if (opened.fd >= 0) {
    names_kept().store(true, std::memory_order_release);
    publisher.publish(opened.fd, true, true);  // a stop leaves its name as it was
  }
  return opened;
}

}  // namespace

OpenedTable open_table(const std::string& path, std::string& reason, const Publisher& publisher, bool whole) {
  Opened opened = open_in_place_or_aside(path, reason, publisher, whole);
  OpenedTable table{opened.fd, kNoEntry};
  if (opened.fd >= 0 && opened.entry) {
    table.entry = created_tables.size();
    created_tables.push_back(std::move(*opened.entry));
  }
  return table;
}

void table_finished(std::size_t entry, int aside) {
  if (entry == kNoEntry) return;
  created_tables[entry].open = false;
  if (aside >= 0) created_tables[entry].aside = aside;
}

void close_tables_aside() {
  for (CreatedTable& table : created_tables) {
    if (table.temporary != CreatedTable::kNoTemporary) {
      discard_temporary(table.temporary);  // the same file as `aside`
      table.aside = -1;
    }
    close_kept(table.aside);
  }
}

void write_tables_aside() { run_state().tables.writing_aside = true; }

bool discard_temporaries_at_request() {
  for (std::size_t i = 0; i < temporaries().size(); ++i) discard_temporary(i);
  return names_kept().load(std::memory_order_acquire);
}

namespace {

// Every table is made ready first, and only then given its name, each at
// once after the one before: the names change together, as nearly as the
// system allows.
void put_in_place(const std::vector<CreatedTable*>& tables) {
  platform::delay_stop_requests();  // a stop now would leave a mixed set: it waits for the last rename
  auto stop_at = [](const CreatedTable& table, const std::string& reason) {
    names_kept().store(false, std::memory_order_release);  // some may be in place already
    platform::allow_stop_requests();
    write_error_output(std::string(program_name()) + ": cannot put " + escaped(table.name) + " in place: " + reason +
                       "\r\n");
    stop_program(1);
  };
  std::vector<std::pair<CreatedTable*, std::string>> ready;
  for (CreatedTable* table : tables) {
    close_kept(table->old_claim);  // Windows renames no file that is open
    const std::string temporary = table->temporary == CreatedTable::kNoTemporary
                                      ? std::string()
                                      : std::string(temporaries()[table->temporary].path);
    std::string reason;
    const std::string named = platform::name_aside(table->aside, temporary, table->placement, reason);
    if (table->aside < 0 && table->temporary != CreatedTable::kNoTemporary) {
      temporaries()[table->temporary].fd.store(-1, std::memory_order_release);  // closed
    }
    if (!reason.empty()) stop_at(*table, reason);
    if (temporary.empty() && !named.empty()) table->temporary = keep_temporary(named, -1);  // removed if a later one fails
    ready.emplace_back(table, named);
  }
  for (auto& [table, named] : ready) {
    std::string reason;
    if (!platform::rename_into_place(table->aside, named, table->placement, reason)) stop_at(*table, reason);
    forget_temporary(table->temporary);
    table->aside = -1;
  }
  TablesState& state = run_state().tables;
  const bool more_aside = std::any_of(created_tables.begin(), created_tables.end(),
                                      [](const CreatedTable& table) {
                                        return table.aside >= 0 || (table.open && !table.placement.empty());
                                      });
  state.names_kept.store(more_aside, std::memory_order_release);
  if (!ready.empty()) state.some_in_place.store(true, std::memory_order_release);
  platform::allow_stop_requests();
}

}  // namespace

void put_tables_in_place() {
  std::vector<CreatedTable*> tables;
  for (CreatedTable& table : created_tables) {
    if (table.aside >= 0) tables.push_back(&table);
  }
  put_in_place(tables);
}

void put_table_in_place(std::size_t entry) {
  if (entry != kNoEntry && created_tables[entry].aside >= 0) put_in_place({&created_tables[entry]});
}

}  // namespace ophryx
