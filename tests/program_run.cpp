#include "program_run.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

// Cross builds start the programs through the emulator named at configure
// time: a list of quoted words, each followed by a comma.
#ifndef PROGRAM_EMULATOR
#define PROGRAM_EMULATOR
#endif

namespace ophryx::testing {

namespace {

// A program that waits or loops forever fails its test instead of hanging it.
constexpr int kRunLimitSeconds = 120;

// What differs between the systems: files, pipes and started programs. A
// Stream is a descriptor on POSIX systems and a handle on Windows; kClosed
// stands for none. The ends a program is started with are inherited by it
// alone; every other one stays with the test.
#ifdef _WIN32

using Stream = HANDLE;
const Stream kClosed = nullptr;

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

Stream open_for_child(const std::filesystem::path& file, bool writing) {
  HANDLE handle =
      ::CreateFileW(file.wstring().c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                    writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  return handle;
}

void close_stream(Stream& stream) {
  if (stream != kClosed) ::CloseHandle(stream);
  stream = kClosed;
}

// A pipe whose end `child_end` (0: the reading end, 1: the writing end) is
// for the program. Windows pipes always block, which a program reads alike.
std::array<Stream, 2> make_pipe(int child_end, bool /*non_blocking_child_end*/) {
  std::array<Stream, 2> ends{kClosed, kClosed};
  if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) throw std::runtime_error("no pipe");
  ::SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0);
  return ends;
}

struct Child {
  HANDLE process = nullptr;
};

// One word of a command line as CommandLineToArgvW and the C runtime split
// it again: in quotes, with each quote and the backslashes before a quote or
// the closing quote doubled as their rules ask.
std::wstring quoted_argument(const std::wstring& text) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t ch : text) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// `also_closed_in_child` is for a pseudo-terminal's master end, which
// Windows does not have.
Child start(const std::string& program, const std::filesystem::path& folder, std::array<Stream, 3> streams,
            const RunOptions& options, Stream /*also_closed_in_child*/ = kClosed) {
  if (options.file_size_limit >= 0) throw std::runtime_error("Windows has no limit on the size of a file");
  if (options.hide_null_device || !options.environment.empty()) {
    throw std::runtime_error("Windows runs the programs with their own null device and environment");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = streams[0];
  startup.hStdOutput = streams[1];
  startup.hStdError = streams[2];
  const std::wstring application = std::filesystem::path(program).wstring();
  std::wstring command = quoted_argument(application);
  for (const std::string& argument : options.arguments) command += L" " + quoted_argument(wide(argument));
  PROCESS_INFORMATION started{};
  // Without a console of its own, the program sees only the streams given.
  // Wine, busy with many tests at once, now and then refuses a start that
  // succeeds a moment later; a few tries tell that from a program that
  // cannot start.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         folder.wstring().c_str(), &startup, &started)) {
      break;
    }
    if (attempt == 5) {
      throw std::runtime_error("cannot start " + program + " (error " + std::to_string(::GetLastError()) + ")");
    }
    ::Sleep(100 * attempt);
  }
  ::CloseHandle(started.hThread);
  return {started.hProcess};
}

// The exit status, or -1 when the program had to be ended.
int wait_for(Child& child, int* /*signal*/ = nullptr) {
  int status = -1;
  DWORD code = 0;
  if (::WaitForSingleObject(child.process, kRunLimitSeconds * 1000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.process, 255);
    ::WaitForSingleObject(child.process, INFINITE);
  } else if (::GetExitCodeProcess(child.process, &code)) {
    status = static_cast<int>(code);
  }
  ::CloseHandle(child.process);
  child.process = nullptr;
  return status;
}

void kill_child(Child& child) { ::TerminateProcess(child.process, 255); }

bool write_all(Stream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Appends what `pipe` gives within `timeout_ms`: the number of bytes, 0 when
// nothing came in time, -1 at its end.
long collect(Stream pipe, std::string& output, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return -1;
    if (available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return -1;
      output.append(buffer, got);
      return static_cast<long>(got);
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    ::Sleep(1);
  }
}

// The offset of an open file, which a program started with it shares.
long long offset_of(Stream file) {
  LARGE_INTEGER position{};
  return ::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) ? position.QuadPart : -1;
}

