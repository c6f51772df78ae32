#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/console/stop.h"
#include "common/tables/table_comparison.h"
#include "common/value_text/value_field.h"

namespace ophryx {

// One open table file: value lines collected in a buffer of 21 whole lines
// (504 bytes) and written whenever it fills, so that the system is only ever
// handed whole lines and a table that any end of the run but SIGKILL cuts
// short ends in a whole line. The layer keeps every open table file in a list, so that an
// early stop can write them out.
class TableFile {
 public:
  TableFile() = default;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

 private:
  friend TableFile* create_table_file(std::string_view name, std::string& reason);
  friend void plan_lines(TableFile& file, int lines);
  friend void write_value_line(TableFile& file, double value);
  friend void close_table_file(TableFile& file);
  friend void close_all_table_files();
  friend void write_out_open_tables(StopReport& report);
  friend TableFile& table_of_dry_run();

  bool in_use() const { return fd_.load() >= 0 || comparison_.has_value(); }

  static constexpr std::size_t kBufferSize = 21 * kLineSize;
  static constexpr std::size_t kShownNameSize = 128;

  void open(int fd, const std::string& name, bool regular, std::size_t table, bool aside);
  bool write_out();  // false, with errno set, when the system refuses
  // The rare ends of `write_value_line`, out of line: a full buffer written
  // out (a failure stops the run), and a line compared in a check.
  void write_out_full_buffer();
  void compare_line(double value);
  bool finish();     // writes out and closes; reports a failure and gives false
  void report_failure(const char* action) const;
  void cut_to_whole_lines() const;
  bool release();  // closes without writing and frees the slot; false when closing reports an error
  // What a requested stop left of the table: whether it is incomplete, the
  // lines it holds, those its pass writes (-1: not told), and those the run
  // wrote that the file could not be given (a stalled FIFO, a full disk).
  struct Held {
    bool incomplete = false;
    std::int64_t lines = 0;
    std::int64_t planned = -1;
    std::int64_t lost = 0;
  };
  Held write_out_at_request();  // writes out and closes, without allocating
  void describe(StopReport& report, const Held& held) const;

  // What a stop requested from outside reads where it interrupts the run:
  // each is stored only once what it announces is in place. A stop never
  // comes between a write of the buffer and the storing of what it took
  // (see `platform::delay_stop_requests`).
  std::atomic<int> fd_{-1};                // -1 while the slot holds no open file
  std::atomic<std::int64_t> base_{0};      // the offset in the file of buffer_[0]
  std::atomic<std::size_t> used_{0};       // bytes of whole lines in the buffer
  std::atomic<std::size_t> handed_{0};     // of those, the bytes the system has taken
  std::atomic<std::int64_t> planned_{-1};  // the lines its pass writes, -1 until told
  bool regular_ = false;
  bool aside_ = false;  // written aside: its name keeps the old file until the run puts it in place
  char shown_name_[kShownNameSize] = {};  // the name escaped for a message, cut to fit
  std::size_t shown_name_size_ = 0;
  std::string name_;
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  std::size_t table_ = kNoEntry;  // its entry in the run's list of created tables, if it has one
  char buffer_[kBufferSize];
  std::optional<TableComparison> comparison_;  // in a check, instead of all the above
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

// From now on the run checks its tables instead of writing them (--check):
// `create_table_file` opens the named file for reading only, never creating
// or changing it, and gives a table that compares each line written to it
// with the file's next line; `close_table_file` writes on the standard
// output one line that says whether the file matches or where it first
// differs (see table_comparison.cpp).
void check_tables_instead_of_writing();

// Whether every table checked so far matched its file.
bool every_checked_table_matches();

// Tells the layer how many lines the pass will write, for the message of a
// stop requested from outside, which names the tables left incomplete.
void plan_lines(TableFile& file, int lines);

// Appends the value field of `value` and CR LF. A failed write reports the
// file and the system's reason on the error output, cuts the file back to
// its last whole line, and stops the run with status 1. Inline: the passes
// call it for every line.
namespace table_file_detail {

// The kLineSize bytes of the line of `value` at `line`.
inline void put_line(char* line, double value) {
  const ValueField field = format_value(value);
  line = std::copy(field.begin(), field.end(), line);
  line[0] = '\r';
  line[1] = '\n';
}

}  // namespace table_file_detail

inline void write_value_line(TableFile& file, double value) {
  if (file.comparison_) [[unlikely]] {
    file.compare_line(value);
    return;
  }
  const std::size_t used = file.used_.load(std::memory_order_relaxed);
  table_file_detail::put_line(file.buffer_ + used, value);
  file.used_.store(used + kLineSize, std::memory_order_release);  // the line counts once it is whole
  if (used + kLineSize == TableFile::kBufferSize) [[unlikely]] file.write_out_full_buffer();
}

// Writes out what is buffered and closes the file; the handle is not used
// afterwards. A failure stops the run as for a write.
void close_table_file(TableFile& file);

// For early stops: writes out and closes every open table file, reporting
// failures on the error output without stopping again; a table written
// aside is given up, and its name keeps what it held before the run.
void close_all_table_files();

// From now on a table whose name is a regular file, or no file, is written
// aside (the argument form): `create_table_file` claims the name but
// changes nothing under it, writes a new file in the same folder, unnamed
// where the system allows it, and `close_table_file` leaves that file
// aside, finished. The tables take their names only at
// `put_tables_in_place`, so a run that ends early in any way leaves every
// name as it was. The null device, terminals and FIFOs are written directly.
void write_tables_aside();

// The end of a run that wrote its tables aside: puts each in place under its
// name, by one rename each, in the order they were created. A rename that
// the system refuses is reported on the error output ("BINTAB: cannot put
// c in place: ...") and stops the run with status 1; the names not yet
// renamed keep what they held.
void put_tables_in_place();

// For a stop requested from outside, where it interrupts the run: writes out
// and closes every open table file without allocating, and appends to the
// report which tables are incomplete: "incomplete tables: c (7500 of 8191
// lines), s (7500 of 8191 lines)", "sig.dat (0 lines so far)" while the
// count is not known yet, "f1 (504 of 4096 lines, the last 21 lost)" when
// lines could not be written (a FIFO that is not read), or "no table is
// incomplete". A table counts from the moment the run has claimed it: one
// that the run was about to empty is emptied. Tables written aside are not
// named: "every name is as it was before the run", or after the incomplete
// tables "; every other name is as it was before the run".
void write_out_open_tables(StopReport& report);

}  // namespace ophryx
