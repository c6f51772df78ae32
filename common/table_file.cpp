#include "common/table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/stop.h"
#include "common/value_field.h"

namespace ophryx {

namespace {

// The programs hold at most two table files at once; the rest is margin.
std::array<TableFile, 4> slots;

}  // namespace

TableFile* create_table_file(std::string_view name, std::string& reason) {
  const std::string path(name);
  if (path.find('\0') != std::string::npos) {  // the system would take only the part before it
    reason = std::strerror(EINVAL);
    return nullptr;
  }
  struct stat existing;
  const bool exists = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  TableFile* free_slot = nullptr;
  for (TableFile& slot : slots) {
    if (slot.fd_ < 0) {
      if (free_slot == nullptr) free_slot = &slot;
    } else if (exists && slot.regular_ && slot.device_ == existing.st_dev && slot.inode_ == existing.st_ino) {
      reason = "it is open already as " + slot.name_;
      return nullptr;
    }
  }
  if (free_slot == nullptr) {
    reason = "too many table files are open";
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat created;
  const bool known = ::fstat(fd, &created) == 0;
  free_slot->fd_ = fd;
  free_slot->name_ = path;
  free_slot->device_ = known ? created.st_dev : 0;
  free_slot->inode_ = known ? created.st_ino : 0;
  free_slot->regular_ = known && S_ISREG(created.st_mode);
  free_slot->used_ = 0;
  return free_slot;
}

bool TableFile::write_out() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t written = ::write(fd_, buffer_ + done, used_ - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  used_ = 0;
  return true;
}

void TableFile::report_failure(const char* action) const {
  const std::string message = std::string("Cannot ") + action + " " + name_ + ": " + std::strerror(errno) + "\r\n";
  write_error_output(message.c_str());
}

void TableFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  used_ = 0;
  name_.clear();
}

bool TableFile::finish() {
  bool fine = write_out();
  if (!fine) report_failure("write");
  if (::close(fd_) != 0 && fine) {
    report_failure("close");
    fine = false;
  }
  fd_ = -1;
  release();
  return fine;
}

void write_value_line(TableFile& file, double value) {
  const ValueField field = format_value(value);
  std::array<char, 24> line;
  std::copy(field.begin(), field.end(), line.begin());
  line[22] = '\r';
  line[23] = '\n';

  for (std::size_t copied = 0; copied < line.size();) {
    const std::size_t room = std::min(TableFile::kBufferSize - file.used_, line.size() - copied);
    std::memcpy(file.buffer_ + file.used_, line.data() + copied, room);
    file.used_ += room;
    copied += room;
    if (file.used_ == TableFile::kBufferSize && !file.write_out()) {
      file.report_failure("write");
      file.release();
      stop_program(1);
    }
  }
}

void close_table_file(TableFile& file) {
  if (!file.finish()) stop_program(1);
}

void close_all_table_files() {
  for (TableFile& slot : slots) {
    if (slot.fd_ >= 0) slot.finish();
  }
}

}  // namespace ophryx