// The bytes that a pipe holds, not yet read. A pipe read to its end, with
// its writing end closed, reports itself broken: it holds nothing.
long long held_by(Stream pipe) {
  DWORD available = 0;
  if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return static_cast<long long>(available);
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool open_terminal(Stream&, Stream&) { return false; }

// The program's status once it has ended, collecting what it writes.
int finish_at_terminal(Stream, Child&, std::string&) { throw std::runtime_error("Windows has no pseudo-terminal"); }

#else

using Stream = int;
const Stream kClosed = -1;

Stream open_for_child(const std::filesystem::path& file, bool writing) {
  const int fd = writing ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                         : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  return fd;
}

void close_stream(Stream& stream) {
  if (stream != kClosed) ::close(stream);
  stream = kClosed;
}

// A pipe whose end `child_end` (0: the reading end, 1: the writing end) is
// for the program.
std::array<Stream, 2> make_pipe(int child_end, bool non_blocking_child_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  if (non_blocking_child_end) {
    ::fcntl(ends[child_end], F_SETFL, ::fcntl(ends[child_end], F_GETFL) | O_NONBLOCK);
  }
  return {ends[0], ends[1]};
}

struct Child {
  pid_t pid = -1;
};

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
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
    const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1";
    if (!write_to("/proc/self/setgroups", "deny") || !write_to("/proc/self/uid_map", uid_map) ||
        !write_to("/proc/self/gid_map", gid_map)) {
      return false;
    }
  }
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
  ::alarm(kRunLimitSeconds);
  std::vector<const char*> command = {PROGRAM_EMULATOR program.c_str()};
  for (const std::string& argument : options.arguments) command.push_back(argument.c_str());
  command.push_back(nullptr);
  ::execvp(command[0], const_cast<char* const*>(command.data()));
  ::_exit(126);
}

Child start(const std::string& program, const std::filesystem::path& folder, std::array<Stream, 3> streams,
            const RunOptions& options, int also_closed_in_child = -1) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (also_closed_in_child >= 0) ::close(also_closed_in_child);
    exec_program(program, folder, streams, options);
  }
  if (pid < 0) throw std::runtime_error("cannot start " + program);
  return {pid};
}

int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// The exit status, or -1 when the program did not exit (a signal, the run
// limit's alarm or a kill ended it; `signal` is then told which).
int wait_for(Child& child, int* signal = nullptr) {
  int wait_status = 0;
  while (::waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (signal != nullptr) *signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return exit_status(wait_status);
}

void kill_child(Child& child) { ::kill(child.pid, SIGKILL); }

bool write_all(Stream stream, std::string_view bytes) {
  return ::write(stream, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Appends what `fd` gives within `timeout_ms`: the number of bytes, 0 when
// nothing came in time, -1 at its end.
long collect(Stream fd, std::string& output, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, timeout_ms) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return -1;
  output.append(buffer, static_cast<std::size_t>(got));
  return got;
}

// The offset of an open file, which a program started with it shares.
long long offset_of(Stream file) { return ::lseek(file, 0, SEEK_CUR); }

// The bytes that a pipe holds, not yet read.
long long held_by(Stream pipe) {
  int held = 0;
  return ::ioctl(pipe, FIONREAD, &held) == 0 ? held : -1;
}

// A pseudo-terminal in line mode, without echo and output translation.
bool open_terminal(int& master, int& slave) {
  struct termios modes {};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &modes) != 0) return false;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return ::tcsetattr(slave, TCSANOW, &modes) == 0;
}

// The program's status once it has ended, collecting what it writes.
int finish_at_terminal(Stream master, Child& child, std::string& output) {
  int wait_status = 0;
  while (::waitpid(child.pid, &wait_status, WNOHANG) == 0) collect(master, output, 10);
  while (collect(master, output, 0) > 0) {
  }
  return exit_status(wait_status);
}

