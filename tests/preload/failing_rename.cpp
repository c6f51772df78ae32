// Loaded before a program (LD_PRELOAD): the Nth rename of the run, N given
// in OPHRYX_FAILING_RENAME, fails with EBUSY and changes nothing, as a
// rename over a busy name can; rename, renameat and renameat2 count alike.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

int failing_rename = 0;  // 0: none
std::atomic<int> renames{0};

__attribute__((constructor)) void prepare() {
  if (const char* number = std::getenv("OPHRYX_FAILING_RENAME")) failing_rename = std::atoi(number);
}

bool fails() { return ++renames == failing_rename; }

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  if (fails()) return errno = EBUSY, -1;
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  if (fails()) return errno = EBUSY, -1;
  return real<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from, to_folder, to);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  if (fails()) return errno = EBUSY, -1;
  return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_folder, from, to_folder, to,
                                                                                 flags);
}
