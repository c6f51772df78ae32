// Running a program in a test on POSIX systems: descriptors, pipes, fork
// and exec, and pseudo-terminals.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program_run_platform.h"

// Cross builds start the programs through the emulator named at configure
// time: a list of quoted words, each followed by a comma.
#ifndef PROGRAM_EMULATOR
#define PROGRAM_EMULATOR
#endif

namespace ophryx::testing {

using namespace os;

namespace {

// The file must exist, as nothing here creates it. The text goes out in a single write because the
// kernel takes an id map whole, in one call.
bool write_to(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// In the child: a mount namespace of its own in which /dev is an empty
// folder; a user namespace first where the test is not allowed one alone.
bool hide_null_device() {
  // Read before `unshare`: in a new user namespace without a map, these calls would give the
  // overflow id instead of the real one.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // For user 1000 this is "1000 1000 1": one id, starting at 1000 inside, standing for 1000
    // outside. The program thus keeps its own user and group.
    const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
    const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1";
    // The order matters: without privileges, the kernel refuses a gid_map until setgroups has been
    // denied.
    if (!write_to("/proc/self/setgroups", "deny") || !write_to("/proc/self/uid_map", uid_map) ||
        !write_to("/proc/self/gid_map", gid_map)) {
      return false;
    }
  }
  // Mounts are made private first, so that the empty /dev put on top does not spread to the system
  // the test runs in.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
}

// In the child: makes `streams` its descriptors 0, 1 and 2 (-1: closed),
// enters `folder`, applies the limits and the options and starts the
// program with every signal at its default action but those the options
// ignore, none blocked, and no core file.
[[noreturn]] void exec_program(const std::string& program, const std::filesystem::path& folder,
                               std::array<int, 3> streams, const RunOptions& options) {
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
  if (options.hide_null_device && !hide_null_device()) ::_exit(kNoNamespace);
#ifdef CLONE_NEWNET
  if (options.new_network_namespace && ::unshare(CLONE_NEWNET) != 0) ::_exit(kNoNamespace);
#else
  if (options.new_network_namespace) ::_exit(kNoNamespace);
#endif
  if (options.group >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.group)) != 0)) {
    ::_exit(125);
  }
  if (options.user >= 0 && ::setuid(static_cast<uid_t>(options.user)) != 0) ::_exit(125);
  if (options.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.open_file_limit >= 0) {
    // Only the standard streams count then: nothing inherited takes a descriptor.
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const rlimit limit{static_cast<rlim_t>(options.open_file_limit), static_cast<rlim_t>(options.open_file_limit)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
  }
  for (int signal : options.ignored_signals) std::signal(signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const std::string& variable : options.environment) ::putenv(const_cast<char*>(variable.c_str()));
  if (options.address_space_limit >= 0) {  // last, so that nothing of the test's needs room under it
    const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                       static_cast<rlim_t>(options.address_space_limit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ::alarm(kRunLimitSeconds);
  std::vector<const char*> command = {PROGRAM_EMULATOR program.c_str()};
  for (const std::string& argument : options.arguments) command.push_back(argument.c_str());
  command.push_back(nullptr);
  ::execvp(command[0], const_cast<char* const*>(command.data()));
  ::_exit(126);
}

// A program that calls exit(3) gives 3; one ended by a signal has no exit status and gives -1.
int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace

namespace os {

Stream open_for_child(const std::filesystem::path& file, bool writing) {
  // Close-on-exec keeps this descriptor out of programs started meanwhile; the intended program
  // gets its duplicate through exec_program.
  const int fd = writing ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                         : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  return fd;
}

void close_stream(Stream& stream) {
  if (stream != kClosed) ::close(stream);
  // Resetting the variable makes a second close harmless, which RunningProgram::finish relies on.
  stream = kClosed;
}

std::array<Stream, 2> make_pipe(int child_end, bool non_blocking_child_end) {
  int ends[2];
  // Both ends close at exec. A program that inherited the writing end of its own input pipe would
  // never see that input end.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  // The flag belongs to the open pipe end, not to the descriptor number, so it survives the
  // duplication in the child. The test's end keeps blocking.
  if (non_blocking_child_end) {
    ::fcntl(ends[child_end], F_SETFL, ::fcntl(ends[child_end], F_GETFL) | O_NONBLOCK);
  }
  return {ends[0], ends[1]};
}

// The program where another user can run it: the build folder may lie in
// one that only its owner can pass through (a checkout in /root, a scratch
// folder of mkdtemp), so a copy is made once in a folder open to all.
std::string runnable_by_others(const std::string& program) {
  static const TempFolder shared;  // removed when the tests end
  ::chmod(shared.path().c_str(), 0755);
  const std::filesystem::path copy = shared / std::filesystem::path(program).filename().string();
  if (!std::filesystem::exists(copy)) {
    std::filesystem::copy_file(program, copy);
    ::chmod(copy.c_str(), 0755);
  }
  return copy.string();
}

Child start(const std::string& program, const std::filesystem::path& folder, std::array<Stream, 3> streams,
            const RunOptions& options, Stream also_closed_in_child) {
  const std::string path = options.user >= 0 ? runnable_by_others(program) : program;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (also_closed_in_child >= 0) ::close(also_closed_in_child);
    exec_program(path, folder, streams, options);
  }
  if (pid < 0) throw std::runtime_error("cannot start " + program);
  return {pid};
}

int wait_for(Child& child, int* signal) {
  int wait_status = 0;
  // There is no time limit here: a program that hangs is ended by the alarm set in exec_program,
  // which stays pending across exec. A wait interrupted by a signal is taken up again.
  while (::waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (signal != nullptr) *signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return exit_status(wait_status);
}

// This only sends the signal; the child still has to be waited for.
void kill_child(Child& child) { ::kill(child.pid, SIGKILL); }

bool write_all(Stream stream, std::string_view bytes) {
  // One write, and a partial one counts as failure.
  return ::write(stream, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

long collect(Stream fd, std::string& output, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  // A hang-up also wakes `poll`, and the read then gives 0 or, on a terminal's master, an error:
  // both become -1. At most 4096 bytes come per call, so callers loop.
  if (::poll(&ready, 1, timeout_ms) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return -1;
  output.append(buffer, static_cast<std::size_t>(got));
  return got;
}

// The descriptor was duplicated, not reopened, for the program, so both share one offset and its
// reads move this one.
long long offset_of(Stream file) { return ::lseek(file, 0, SEEK_CUR); }

long long held_by(Stream pipe) {
  int held = 0;
  return ::ioctl(pipe, FIONREAD, &held) == 0 ? held : -1;
}

bool open_terminal(Stream& master, Stream& slave) {
  struct termios modes {};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &modes) != 0) return false;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // With OPOST on, the terminal would turn each LF the program writes into CR LF. Line mode is
  // left as openpty set it up.
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return ::tcsetattr(slave, TCSANOW, &modes) == 0;
}

int finish_at_terminal(Stream master, Child& child, std::string& output) {
  int wait_status = 0;
  while (::waitpid(child.pid, &wait_status, WNOHANG) == 0) collect(master, output, 10);
  // What the program wrote just before it ended may still be in the buffer.
  while (collect(master, output, 0) > 0) {
  }
  return exit_status(wait_status);
}

}  // namespace os

RunningProgram::RunningProgram(const std::string& program, std::string_view input,
                               const std::filesystem::path& folder, const RunOptions& options) {
  write_file(streams_ / "input", input);
  Stream in = open_for_child(streams_ / "input", false);
  Stream errors = kClosed;
  // `errors_` and `console_` are set for held pipes alone; otherwise they stay -1, by which
  // `finish` knows to read the files.
  if (options.errors_held) {
    std::array<Stream, 2> pipe = make_pipe(1, false);
    errors_ = pipe[0];
    errors = pipe[1];
  } else {
    errors = open_for_child(streams_ / "errors", true);
  }
  Stream out = kClosed;
  if (options.console == Console::held_pipe) {
    std::array<Stream, 2> pipe = make_pipe(1, options.non_blocking_console);
    console_ = pipe[0];
    out = pipe[1];
  } else {
    out = open_for_child(streams_ / "output", true);
  }
  Child child = start(program, folder, {in, out, errors}, options);
  pid_ = child.pid;
  // Once the test's copies are closed, the held pipes reach their ends when the program does.
  close_stream(in);
  close_stream(out);
  close_stream(errors);
}

// Going through `finish` also collects the killed child's status, so that no zombie is left
// behind.
RunningProgram::~RunningProgram() {
  if (finished_) return;
  send_signal(SIGKILL);
  finish();
}

void RunningProgram::send_signal(int signal) { ::kill(static_cast<pid_t>(pid_), signal); }

bool RunningProgram::ends_within(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int wait_status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(static_cast<pid_t>(pid_), &wait_status, WNOHANG);
    if (ended == static_cast<pid_t>(pid_)) {
      // The system hands out a child's status once, so it is kept here for `finish`.
      wait_status_ = wait_status;
      return true;
    }
    if (ended < 0 && errno != EINTR) return false;
    // Checked after the look at the child, so even a bound of zero looks once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Needs `errors_held`: without it there is no pipe to watch, and the wait would last until its
// time limit.
void RunningProgram::wait_until_errors_still() { wait_until_pipe_still(errors_); }

ProgramRun RunningProgram::finish() {
  ProgramRun run;
  // Noted now, because the loop sets both members to kClosed as the pipes end.
  const bool console_held = console_ != kClosed;
  const bool errors_held = errors_ != kClosed;
  // Both held pipes at once, so that the program never waits for the one
  // not being read, until both end or neither gives anything for 5 seconds.
  for (;;) {
    pollfd pipes[] = {{console_, POLLIN, 0}, {errors_, POLLIN, 0}};  // a closed one (-1) is passed over
    if (console_ == kClosed && errors_ == kClosed) break;
    if (::poll(pipes, 2, 5000) <= 0) break;
    // Any event counts, not just data: a hang-up must lead to the read that finds the end and
    // closes the pipe.
    if (pipes[0].revents != 0 && collect(console_, run.output, 0) < 0) close_stream(console_);
    if (pipes[1].revents != 0 && collect(errors_, run.errors, 0) < 0) close_stream(errors_);
  }
  // After 5 silent seconds a pipe may still be open. Closing it makes a program blocked in a write
  // to it fail there instead of waiting on.
  close_stream(console_);
  close_stream(errors_);
  Child child{static_cast<pid_t>(pid_)};
  // A real wait status is not negative, so -1 means that ends_within has not collected it yet.
  if (wait_status_ < 0) {
    run.status = wait_for(child, &run.signal);
  } else {
    run.status = exit_status(wait_status_);
    run.signal = WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0;
  }
  if (!console_held) run.output = read_file(streams_ / "output");
  if (!errors_held) run.errors = read_file(streams_ / "errors");
  finished_ = true;
  return run;
}

void wait_until_pipe_still(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
  int size = 0;
  for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int now = 0;
    const bool told = ::ioctl(fd, FIONREAD, &now) == 0;
    // Five equal, nonzero readings in a row are needed, 20 ms apart. Readings of 0, 4096, 65536
    // and then 65536 five more times count 0, 0, 0, 1 to 5, and the wait ends. An empty pipe or a
    // failed query starts the count again.
    still = told && now > 0 && now == size ? still + 1 : 0;
    if (told) size = now;
  }
}

}  // namespace ophryx::testing
