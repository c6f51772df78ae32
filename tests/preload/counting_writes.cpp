// Loaded before a program (LD_PRELOAD): each write(2) to a regular file but
// the standard output and error output (the console) is counted, and told
// in the file named in OPHRYX_WRITE_LOG as a line "INODE BYTES"; right
// after the Nth, N given in OPHRYX_SIGNAL_AFTER_WRITE, the program gets
// SIGTERM, as if the signal had come from outside at that very moment.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using Write = ssize_t (*)(int, const void*, size_t);

Write real_write = nullptr;
int log_fd = -1;
long signalled_write = 0;  // 0: none
long writes = 0;

__attribute__((constructor)) void prepare() {
  real_write = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  if (const char* log = std::getenv("OPHRYX_WRITE_LOG")) {
    log_fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if (const char* number = std::getenv("OPHRYX_SIGNAL_AFTER_WRITE")) signalled_write = std::atol(number);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  const ssize_t written = real_write(fd, bytes, size);
  const int saved = errno;
  struct stat status {};
  if (written > 0 && fd > STDERR_FILENO && fd != log_fd && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (log_fd >= 0) {
      char line[64];
      const int length = std::snprintf(line, sizeof line, "%llu %lld\n", static_cast<unsigned long long>(status.st_ino),
                                       static_cast<long long>(written));
      real_write(log_fd, line, static_cast<size_t>(length));
    }
    if (++writes == signalled_write) ::raise(SIGTERM);
  }
  errno = saved;
  return written;
}
