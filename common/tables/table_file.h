#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/console/stop.h"
#include "common/tables/line_writer.h"
#include "common/tables/table_comparison.h"
#include "common/tables/table_opening.h"
#include "common/tables/whole_table.h"

namespace ophryx {

class TablePool;

// One table of the run, as the passes see it: its lines go to its writer,
// or, in a check, to its comparison, a sibling kept beside it in the pool of
// open tables (table_file.cpp).
class TableFile {
 public:
  TableFile() = default;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  void write(double value) {
    if (diverted_) [[unlikely]] {
      divert(value);
      return;
    }
    writer_.write(value);
  }
  void plan_lines(int lines) { writer_.plan_lines(lines); }

 private:
  friend class TablePool;

  void divert(double value);  // out of line: the rare branch of `write`
  bool finish();              // writes out and closes; reports a failure and gives false

  LineWriter writer_;
  bool diverted_ = false;  // one of these two is set, told by one test on the hot path; the values go there:
  TableComparison* comparison_ = nullptr;  // a check of a text table
  WholeTable* whole_ = nullptr;            // a table of another format, written or checked at its close
  std::size_t entry_ = kNoEntry;           // its entry in the run's list of created tables, if it has one
};

// Creates the named file, or empties it if it exists, for writing. Gives
// nullptr and the reason, leaving the file as it was, when the system
// refuses, when the file would block on opening (a FIFO that nothing reads),
// when another running program has claimed it, or when emptying it would
// destroy what this run depends on: a table file created earlier in this
// run, open or closed, or the run's own standard input, output or error
// output when that is a file or a pipe. What the name designates is judged
// from the file that was opened, never from a separate look-up of the name,
// and files are compared, not their spellings. A regular file is claimed for
// this run (an advisory lock) until the run ends; the null device,
// terminals and FIFOs are not claimed and may be named any number of times.
TableFile* create_table_file(std::string_view name, std::string& reason);

// A table that is never opened or written, for the names of a dry run.
TableFile& table_of_dry_run();

// From now on each table is made in `format` (--format); in any format but
// text it is kept whole until its close, and written aside under a new
// name that it takes only then (at the run's end in the argument form), so
// that its name never holds a part of it.
void make_tables_in(TableFormat format);

// From now on the run checks its tables instead of writing them (--check):
// `create_table_file` opens the named file for reading only, never creating
// or changing it, and gives a table that compares each line written to it
// with the file's next line; `close_table_file` writes on the standard
// output one line that says whether the file matches or where it first
// differs (see table_comparison.cpp).
void check_tables_instead_of_writing();

// From now on a check lets a text table pass whose values all lie within
// `relative` of the run's, relative to its largest magnitude, and whose
// line count is right (--tolerance); `shown` is the tolerance as given.
void check_within(double relative, std::string_view shown);

// Whether every table checked so far matched its file, or passed within
// the tolerance.
bool every_checked_table_matches();

// Tells the layer how many lines the pass will write, for the message of a
// stop requested from outside, which names the tables left incomplete.
inline void plan_lines(TableFile& file, int lines) { file.plan_lines(lines); }

// Appends the value field of `value` and CR LF, or in a check compares that
// line with the file's next one. A failed write reports the file and the
// system's reason on the error output, cuts the file back to its last whole
// line, and stops the run with status 1. Inline: the passes call it for
// every line.
inline void write_value_line(TableFile& file, double value) { file.write(value); }

// Writes out what is buffered and closes the file, or ends its check; the
// handle is not used afterwards. A failure stops the run as for a write.
void close_table_file(TableFile& file);

// For early stops: writes out and closes every open table file, reporting
// failures on the error output without stopping again; a table written
// aside is given up, and its name keeps what it held before the run. A
// check cut short reports nothing of its open tables.
void close_all_table_files();

// For a stop requested from outside, where it interrupts the run: writes out
// and closes every open table file without allocating, and appends to the
// report which tables are incomplete: "incomplete tables: c (7500 of 8191
// lines), s (7500 of 8191 lines)" (see `describe`), or "no table is
// incomplete". A table counts from the moment the run has claimed it: one
// that the run was about to empty is emptied. Tables written aside are not
// named: "every name is as it was before the run", or after the incomplete
// tables "; every other name is as it was before the run".
void write_out_open_tables(StopReport& report);

}  // namespace ophryx
