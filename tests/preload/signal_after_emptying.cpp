// Loaded before a program (LD_PRELOAD): right after the program has cut a
// file to length zero for the Nth time, N given in
// OPHRYX_SIGNAL_AFTER_EMPTYING, it gets SIGINT, as if the signal had come
// from outside at that very moment.
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Truncate = int (*)(int, off_t);

Truncate real_truncate = nullptr;
int signalled_emptying = 0;  // 0: none
int emptyings = 0;

// Read at load, since the program's own cut in its stop comes here too.
__attribute__((constructor)) void prepare() {
  real_truncate = reinterpret_cast<Truncate>(::dlsym(RTLD_NEXT, "ftruncate"));
  if (const char* number = std::getenv("OPHRYX_SIGNAL_AFTER_EMPTYING")) signalled_emptying = std::atoi(number);
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length) {
  const int result = real_truncate(fd, length);
  if (length == 0 && result == 0 && ++emptyings == signalled_emptying) {
    const int saved = errno;
    ::raise(SIGINT);
    errno = saved;
  }
  return result;
}

extern "C" int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }
