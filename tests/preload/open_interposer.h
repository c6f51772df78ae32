// The open(2) and openat(2) of a program (the tables' new files are made
// in a folder held open, by openat), taken over by a library loaded
// before it (LD_PRELOAD): each such library defines `open_through`, which
// acts and then calls the system's function, `real_open`. `folder` is the
// descriptor that a relative path starts from (AT_FDCWD for open).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstring>

int open_through(const char* name, int folder, const char* path, int flags, mode_t mode);

// The system's function of that name ("open", "open64", "openat" or "openat64").
inline int real_open(const char* name, int folder, const char* path, int flags, mode_t mode) {
  if (std::strncmp(name, "openat", 6) == 0) {
    using OpenAt = int (*)(int, const char*, int, ...);
    return reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, name))(folder, path, flags, mode);
  }
  using Open = int (*)(const char*, int, ...);
  return reinterpret_cast<Open>(::dlsym(RTLD_NEXT, name))(path, flags, mode);
}

inline mode_t mode_argument(int flags, va_list arguments) {
  const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return has_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_through("open", AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_through("open64", AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_through("openat", folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_through("openat64", folder, path, flags, mode);
}
