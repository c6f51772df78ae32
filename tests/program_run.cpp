#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>


namespace ophryx::testing {

namespace {

// A pseudo-terminal in line mode, without echo and output translation.
bool open_terminal(int& master, int& slave) {
  struct termios modes {};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &modes) != 0) return false;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return ::tcsetattr(slave, TCSANOW, &modes) == 0;
}

// Types `input` at the terminal and collects what the program writes there
// until it ends.
std::string converse(int master, std::string_view input, pid_t child, int& wait_status) {
  std::string output;
  for (bool running = true; running;) {
    if (!input.empty()) {
      const ssize_t typed = ::write(master, input.data(), input.size());
      if (typed > 0) input.remove_prefix(static_cast<std::size_t>(typed));
    }
    running = ::waitpid(child, &wait_status, WNOHANG) == 0;
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, running ? 10 : 0) > 0 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  return output;
}

}  // namespace

ProgramRun run_program(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                       Console console) {
  const TempFolder streams;  // kept apart, so `folder` holds only what the program writes
  write_file(streams / "input", input);
  const std::string in = streams / "input", out = streams / "output", err = streams / "errors";
  int closed_pipe[2] = {-1, -1};
  if (console == Console::closed_pipe && ::pipe(closed_pipe) == 0) ::close(closed_pipe[0]);
  int master = -1, slave = -1;
  if (console == Console::terminal && !open_terminal(master, slave)) throw std::runtime_error("no pseudo-terminal");

  const pid_t child = ::fork();
  if (child == 0 && console == Console::terminal) {
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err_fd < 0 || ::chdir(folder.c_str()) != 0 || ::setsid() < 0) ::_exit(125);
    ::alarm(120);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::close(master);
    ::close(slave);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(126);
  }
  if (child == 0) {
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(125);
    ::alarm(120);  // a program that waits or loops forever fails its test instead of hanging it
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(console == Console::closed_pipe ? closed_pipe[1] : out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(126);
  }
  if (closed_pipe[1] >= 0) ::close(closed_pipe[1]);
  int wait_status = 0;
  ProgramRun run;
  if (console == Console::terminal) {
    ::close(slave);
    run.output = converse(master, input, child, wait_status);
    ::close(master);
  } else {
    ::waitpid(child, &wait_status, 0);
    run.output = read_file(out);
  }
  run.errors = read_file(err);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

std::string padded(std::string_view field) { return std::string(22 - field.size(), ' ') + std::string(field); }

std::string progress_line(int index, std::string_view value) {
  return std::to_string(index) + " : " + padded(value) + "\r";
}

std::string progress_line(int index, std::string_view first, std::string_view second) {
  return std::to_string(index) + " : " + padded(first) + " : " + padded(second) + "\r";
}

std::size_t line_count(const std::string& table) { return table.size() / 24; }

std::string field_at(const std::string& table, std::size_t line) {
  const std::string field = table.substr((line - 1) * 24, 22);
  return field.substr(field.find_first_not_of(' '));
}

std::string table_lines(std::initializer_list<std::string_view> fields) {
  std::string bytes;
  for (std::string_view field : fields) bytes += padded(field) + "\r\n";
  return bytes;
}

}  // namespace ophryx::testing
