#include "common/program_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace ophryx {

namespace {

std::string name_of_program = "OPHRYX";

void open_closed_standard_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // open gives the lowest free descriptor, which is this one.
    const int null_device = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != fd) ::close(null_device);
  }
}

}  // namespace

void start_program(std::string_view name) {
  open_closed_standard_streams();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  name_of_program = name;
}

std::string_view program_name() { return name_of_program; }

}  // namespace ophryx