#endif

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ProgramRun run_program(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                       const RunOptions& options) {
  const TempFolder streams;  // kept apart, so `folder` holds only what the program writes
  Stream errors = open_for_child(streams / "errors", true);
  ProgramRun run;
  if (options.input_file.empty()) write_file(streams / "input", input);
  Stream in = open_for_child(options.input_file.empty() ? streams / "input" : options.input_file, false);
  Stream out = kClosed;
  if (options.console == Console::file) out = open_for_child(streams / "output", true);
  if (options.console == Console::closed_pipe) {  // a pipe whose reader has gone
    std::array<Stream, 2> pipe = make_pipe(1, false);
    close_stream(pipe[0]);
    out = pipe[1];
  }
  Child child = start(program, folder, {in, out, options.errors_closed ? kClosed : errors}, options);
  close_stream(in);
  close_stream(out);
  run.status = wait_for(child, &run.signal);
  run.output = read_file(streams / "output");
  close_stream(errors);
  run.errors = read_file(streams / "errors");
  return run;
}

std::vector<ProgramRun> run_in_turn(const std::vector<std::string>& programs, std::string_view input,
                                    const std::vector<std::filesystem::path>& folders, bool through_pipe) {
  const TempFolder streams;
  Stream in = kClosed;
  if (through_pipe) {
    std::array<Stream, 2> pipe = make_pipe(0, false);
    if (!write_all(pipe[1], input)) throw std::runtime_error("the replies do not fit in a pipe");
    close_stream(pipe[1]);
    in = pipe[0];
  } else {
    write_file(streams / "input", input);
    in = open_for_child(streams / "input", false);
  }
  std::vector<ProgramRun> runs;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    Stream out = open_for_child(streams / "output", true);
    Stream errors = open_for_child(streams / "errors", true);
    Child child = start(programs[i], folders[i], {in, out, errors}, RunOptions());
    close_stream(out);
    close_stream(errors);
    ProgramRun run;
    run.status = wait_for(child, &run.signal);
    run.output = read_file(streams / "output");
    run.errors = read_file(streams / "errors");
    run.input_offset = through_pipe ? static_cast<long long>(input.size()) - held_by(in) : offset_of(in);
    runs.push_back(run);
  }
  close_stream(in);
  return runs;
}

ProgramRun converse_at_terminal(const std::string& program, const std::vector<Exchange>& steps,
                                const std::filesystem::path& folder) {
  Stream master = kClosed, slave = kClosed;
  if (!open_terminal(master, slave)) throw std::runtime_error("no pseudo-terminal");
  const TempFolder streams;
  Stream errors = open_for_child(streams / "errors", true);
  Child child = start(program, folder, {slave, slave, errors}, RunOptions(), master);
  close_stream(slave);
  close_stream(errors);

  ProgramRun run;
  std::size_t since = 0;  // the prompt must come after the previous reply was typed
  auto prompted = [&](const std::string& prompt) {
    return run.output.size() >= since + prompt.size() && ends_with(run.output, prompt);
  };
  bool on_time = true;
  for (const Exchange& step : steps) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!prompted(step.prompt) && std::chrono::steady_clock::now() < deadline) {
      if (collect(master, run.output, 100) < 0) break;
    }
    on_time = prompted(step.prompt);
    if (!on_time) break;
    since = run.output.size();
    if (!write_all(master, step.reply)) break;
  }
  if (!on_time) kill_child(child);
  const int status = finish_at_terminal(master, child, run.output);
  close_stream(master);
  run.errors = read_file(streams / "errors");
  run.status = on_time ? status : -1;
  return run;
}

bool terminal_available() {
  Stream master = kClosed, slave = kClosed;
  const bool opened = open_terminal(master, slave);
  close_stream(master);
  close_stream(slave);
  return opened;
}

