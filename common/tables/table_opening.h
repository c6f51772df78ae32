#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/tables/table_records.h"

namespace ophryx {

// How a table's name is opened for writing, and the life of each name the
// run holds: claimed for the run, so that no other running program writes
// it meanwhile; its file's identity kept, so that no table empties what the
// run depends on; and, for a table written aside, the new file that takes
// the name at the commit or is given up. See `create_table_file` for the
// rules.

// How a table is shown to a stop requested from outside as soon as it may
// be emptied, and taken back when it cannot be used after all.
struct Publisher {
  std::function<void(OpenTableRecord& record, int fd, bool regular, bool aside)> publish;
  std::function<void()> withdraw;  // closes the descriptor published
};

inline constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// The descriptor to write, or -1; the table's entry in the run's list of
// named tables, kNoEntry for a device, a terminal or a FIFO.
struct OpenedTable {
  int fd = -1;
  std::size_t entry = kNoEntry;
};

// Opens the named table, in place or, when `aside`, aside, and publishes
// it; -1 and the reason when it is refused, the name then left as it was.
// A table written aside, whose name is a regular file or no file, has its
// name claimed and held, but nothing under it changes: it is written to a
// new file in the folder that holds it, unnamed where the system allows it,
// and `close_table_file` leaves that file aside, finished, until
// `put_table_in_place` or `put_tables_in_place`, so a run that ends early
// in any way leaves every name as it was. The null device, terminals and
// FIFOs are written directly.
OpenedTable open_table(const std::string& path, std::string& reason, const Publisher& publisher, bool aside);

// The table of `entry` is closed; written aside, its new file waits,
// finished, until the run puts it in place.
void table_finished(std::size_t entry);

// For early stops: gives up every table written aside, removing its new
// file, so that its name keeps what it held, and lets every name go.
void close_tables_aside();

// The same where a stop requested from outside interrupts the run, without
// allocating; gives whether a table was written aside and not yet in place.
bool discard_temporaries_at_request();

// The end of a run that wrote its tables aside, as one commit: each name is
// checked first for what would make its rename fail, then each table takes
// its name, one right after the other, in the order they were named. A
// refusal is reported on the error output ("BINTAB: cannot put c in place:
// ...; every name is as it was before the run"), the names already given
// their tables get their old files back where the system allows it (the
// message names those it could not), and the run stops with status 1.
// What a replaced file had that its table could not keep is told after.
void put_tables_in_place();

// The same for the one table of `entry`, closed: a table in a format of the
// dialogue or of a script takes its name as soon as its pass ends.
void put_table_in_place(std::size_t entry);

}  // namespace ophryx
