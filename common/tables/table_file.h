#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/stop.h"
#include "common/tables/table_options.h"

namespace ophryx {

// One table of the run, as the passes see it: they write its values and
// close it, and never ask where the values go. That is chosen where the
// table is created (`Tables::create`): text lines written to the file, an
// encoded table kept whole for its file, a comparison with the file
// (--check), or nothing (the dry run that checks the replies first).
class TableFile {
 public:
  TableFile() = default;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;
  virtual ~TableFile() = default;

  // Appends the value field of `value` and CR LF, or compares that line
  // with the file's next one, or keeps the value for the whole table. A
  // failed write reports the file and the system's reason on the error
  // output, cuts the file back to its last whole line, and stops the run
  // with status 1.
  virtual void write(double value) = 0;
  // How many lines the pass will write, for the message of a stop requested
  // from outside, which names the tables left incomplete.
  virtual void plan_lines(int) {}
  // Writes out and closes the file, or ends its check; a failure stops the
  // run as for a write.
  virtual void close() = 0;
  // For early stops: writes out and closes, reporting failures without
  // stopping again; a table written aside is given up, its name keeping
  // what it held; a check cut short reports nothing.
  virtual void close_at_stop() {}
  // Whether it is still open: not yet closed, in either way.
  virtual bool is_open() const = 0;
  // What its values are, in ASCII ("cos(2*pi*i/512), i = 0...255"), which a
  // C array tells in its second line; other forms keep no such words.
  virtual void describe(std::string) {}
};

// The run's tables, made as its options say (see `TableOptions`).
class Tables {
 public:
  explicit Tables(TableOptions options) : options_(std::move(options)) {}
  // The tables of a dry run: names taken, nothing opened or written.
  static Tables dry_run();

  // Creates the named file, or empties it if it exists, for writing. Gives
  // nullptr and the reason, leaving the file as it was, when the system
  // refuses, when the file would block on opening (a FIFO that nothing
  // reads), when another running program has claimed it, or when emptying
  // it would destroy what this run depends on: a table file created earlier
  // in this run, open or closed, or the run's own standard input, output or
  // error output when that is a file or a pipe. What the name designates is
  // judged from the file that was opened, never from a separate look-up of
  // the name, and files are compared, not their spellings. A regular file
  // is claimed for this run until the run ends; the null device, terminals
  // and FIFOs are not claimed and may be named any number of times.
  //
  // In any format but text a table is kept whole until its close, and
  // written aside under a new name that it takes only then (at the run's
  // end with the replies as arguments), so that its name never holds a part
  // of it. In a check the named file is opened for reading only, never
  // created or changed, and each line written is compared with the file's
  // next one; the close writes on the standard output one line that says
  // whether the file matches or where it first differs (see
  // table_comparison.cpp).
  TableFile* create(std::string_view name, std::string& reason);

  // The end of a run that went through: the tables written aside take their
  // names; gives whether every table checked matched its file, or passed
  // within the tolerance.
  bool finish();

  const TableOptions& options() const { return options_; }
  // The names that a dry run was given, in the order asked.
  const std::vector<std::string>& names_taken() const { return names_taken_; }
  void note_match(bool matches) { all_matched_ = all_matched_ && matches; }

 private:
  Tables(TableOptions options, bool dry) : options_(std::move(options)), dry_(dry) {}

  TableOptions options_;
  bool dry_ = false;
  bool all_matched_ = true;
  std::vector<std::string> names_taken_;
};

// The passes' names for what a table does.
inline void plan_lines(TableFile& file, int lines) { file.plan_lines(lines); }
inline void write_value_line(TableFile& file, double value) { file.write(value); }
inline void close_table_file(TableFile& file) { file.close(); }

// For early stops: closes every open table (see `TableFile::close_at_stop`).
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