ProgramRun converse_over_pipes(const std::string& program, const std::vector<Exchange>& steps,
                               const std::filesystem::path& folder) {
  const TempFolder streams;
  Stream errors = open_for_child(streams / "errors", true);
  std::array<Stream, 2> input = make_pipe(0, true);
  std::array<Stream, 2> output = make_pipe(1, false);

  Child child = start(program, folder, {input[0], output[1], errors}, RunOptions());
  close_stream(input[0]);
  close_stream(output[1]);
  close_stream(errors);

  ProgramRun run;
  bool on_time = true;
  for (const Exchange& step : steps) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ends_with(run.output, step.prompt) && std::chrono::steady_clock::now() < deadline) {
      if (collect(output[0], run.output, 100) < 0) break;
    }
    on_time = ends_with(run.output, step.prompt);
    if (!on_time) break;
    if (!write_all(input[1], step.reply)) break;
  }
  close_stream(input[1]);
  if (!on_time) kill_child(child);
  while (collect(output[0], run.output, 5000) > 0) {
  }
  close_stream(output[0]);
  const int status = wait_for(child);
  run.errors = read_file(streams / "errors");
  run.status = on_time ? status : -1;
  return run;
}

#ifdef _WIN32

RunningProgram::RunningProgram(const std::string&, std::string_view, const std::filesystem::path&,
                               const RunOptions&) {
  throw std::runtime_error("Windows sends a program no signals");
}
RunningProgram::~RunningProgram() = default;
void RunningProgram::send_signal(int) {}
bool RunningProgram::ends_within(std::chrono::milliseconds) { return false; }
void RunningProgram::wait_until_errors_still() {}
ProgramRun RunningProgram::finish() { return {}; }
void wait_until_pipe_still(int) {}

#else

RunningProgram::RunningProgram(const std::string& program, std::string_view input,
                               const std::filesystem::path& folder, const RunOptions& options) {
  write_file(streams_ / "input", input);
  Stream in = open_for_child(streams_ / "input", false);
  Stream errors = kClosed;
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
  close_stream(in);
  close_stream(out);
  close_stream(errors);
}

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
      wait_status_ = wait_status;
      return true;
    }
    if (ended < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void RunningProgram::wait_until_errors_still() { wait_until_pipe_still(errors_); }

ProgramRun RunningProgram::finish() {
  ProgramRun run;
  const bool console_held = console_ != kClosed;
  const bool errors_held = errors_ != kClosed;
  // Both held pipes at once, so that the program never waits for the one
  // not being read, until both end or neither gives anything for 5 seconds.
  for (;;) {
    pollfd pipes[] = {{console_, POLLIN, 0}, {errors_, POLLIN, 0}};  // a closed one (-1) is passed over
    if (console_ == kClosed && errors_ == kClosed) break;
    if (::poll(pipes, 2, 5000) <= 0) break;
    if (pipes[0].revents != 0 && collect(console_, run.output, 0) < 0) close_stream(console_);
    if (pipes[1].revents != 0 && collect(errors_, run.errors, 0) < 0) close_stream(errors_);
  }
  close_stream(console_);
  close_stream(errors_);
  Child child{static_cast<pid_t>(pid_)};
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
    still = told && now > 0 && now == size ? still + 1 : 0;
    if (told) size = now;
  }
}

#endif

void wait_until_still(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
  std::uintmax_t size = 0;
  for (int still = 0; still < 5 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code error;
    const std::uintmax_t now = std::filesystem::file_size(file, error);
    still = !error && now > 0 && now == size ? still + 1 : 0;
    if (!error) size = now;
  }
}

void expect_same_twiddle_tables(const std::string& forward, const std::string& inverse, const std::string& replies,
                                std::size_t lines) {
  TempFolder forward_folder, inverse_folder;
  ASSERT_EQ(run_program(forward, replies, forward_folder.path()).status, 0);
  ASSERT_EQ(run_program(inverse, replies, inverse_folder.path()).status, 0);
  for (const char* name : {"ct", "st"}) {
    const std::string table = read_file(forward_folder / name);
    EXPECT_EQ(line_count(table), lines) << name;
    EXPECT_EQ(table, read_file(inverse_folder / name)) << name;
  }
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
