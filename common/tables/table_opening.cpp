#include "common/tables/table_opening.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/console/stop.h"
#include "common/platform/platform.h"
#include "common/platform/replacing.h"

namespace ophryx {

namespace {

// A table named in this run, from the claim of its name to the run's end.
// Its claims stay with the run: a regular file written in place stays open
// on a descriptor of its own, so that its identity cannot pass to another
// file; a table written aside holds its name (`held`), the file it
// replaces and its new file, which waits, finished, until the commit.
struct NamedTable {
  std::string name;
  TableRecord* record = nullptr;
  platform::NameClaim claim;
  std::optional<platform::FileIdentity> identity;  // the file the name holds for the run
  bool open = true;
  int file_claim = -1;                              // in place: what keeps the claim of its file
  std::optional<platform::HeldName> held;           // written aside, until it is in place or given up
  platform::FileIdentity made;                      // written aside: the new file
};

std::vector<NamedTable> named_tables;

TablesState& state() { return tables_state(); }

std::string already(const NamedTable& table) {
  return (table.open ? "it is open already as " : "it was written already as ") + escaped(table.name);
}

// Regular files and pipes can be emptied or mixed into; devices cannot.
std::optional<platform::FileIdentity> identity_worth_protecting(const std::optional<platform::FileStatus>& status) {
  if (!status || (!status->regular && !status->pipe)) return std::nullopt;
  return status->identity;
}

// Why writing the file `status` describes would destroy what the run
// depends on, or "" when it would not.
std::string why_protected(const std::optional<platform::FileStatus>& status) {
  const std::optional<platform::FileIdentity> identity = identity_worth_protecting(status);
  if (!identity) return "";
  for (const NamedTable& table : named_tables) {
    if (table.identity == identity) return already(table);
    if (table.claim.keeper >= 0 && table.claim.identity == *identity) {
      return "it is the lock file of this run's claim of " + escaped(table.name);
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

const char kTakenByAnotherRun[] = "it is being written by another run";

// Claims the table's name for the rest of the run; "" when done (or where
// no claim can be made), else why not. A name that this run holds already,
// however it is spelt, is refused for what it is.
// What this run writes into its lock files: its process and the moment of
// its first claim, which tell it from any other run, and the table's entry.
const std::string& run_mark() {
  static const std::string mark = "ophryx-tables run " + platform::run_identity() + " table ";
  return mark;
}

// The entry of this run's table whose lock file holds `found`, if any.
std::optional<std::size_t> own_claim(const std::string& found) {
  if (!found.starts_with(run_mark())) return std::nullopt;
  const std::size_t entry = std::strtoul(found.c_str() + run_mark().size(), nullptr, 10);
  return entry < named_tables.size() ? std::optional<std::size_t>(entry) : std::nullopt;
}

// The lock file is made and recorded for a stop with stop requests
// delayed: a stop never leaves one, nor removes one that is not the run's.
std::string claim_name(NamedTable& table) {
  platform::delay_stop_requests();
  const std::string mark = run_mark() + std::to_string(named_tables.size()) + "\n";
  std::string reason;
  platform::Claim claim = platform::claim_name(table.name, mark, table.claim, reason);
  // Another spelling of a name this run holds (a file system that folds case).
  const std::optional<std::size_t> mine = own_claim(table.claim.found_mark);
  if (mine) {
    platform::let_go_of(table.claim);
    claim = platform::Claim::taken;
  }
  if (claim == platform::Claim::claimed) table.record->claim.keep(table.claim.lock.folder, table.claim.lock.name);
  platform::allow_stop_requests();
  if (mine) return already(named_tables[*mine]);
  switch (claim) {
    case platform::Claim::claimed:
      if (table.claim.stale_found) platform::remove_leftovers(table.claim, table.name);
      return "";
    case platform::Claim::taken:
      for (const NamedTable& other : named_tables) {
        if (other.claim.keeper >= 0 && other.claim.identity == table.claim.identity) return already(other);
      }
      return kTakenByAnotherRun;
    case platform::Claim::failed: return reason;
    default: return "";
  }
}

// A name's record and the name on disk change together: a stop requested
// in between would leave what the record no longer tells of.
void release_name(NamedTable& table) {
  platform::delay_stop_requests();
  table.record->claim.forget();
  platform::release_name(table.claim);
  platform::allow_stop_requests();
}

// Claims the regular file open as `fd` for the rest of the run; "" when
// done, else why not. `keeper` is the descriptor that keeps the claim.
std::string claim_file(int fd, int& keeper) {
  std::string reason;
  keeper = platform::second_descriptor(fd, reason);
  if (keeper < 0) return reason;
  long holder = 0;
  if (platform::claim_file(keeper, holder, reason) != platform::Claim::taken) return "";  // or used unclaimed
  platform::close_descriptor(keeper);
  keeper = -1;
  return kTakenByAnotherRun + (holder > 0 ? " (process " + std::to_string(holder) + ")" : "");
}

void close_kept(int& fd) {
  if (fd >= 0) platform::close_descriptor(fd);
  fd = -1;
}

// The named file itself, created or emptied at once. Its file is claimed,
// then published, then emptied: published between the two, the table
// cannot be emptied unseen by a stop, which empties it itself if this has
// not yet.
int open_in_place(NamedTable& table, std::string& reason, const Publisher& publisher) {
  bool created = false;
  const int fd = platform::open_for_writing(table.name, reason, created);
  if (fd < 0) return -1;
  const std::optional<platform::FileStatus> status = platform::status_of_descriptor(fd);
  const bool regular = status && status->regular;
  bool published = false;
  reason = why_protected(status);
  if (reason.empty() && regular) reason = claim_file(fd, table.file_claim);
  if (reason.empty()) {
    publisher.publish(table.record->open, fd, regular, false);
    published = true;
    if (regular) platform::truncate_file(fd, 0, reason);
  }
  if (!reason.empty()) {
    if (published) {
      publisher.withdraw();  // claimed, but the emptying failed
    } else {
      platform::close_descriptor(fd);
    }
    close_kept(table.file_claim);
    if (created) platform::remove_name(table.name.c_str());  // a refused name is left as it was: absent
    return -1;
  }
  table.identity = identity_worth_protecting(status);
  return fd;
}

// Makes the new file of a held name: unnamed where the system allows it,
// else under a temporary name, kept before the file is created, so that a
// stop requested at any moment removes it.
int make_new_file(NamedTable& table, std::string& reason) {
  platform::HeldName& held = *table.held;
  bool retry = false;
  int fd = platform::make_new_file(held, "", retry, reason);
  for (unsigned attempt = 0; fd < 0 && retry && attempt <= 100; ++attempt) {
    const std::string temporary = platform::temporary_beside(held, attempt);
    if (!table.record->temporary.keep(held.place.folder, temporary)) {
      reason = std::strerror(ENAMETOOLONG);
      return -1;
    }
    fd = platform::make_new_file(held, temporary, retry, reason);
    if (fd < 0) table.record->temporary.forget();  // not ours
  }
  return fd;
}

// The argument form's way, and a whole table's: the name is held, and the
// table is written to a new file beside the file it replaces, which it
// claims; nothing under the name changes until the commit.
int open_aside(NamedTable& table, std::string& reason, const Publisher& publisher) {
  platform::HeldName& held = *table.held;
  if (held.old >= 0) {
    table.identity = held.old_identity;
    reason = why_protected(platform::status_of_descriptor(held.old));
    long holder = 0;
    std::string unclaimed;  // a file that cannot be claimed is used unclaimed
    if (reason.empty() && platform::claim_file(held.old, holder, unclaimed) == platform::Claim::taken) {
      reason = kTakenByAnotherRun;
    }
  }
  const int fd = reason.empty() ? make_new_file(table, reason) : -1;
  if (fd < 0) return -1;
  if (const std::optional<platform::FileStatus> status = platform::status_of_descriptor(fd)) table.made = status->identity;
  table.record->aside.store(fd, std::memory_order_release);
  state().names_kept.store(true, std::memory_order_release);
  publisher.publish(table.record->open, fd, true, true);  // a stop leaves its name as it was
  return fd;
}

void forget_made_names(NamedTable& table) {
  table.record->aside.store(-1, std::memory_order_release);
  table.record->temporary.forget();
  table.record->placeholder.forget();
}

void give_up_aside(NamedTable& table) {
  if (!table.held) return;
  platform::delay_stop_requests();
  forget_made_names(table);
  platform::give_up(*table.held);
  platform::allow_stop_requests();
  table.held.reset();
}

// Opens the table of `table.name`, claimed already where it is a regular
// file or none.
int open_claimed(NamedTable& table, std::string& reason, const Publisher& publisher, bool aside) {
  if (!aside) return open_in_place(table, reason, publisher);
  table.held.emplace();
  platform::delay_stop_requests();  // a link's target that it creates is recorded before a stop can come
  const platform::Holding holding = platform::hold_name(table.name, *table.held, reason);
  if (holding == platform::Holding::held && table.held->placeholder) {
    table.record->placeholder.keep(table.held->place.folder, table.held->place.name);
  }
  platform::allow_stop_requests();
  switch (holding) {
    case platform::Holding::direct: table.held.reset(); return open_in_place(table, reason, publisher);
    case platform::Holding::refused: table.held.reset(); return -1;
    default: break;
  }
  const int fd = open_aside(table, reason, publisher);
  if (fd < 0) give_up_aside(table);
  return fd;
}

}  // namespace

OpenedTable open_table(const std::string& path, std::string& reason, const Publisher& publisher, bool aside) {
  reason.clear();
  if (named_tables.size() == TablesState::kMostNamed) {
    reason = "too many table files are open";
    return {};
  }
  NamedTable table;
  table.name = path;
  table.record = &state().records[named_tables.size()];
  // The null device, a terminal, a FIFO: written directly, and neither
  // claimed nor written aside.
  const std::optional<platform::FileStatus> status = platform::status_of_name(path);
  const bool regular_or_none = !status || status->regular;
  if (regular_or_none) reason = claim_name(table);
  const int fd = reason.empty() ? open_claimed(table, reason, publisher, regular_or_none && aside) : -1;
  if (fd < 0) {
    release_name(table);
    return {};
  }
  named_tables.push_back(std::move(table));
  return {fd, named_tables.size() - 1};
}

void table_finished(std::size_t entry) {
  if (entry != kNoEntry) named_tables[entry].open = false;
}

void close_tables_aside() {
  for (NamedTable& table : named_tables) {
    give_up_aside(table);
    close_kept(table.file_claim);
    release_name(table);
  }
}

bool discard_temporaries_at_request() {
  remove_made_names_in_stop();
  return state().names_kept.load(std::memory_order_acquire);
}

namespace {

// The commit has failed at `table`: the names already given their tables
// get their old files back, and the run stops.
[[noreturn]] void stop_commit(const NamedTable& table, const std::string& reason,
                              const std::vector<NamedTable*>& in_place) {
  std::vector<std::string> kept;
  for (auto it = in_place.rbegin(); it != in_place.rend(); ++it) {
    if (!platform::take_back(*(*it)->held)) {
      kept.insert(kept.begin(), escaped((*it)->name));
      platform::drop_old_file(*(*it)->held);
      forget_made_names(**it);
      (*it)->held.reset();
    }
  }
  std::string message = std::string(program_name()) + ": cannot put " + escaped(table.name) + " in place: " + reason;
  if (kept.empty()) {
    message += state().some_in_place.load() ? "; every name not yet given its table is as it was before the run"
                                            : "; every name is as it was before the run";
  } else {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      message += (i == 0 ? "; " : i + 1 == kept.size() ? " and " : ", ") + kept[i];
    }
    message += kept.size() == 1 ? " has its new table already" : " have their new tables already";
  }
  write_error_output(message + "\r\n");
  platform::allow_stop_requests();
  stop_program(1);
}

void note_temporary(NamedTable& table) {
  const platform::HeldName& held = *table.held;
  if (held.temporary.empty()) {
    table.record->temporary.forget();
  } else {
    table.record->temporary.keep(held.place.folder, held.temporary);
  }
  table.record->aside.store(held.fd, std::memory_order_release);
}

// Every name is checked first, and each new file given the name it waits
// under; only then do the tables take their names, each at once after the
// one before, so that the names change together, as nearly as the system
// allows. A stop requested meanwhile waits for the end.
void put_in_place(const std::vector<NamedTable*>& tables) {
  if (tables.empty()) return;
  platform::delay_stop_requests();
  std::string reason;
  for (NamedTable* table : tables) {
    reason = platform::why_not_in_place(*table->held);
    if (reason.empty()) platform::name_new_file(*table->held, reason);
    note_temporary(*table);
    if (!reason.empty()) stop_commit(*table, reason, {});
  }
  std::vector<NamedTable*> in_place;
  for (NamedTable* table : tables) {
    if (!platform::put_new_file_in_place(*table->held, reason)) stop_commit(*table, reason, in_place);
    in_place.push_back(table);
  }
  for (NamedTable* table : tables) {
    platform::HeldName& held = *table->held;
    platform::drop_old_file(held);
    forget_made_names(*table);
    for (const std::string& lost : held.not_kept) {
      write_error_output(std::string(program_name()) + ": " + escaped(table->name) + " is in place without " + lost +
                         "\r\n");
    }
    table->identity = table->made;
    table->held.reset();
  }
  const bool more_aside = std::any_of(named_tables.begin(), named_tables.end(),
                                      [](const NamedTable& table) { return table.held.has_value(); });
  state().names_kept.store(more_aside, std::memory_order_release);
  state().some_in_place.store(true, std::memory_order_release);
  platform::allow_stop_requests();
}

}  // namespace

void put_tables_in_place() {
  std::vector<NamedTable*> tables;
  for (NamedTable& table : named_tables) {
    if (table.held && !table.open) tables.push_back(&table);
  }
  put_in_place(tables);
  // The run's end: every name is let go.
  for (NamedTable& table : named_tables) {
    close_kept(table.file_claim);
    release_name(table);
  }
}

void put_table_in_place(std::size_t entry) {
  if (entry != kNoEntry && named_tables[entry].held) put_in_place({&named_tables[entry]});
}

}  // namespace ophryx
