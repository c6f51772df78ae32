#pragma once

#include <sys/types.h>

#include <cstddef>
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
  void release();    // closes without writing and frees the slot

  static constexpr std::size_t kBufferSize = 512;
  int fd_ = -1;  // -1 while the slot holds no open file
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool regular_ = false;
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

// Creates the named file, or empties it if it exists, for writing. Gives
// nullptr and the reason when the system refuses, or when the name designates
// a regular file that is already open as a table file of this run (it would
// be emptied under its open handle).
TableFile* create_table_file(std::string_view name, std::string& reason);

// Appends the value field of `value` and CR LF. A failed write reports the
// file and the system's reason on the error output and stops the run with
// status 1.
void write_value_line(TableFile& file, double value);

// Writes out what is buffered and closes the file; the handle is not used
// afterwards. A failure stops the run as for a write.
void close_table_file(TableFile& file);

// For early stops: writes out and closes every open table file, reporting
// failures on the error output without stopping again.
void close_all_table_files();

}  // namespace ophryx
