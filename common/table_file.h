#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ophryx {

// One open table file: lines of 24 bytes (a value field and CR LF) collected
// in a 512-byte buffer and written whenever it fills. The layer keeps every
// open table file in a list, so that an early stop can write them out.
class TableFile {
 public:
  TableFile() = default;
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  const std::string& name() const { return name_; }

 private:
  friend TableFile* create_table_file(std::string_view name, std::string& reason);
  friend void write_value_line(TableFile& file, double value);
  friend void close_table_file(TableFile& file);
  friend void close_all_table_files();

  bool write_out();  // false, with errno set, when the system refuses
  bool finish();     // writes out and closes; reports a failure and gives false
  void report_failure(const char* action) const;
  void cut_to_whole_lines() const;
  void release();    // closes without writing and frees the slot

  static constexpr std::size_t kBufferSize = 512;
  int fd_ = -1;  // -1 while the slot holds no open file
  std::string name_;
  bool regular_ = false;
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  std::size_t table_ = kNoEntry;  // its entry in the run's list of created tables, if it has one
  std::int64_t on_disk_ = 0;  // bytes the system has taken so far
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

// Creates the named file, or empties it if it exists, for writing. Gives
// nullptr and the reason when the system refuses, when the file would block
// on opening (a FIFO that nothing reads), or when emptying it would destroy
// what this run depends on: a table file created earlier in this run, open or
// closed, or the run's own standard input, output or error output when that
// is a file or a pipe. Files are compared, not their spellings; the null
// device and terminals may be named any number of times.
TableFile* create_table_file(std::string_view name, std::string& reason);

// Appends the value field of `value` and CR LF. A failed write reports the
// file and the system's reason on the error output, cuts the file back to
// its last whole line, and stops the run with status 1.
void write_value_line(TableFile& file, double value);

// Writes out what is buffered and closes the file; the handle is not used
// afterwards. A failure stops the run as for a write.
void close_table_file(TableFile& file);

// For early stops: writes out and closes every open table file, reporting
// failures on the error output without stopping again.
void close_all_table_files();

}  // namespace ophryx
