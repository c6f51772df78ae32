#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/console/stop.h"
#include "common/tables/table_records.h"
#include "common/value_text/value_field.h"

namespace ophryx {

// Writes the value lines of one open table file: collects them in a buffer
// of whole lines and hands it to the system whenever it fills, so that the
// system is only ever given whole lines and a table that any end of the run
// but SIGKILL cuts short ends in a whole line. A table written in place
// fills 21 lines (504 bytes) at a time; one written aside, which nobody
// sees until it is whole, fills a block of 2730 (65520 bytes), and so does
// each write of a whole table in another format. The table's
// `OpenTableRecord` tells a stop requested from outside what is open and
// what the system has taken. Writers never move: the record points into the
// buffer.
class LineWriter {
 public:
  LineWriter() { idle_.bytes = buffer_; }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Takes the file open as `fd` (`name` for the messages), told of in
  // `record`: from here on a requested stop sees it.
  void start(OpenTableRecord& record, int fd, const std::string& name, bool regular, bool aside);
  bool is_open() const { return record_->fd.load(std::memory_order_relaxed) >= 0; }
  bool aside() const { return record_->aside; }

  // Appends the line of `value`. A full buffer is written out; a failure
  // there reports the file and the system's reason on the error output,
  // cuts the file back to its last whole line, and stops the run with
  // status 1.
  void write(double value);

  // Hands the buffer to the system; false, and why, when it refuses.
  bool write_out(std::string& reason);
  // Hands `bytes` to the system past the buffer, a block at a time: a whole
  // table in another format than text. False, and why, when it refuses.
  bool write_whole(std::string_view bytes, std::string& reason);
  // After a failed write: the file cut back to its last whole line (a torn
  // line would read as a plausible wrong number).
  void cut_to_whole_lines() const;
  // "BINTAB: cannot write c: reason".
  void report_failure(const char* action, const std::string& reason) const;
  // Gives up the file without closing it: the descriptor, for the table
  // written aside that waits to be put in place.
  int give_up_file();
  // Closes without writing; false, and why, when closing reports an error.
  bool close(std::string& reason);

  void plan_lines(int lines) { record_->planned.store(std::max(lines, 0), std::memory_order_release); }

  static constexpr std::size_t kInPlaceSize = 21 * kLineSize;
  static constexpr std::size_t kBlockSize = 65536 / kLineSize * kLineSize;

 private:

  void write_out_full_buffer();  // the rare end of `write`, out of line

  OpenTableRecord idle_;  // the record of a writer not yet started: no file
  OpenTableRecord* record_ = &idle_;
  std::string name_;
  std::size_t filled_at_ = kInPlaceSize;  // the bytes written out at once
  char buffer_[kBlockSize];
};

inline void LineWriter::write(double value) {
  const std::size_t used = record_->used.load(std::memory_order_relaxed);
  put_value_line(buffer_ + used, value);
  record_->used.store(used + kLineSize, std::memory_order_release);  // the line counts once it is whole
  if (used + kLineSize == filled_at_) [[unlikely]] write_out_full_buffer();
}

// What a stop requested from outside left of a table: whether it is
// incomplete, the lines it holds, those its pass writes (-1: not told), and
// those the run wrote that the file could not be given (a stalled FIFO, a
// full disk).
struct LeftAtStop {
  bool incomplete = false;
  std::int64_t lines = 0;
  std::int64_t planned = -1;
  std::int64_t lost = 0;
};

// Where a stop requested from outside interrupts the run, without
// allocating: writes out what the system has not taken of the table that
// `record` describes, cuts a regular file to its whole lines and closes it.
LeftAtStop write_out_at_request(OpenTableRecord& record);

// Appends the incomplete table to the report: "c (7500 of 8191 lines)",
// "sig.dat (0 lines so far)" while the count is not known yet, or "f1 (504
// of 4096 lines, the last 21 lost)" when lines could not be written.
void describe(StopReport& report, const OpenTableRecord& record, const LeftAtStop& left);

}  // namespace ophryx
