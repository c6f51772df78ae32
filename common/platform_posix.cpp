/*
 * Implements the stream and descriptor calls directly on POSIX system calls. Failures come back as
 * a negative number, false or an empty optional, with the cause in errno or, when opening, as text
 * in the reason. A read or write may move fewer bytes than asked, so a caller with more to move
 * has to call again.
 */
#include "common/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace ophryx::platform {

namespace {

FileStatus status_from(const struct stat& status) {
  FileStatus file;
  file.regular = S_ISREG(status.st_mode);
  file.pipe = S_ISFIFO(status.st_mode);
  if (file.regular || file.pipe) {
    file.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  }
  return file;
}

}  // namespace

void open_closed_standard_streams() {
  for (int fd : {kInput, kOutput, kErrorOutput}) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // open gives the lowest free descriptor, which is this one.
    const int null_device = ::open("/dev/null", fd == kInput ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != fd) ::close(null_device);
  }
}

void make_write_failures_errors() {
  // Ignored, these signals no longer end the process: the write fails instead, with EPIPE for a
  // pipe without readers or EFBIG past the file size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void pass_bytes_unchanged() {}

std::optional<FileStatus> status_of_path(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status_from(status);
}

std::optional<FileStatus> status_of_descriptor(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return status_from(status);
}

int open_for_writing(const std::string& path, std::string& reason) {
  // Without O_NONBLOCK, opening a FIFO that has no reader would wait for one; with it the open
  // fails at once with ENXIO.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    reason = errno == ENXIO ? "nothing reads it" : std::strerror(errno);
    return -1;
  }
  // Only the open needed the flag; left on, a full pipe would give EAGAIN, which write_some
  // returns as a failure.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

long write_some(int fd, const char* bytes, std::size_t size) {
  ssize_t written;
  while ((written = ::write(fd, bytes, size)) < 0 && errno == EINTR) {
  }
  return static_cast<long>(written);
}

long read_some(int fd, char* buffer, std::size_t size) {
  ssize_t got;
  // Bytes or a 0 at the end of input leave the loop; an interrupted wait just leads to another
  // read.
  while ((got = ::read(fd, buffer, size)) < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd readable{fd, POLLIN, 0};  // a non-blocking input without bytes yet
      ::poll(&readable, 1, -1);
    } else if (errno != EINTR) {
      break;
    }
  }
  return static_cast<long>(got);
}

bool truncate_file(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool close_file(int fd) { return ::close(fd) == 0; }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace ophryx::platform
