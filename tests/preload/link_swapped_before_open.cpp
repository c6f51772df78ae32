// Loaded before a program (LD_PRELOAD): the first time the program opens a
// file named "x" that does not exist, "x" becomes a symbolic link to "c"
// just before the open, as another program could swap it in between a
// look-up of the name and its opening.
#include <unistd.h>

#include <cstring>

#include "open_interposer.h"

int open_through(const char* name, int folder, const char* path, int flags, mode_t mode) {
  if (std::strcmp(path, "x") == 0 && ::faccessat(folder, path, F_OK, 0) != 0) {
    static_cast<void>(::symlinkat("c", folder, "x"));
  }
  return real_open(name, folder, path, flags, mode);
}
