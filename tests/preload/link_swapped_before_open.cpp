// Loaded before a program (LD_PRELOAD): the first time the program opens a
// file named "x" that does not exist, "x" becomes a symbolic link to "c"
// just before the open, as another program could swap it in between a
// look-up of the name and its opening.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

void swap_in_link(const char* path) {
  if (std::strcmp(path, "x") == 0 && ::access(path, F_OK) != 0) static_cast<void>(::symlink("c", "x"));
}

using Open = int (*)(const char*, int, ...);

int open_through(const char* name, const char* path, int flags, mode_t mode) {
  swap_in_link(path);
  const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_through("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_through("open64", path, flags, mode);
}
