// Loaded before a program (LD_PRELOAD): the system offers no unnamed files,
// as on a file system without O_TMPFILE, so that a table written aside
// takes a temporary name beside its own.
#include <cerrno>

#include "open_interposer.h"

int open_through(const char* name, int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real_open(name, folder, path, flags, mode);
}

