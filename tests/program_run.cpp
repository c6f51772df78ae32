#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

// Cross builds start the programs through the emulator named at configure
// time: a list of quoted words, each followed by a comma.
#ifndef PROGRAM_EMULATOR
#define PROGRAM_EMULATOR
#endif

namespace ophryx::testing {

namespace {

// In the child: makes `streams` its descriptors 0, 1 and 2 (-1: closed),
// enters `folder`, applies the limits and starts the program.
[[noreturn]] void exec_program(const std::string& program, const std::filesystem::path& folder,
                               std::array<int, 3> streams, long file_size_limit) {
  for (int& fd : streams) {
    if (fd >= 0) fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);  // out of the way of 0, 1 and 2
  }
  for (int target = 0; target < 3; ++target) {
    if (streams[target] >= 0) {
      ::dup2(streams[target], target);
    } else {
      ::close(target);
    }
  }
  if (::chdir(folder.c_str()) != 0) ::_exit(125);
  if (file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::alarm(120);  // a program that waits or loops forever fails its test instead of hanging it
  const char* const command[] = {PROGRAM_EMULATOR program.c_str(), nullptr};
  ::execvp(command[0], const_cast<char* const*>(command));
  ::_exit(126);
}

int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// A pseudo-terminal in line mode, without echo and output translation.
bool open_terminal(int& master, int& slave) {
  struct termios modes {};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &modes) != 0) return false;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return ::tcsetattr(slave, TCSANOW, &modes) == 0;
}

// Appends what `fd` gives within `timeout_ms`: the number of bytes, 0 when
// nothing came in time, -1 at its end.
ssize_t collect(int fd, std::string& output, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, timeout_ms) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return -1;
  output.append(buffer, static_cast<std::size_t>(got));
  return got;
}

// Types `input` at the terminal and collects what the program writes there
// until it ends.
std::string converse_at_terminal(int master, std::string_view input, pid_t child, int& wait_status) {
  std::string output;
  while (::waitpid(child, &wait_status, WNOHANG) == 0) {
    if (!input.empty()) {
      const ssize_t typed = ::write(master, input.data(), input.size());
      if (typed > 0) input.remove_prefix(static_cast<std::size_t>(typed));
    }
    collect(master, output, 10);
  }
  while (collect(master, output, 0) > 0) {
  }
  return output;
}

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ProgramRun run_program(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                       const RunOptions& options) {
  const TempFolder streams;  // kept apart, so `folder` holds only what the program writes
  write_file(streams / "input", input);
  const int in = ::open((streams / "input").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((streams / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open((streams / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int pipe_ends[2] = {-1, -1};
  if (options.console == Console::closed_pipe && ::pipe2(pipe_ends, O_CLOEXEC) == 0) ::close(pipe_ends[0]);
  int master = -1, slave = -1;
  if (options.console == Console::terminal && !open_terminal(master, slave)) {
    throw std::runtime_error("no pseudo-terminal");
  }

  std::array<int, 3> child_streams{in, out, options.errors_closed ? -1 : err};
  if (options.console == Console::closed) child_streams[1] = -1;
  if (options.console == Console::closed_pipe) child_streams[1] = pipe_ends[1];
  if (options.console == Console::terminal) child_streams[0] = child_streams[1] = slave;

  const pid_t child = ::fork();
  if (child == 0) {
    if (master >= 0) ::close(master);
    exec_program(program, folder, child_streams, options.file_size_limit);
  }
  for (int fd : {in, out, err, pipe_ends[1], slave}) {
    if (fd >= 0) ::close(fd);
  }
  int wait_status = 0;
  ProgramRun run;
  if (options.console == Console::terminal) {
    run.output = converse_at_terminal(master, input, child, wait_status);
    ::close(master);
  } else {
    ::waitpid(child, &wait_status, 0);
    run.output = read_file(streams / "output");
  }
  run.errors = read_file(streams / "errors");
  run.status = exit_status(wait_status);
  return run;
}

ProgramRun converse_over_pipes(const std::string& program, const std::vector<Exchange>& steps,
                               const std::filesystem::path& folder) {
  const TempFolder streams;
  const int err = ::open((streams / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  ::fcntl(input[0], F_SETFL, ::fcntl(input[0], F_GETFL) | O_NONBLOCK);

  const pid_t child = ::fork();
  if (child == 0) exec_program(program, folder, {input[0], output[1], err}, -1);
  ::close(input[0]);
  ::close(output[1]);
  ::close(err);

  ProgramRun run;
  bool on_time = true;
  for (const Exchange& step : steps) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ends_with(run.output, step.prompt) && std::chrono::steady_clock::now() < deadline) {
      if (collect(output[0], run.output, 100) < 0) break;
    }
    on_time = ends_with(run.output, step.prompt);
    if (!on_time) break;
    if (::write(input[1], step.reply.data(), step.reply.size()) != static_cast<ssize_t>(step.reply.size())) break;
  }
  ::close(input[1]);
  if (!on_time) ::kill(child, SIGKILL);
  while (collect(output[0], run.output, 5000) > 0) {
  }
  ::close(output[0]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  run.errors = read_file(streams / "errors");
  run.status = on_time ? exit_status(wait_status) : -1;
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
