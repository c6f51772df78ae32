#include "common/platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace ophryx::platform {

namespace {

FileStatus status_from(const struct stat& status) {
  FileStatus file;
  file.regular = S_ISREG(status.st_mode);
  file.pipe = S_ISFIFO(status.st_mode);
  if (file.regular || file.pipe) {
    file.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  }
  return file;
}

// Makes `fd` the end of a new pipe that reads (for the input) or writes
// (for the outputs), and closes the other end: reads then find the end of
// the input at once, writes fail with EPIPE.
bool fill_with_pipe(int fd) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  const int kept = ends[fd == kInput ? 0 : 1];
  const int other = ends[fd == kInput ? 1 : 0];
  if (kept != fd) {
    if (::dup2(kept, fd) != fd) return false;  // dup2 closes `other` first where it is `fd`
    ::close(kept);
  }
  if (other != fd) ::close(other);
  return true;
}

// The signals whose default action ends the run and that come from outside
// it. Left alone: the faults of the program itself (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS), which a stop could not trust the
// program's state after, and SIGPIPE and SIGXFSZ, which
// `make_write_failures_errors` ignores.
constexpr int kStopSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef __linux__
    SIGPOLL,  // SIGIO, which ends a run on Linux alone
#endif
};

template <typename Act>
void for_each_stop_signal(Act act) {
  for (int signal : kStopSignals) act(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) act(signal);
#endif
}

void (*stop_callback)(const char*) = nullptr;
void (*last_callback)() = nullptr;

// The stop signals this run acts on: those it was not started with ignored
// or blocked.
sigset_t acted_on;

// Set by `delay_stop_requests`; the first request that came meanwhile and
// a second one, or 0.
std::atomic<bool> delaying{false};
std::atomic<int> delayed{0};
std::atomic<int> delayed_again{0};
// Set once a stop is under way, or by `end_at_any_stop_request`: a request
// then ends the run at
// once.
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read and written in a signal handler");

// A real-time signal's name as the shell's kill -l gives it, "SIGRTMIN+3"
// or "SIGRTMAX-2", made where the signal interrupts the run.
char real_time_name[16];

const char* name_from_base(const char* base, char sign, int offset) {
  char* end = real_time_name;
  for (const char* c = base; *c != '\0'; ++c) *end++ = *c;
  if (offset > 0) {
    *end++ = sign;
    if (offset >= 10) *end++ = static_cast<char>('0' + offset / 10 % 10);
    *end++ = static_cast<char>('0' + offset % 10);
  }
  *end = '\0';
  return real_time_name;
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGXCPU: return "SIGXCPU";
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
#ifdef __linux__
    case SIGPOLL: return "SIGPOLL";
#endif
  }
#ifdef SIGRTMIN
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    if (signal - SIGRTMIN <= (SIGRTMAX - SIGRTMIN) / 2) return name_from_base("SIGRTMIN", '+', signal - SIGRTMIN);
    return name_from_base("SIGRTMAX", '-', SIGRTMAX - signal);
  }
#endif
  return "a signal";
}

// Ends the run at once as `signal` ends it without a handler, once what
// the run made on disk is removed.
[[noreturn]] void end_by(int signal) {
  if (last_callback != nullptr) last_callback();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the default action did not end the run
}

// Entered with every stop signal blocked, which are unblocked first: from
// here on another request ends the run at once, however long the stop
// takes (though never in the middle of a table's write). Then the stop
// runs, and `signal` ends the run.
[[noreturn]] void stop_by(int signal) {
  ending.store(true);
  ::sigprocmask(SIG_UNBLOCK, &acted_on, nullptr);
  stop_callback(signal_name(signal));
  end_by(signal);
}

// The other stop signals are blocked while this runs (sa_mask). Within a
// delay it only notes the request and returns: the write it interrupted
// gives its count, or EINTR, and `allow_stop_requests` acts on it.
extern "C" void on_stop_signal(int signal) {
  if (delaying.load()) {
    if (delayed.load() == 0) {
      delayed.store(signal);
    } else {
      delayed_again.store(signal);
    }
    return;
  }
  if (ending.load()) end_by(signal);
  stop_by(signal);
}

}  // namespace

bool fill_closed_standard_streams() {
  for (int fd : {kInput, kOutput, kErrorOutput}) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // open gives the lowest free descriptor, which is this one.
    const int null_device = ::open("/dev/null", fd == kInput ? O_RDONLY : O_WRONLY);
    if (null_device == fd) continue;
    if (null_device >= 0) ::close(null_device);
    if (!fill_with_pipe(fd)) return false;
  }
  return true;
}

void make_write_failures_errors() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void pass_bytes_unchanged() {}

void set_default_floating_point_environment() { std::fesetenv(FE_DFL_ENV); }

void on_stop_request(void (*stop)(const char* request)) {
  stop_callback = stop;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for_each_stop_signal([&](int signal) { sigaddset(&stop_signals, signal); });
  // Blocked while the handler is set, so that a signal the run was started
  // with ignored cannot arrive before the old action is put back.
  sigset_t blocked;
  ::sigprocmask(SIG_BLOCK, &stop_signals, &blocked);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_mask = stop_signals;
  // No SA_RESTART: a write that waits for room is interrupted.
  sigemptyset(&acted_on);
  for_each_stop_signal([&](int signal) {
    // One the run was started with blocked stays blocked, never to arrive
    // in the middle of a stop; one it was started with ignored (nohup, a
    // background job of a script) stays ignored, which also drops one that
    // came meanwhile.
    struct sigaction before {};
    if (sigismember(&blocked, signal) == 1 || ::sigaction(signal, &action, &before) != 0) return;
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) {
      ::sigaction(signal, &before, nullptr);
      return;
    }
    sigaddset(&acted_on, signal);
  });
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

void end_at_any_stop_request() { ending.store(true); }

// The handler interrupts this very thread: the compiler's order is all that
// counts, which the signal fences keep.
void delay_stop_requests() {
  delaying.store(true, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void allow_stop_requests() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  delaying.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (delayed.load(std::memory_order_relaxed) == 0) return;
  ::sigprocmask(SIG_BLOCK, &acted_on, nullptr);  // as in the handler
  const int signal = delayed.exchange(0);        // the stop's own delays start afresh
  if (const int again = delayed_again.exchange(0)) end_by(again);
  if (ending.load()) end_by(signal);
  stop_by(signal);
}

std::optional<FileStatus> status_of_descriptor(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return status_from(status);
}

namespace {

// Why opening `path` gave ENXIO, which the system says of several kinds of
// file alike.
std::string why_no_such_device(const std::string& path) {
  struct stat file, terminal;
  if (::stat(path.c_str(), &file) == 0) {
    if (S_ISFIFO(file.st_mode)) return "nothing reads it";
    if (S_ISSOCK(file.st_mode)) return "it is a socket, which cannot be opened as a file";
    if (S_ISCHR(file.st_mode) && ::stat("/dev/tty", &terminal) == 0 && file.st_rdev == terminal.st_rdev) {
      return "this run has no controlling terminal";
    }
  }
  return std::strerror(ENXIO);
}

}  // namespace

int open_for_writing(const std::string& path, std::string& reason, bool& created) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);  // a link to nothing too
  if (fd < 0) {
    reason = errno == ENXIO ? why_no_such_device(path) : std::strerror(errno);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    reason = std::strerror(errno);
    ::close(fd);
    if (created) ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

namespace {

constexpr int kReadingFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
#ifdef O_NOATIME
constexpr int kNoAccessTime = O_NOATIME;
#else
constexpr int kNoAccessTime = 0;
#endif

// Whether a file of this kind may be read: a regular file only. A folder
// is refused for the reason the system gives for reading one.
bool may_be_read(const struct stat& status, std::string& reason, bool& other_kind) {
  if (S_ISREG(status.st_mode)) return true;
  if (S_ISDIR(status.st_mode)) {
    reason = std::strerror(EISDIR);
  } else {
    other_kind = true;
  }
  return false;
}

}  // namespace

// The name is looked at first: opening a FIFO for reading would release a
// writer waiting for a reader, and a device may act on being opened. A file
// swapped in after that is opened without waiting (O_NONBLOCK) and never
// read.
int open_for_reading(const std::string& path, std::string& reason, bool& other_kind) {
  other_kind = false;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    reason = std::strerror(errno);
    return -1;
  }
  if (!may_be_read(status, reason, other_kind)) return -1;
  int fd = ::open(path.c_str(), kReadingFlags | kNoAccessTime);
  // O_NOATIME is refused for a file that the user does not own.
  if (fd < 0 && errno == EPERM && kNoAccessTime != 0) fd = ::open(path.c_str(), kReadingFlags);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!may_be_read(status, reason, other_kind)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::string> program_arguments(int count, char** words) {
  return count > 1 ? std::vector<std::string>(words + 1, words + count) : std::vector<std::string>();
}

namespace {

// The system's reason for the failure it has just told, and `failed`.
template <typename Result>
Result because(Result failed, std::string& reason) {
  reason = std::strerror(errno);
  return failed;
}

}  // namespace

int second_descriptor(int fd, std::string& reason) {
  const int second = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return second >= 0 ? second : because(-1, reason);
}

namespace {

// Runs `transfer` (a read or a write) again when a signal interrupted it,
// and, on a non-blocking descriptor that is not ready, once it is (`events`:
// POLLIN or POLLOUT): the count it gave, or -1 with errno set.
template <typename Transfer>
long waiting_for(int fd, short events, Transfer transfer) {
  ssize_t done;
  while ((done = transfer()) < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd, events, 0};
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      break;
    }
  }
  return static_cast<long>(done);
}

#ifdef F_OFD_SETLK
// Linux's open file description lock of the whole file; nothing where the
// kernel has none.
std::optional<Claim> claim_by_description_lock(int keeper, long& holder) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file, however long it grows
  if (::fcntl(keeper, F_OFD_SETLK, &lock) == 0) return Claim::claimed;
  if (errno == EAGAIN || errno == EACCES) {
    struct flock other {};
    other.l_type = F_WRLCK;
    other.l_whence = SEEK_SET;
    // An open file description lock tells no process (-1); a classic one does.
    if (::fcntl(keeper, F_OFD_GETLK, &other) == 0 && other.l_type != F_UNLCK && other.l_pid > 0) holder = other.l_pid;
    return Claim::taken;
  }
  if (errno != EINVAL) return Claim::unsupported;
  return std::nullopt;  // EINVAL: a kernel without them
}
#else
std::optional<Claim> claim_by_description_lock(int, long&) { return std::nullopt; }
#endif

}  // namespace

// A lock of the open file, not of the process (Linux's open file
// description locks, or flock elsewhere): closing the descriptor that wrote
// the table keeps it, since `keeper` still refers to the same open file.
Claim claim_file(int keeper, long& holder, std::string&) {
  holder = 0;
  if (const std::optional<Claim> claim = claim_by_description_lock(keeper, holder)) return *claim;
  if (::flock(keeper, LOCK_EX | LOCK_NB) == 0) return Claim::claimed;
  return errno == EWOULDBLOCK ? Claim::taken : Claim::unsupported;
}

namespace {

constexpr std::int64_t kStopWaitMilliseconds = 200;

std::int64_t milliseconds_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The one loop that hands bytes to the system, for the run and for its
// stop: each write at most `most` bytes, made between a delay of stop
// requests, and what the system took stored in `taken` before the delay
// ends. `room(taken)` is asked before each write, outside the delay, and
// gives false to give up.
template <typename Room>
bool write_in_steps(int fd, const char* bytes, std::size_t size, std::atomic<std::size_t>& taken, std::size_t most,
                    Room room) {
  std::size_t done = taken.load(std::memory_order_relaxed);
  while (done < size) {
    if (!room(done)) return false;
    delay_stop_requests();
    const ssize_t written = ::write(fd, bytes + done, std::min(size - done, most));
    const int error = errno;
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      taken.store(done, std::memory_order_release);
    }
    allow_stop_requests();
    if (written > 0) continue;
    if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) continue;
    errno = written == 0 ? EIO : error;
    return false;
  }
  return true;
}

}  // namespace

// A pipe with room takes up to PIPE_BUF bytes without waiting; a signal may
// end the wait early, and the write then comes round again.
bool write_all(int fd, const char* bytes, std::size_t size, std::atomic<std::size_t>& taken, bool may_wait,
               std::string& reason) {
  const bool written = write_in_steps(fd, bytes, size, taken, size, [&](std::size_t) {
    if (may_wait) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    }
    return true;
  });
  return written || because(false, reason);
}

long write_once(int fd, const char* bytes, std::size_t size, std::string& reason) {
  const long written = static_cast<long>(::write(fd, bytes, size));
  return written >= 0 ? written : because(-1L, reason);
}

// The descriptor may be shared with other processes (the error output), so
// it is never made non-blocking: each write waits for room first, and takes
// at most PIPE_BUF bytes, which a pipe with room takes at once.
std::size_t write_in_stop(int fd, const char* bytes, std::size_t size) {
  std::atomic<std::size_t> taken{0};
  std::size_t seen = 0;
  std::int64_t give_up = milliseconds_now() + kStopWaitMilliseconds;
  write_in_steps(fd, bytes, size, taken, PIPE_BUF, [&](std::size_t done) {
    if (done != seen) {  // the time to wait counts from the last write that took something
      seen = done;
      give_up = milliseconds_now() + kStopWaitMilliseconds;
    }
    for (;;) {
      const std::int64_t left = give_up - milliseconds_now();
      pollfd ready{fd, POLLOUT, 0};
      const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
      if (polled < 0 && errno == EINTR) continue;
      return polled > 0;
    }
  });
  return taken.load(std::memory_order_relaxed);
}

long read_some(int fd, char* buffer, std::size_t size, std::string& reason) {
  const long got = waiting_for(fd, POLLIN, [&] { return ::read(fd, buffer, size); });
  return got >= 0 ? got : because(-1L, reason);
}

bool input_waiting(int fd) {
  pollfd readable{fd, POLLIN, 0};
  return ::poll(&readable, 1, 0) > 0;
}

void discard_typed_input(int fd) {
  if (::isatty(fd) == 1) ::tcflush(fd, TCIFLUSH);
}

bool seek_in_stop(int fd, std::int64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

bool truncate_file(int fd, std::int64_t size, std::string& reason) {
  return truncate_in_stop(fd, size) || because(false, reason);
}

bool truncate_in_stop(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

std::int64_t file_position(int fd) { return static_cast<std::int64_t>(::lseek(fd, 0, SEEK_CUR)); }

bool close_file(int fd, std::string& reason) { return ::close(fd) == 0 || because(false, reason); }

void close_descriptor(int fd) { ::close(fd); }

void close_in_stop(int fd) { ::close(fd); }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<FileStatus> status_of_name(const std::string& path) {
  struct stat file;
  if (::stat(path.c_str(), &file) != 0) return std::nullopt;
  return status_from(file);
}

void on_last_request(void (*last)()) { last_callback = last; }

std::string run_identity() {
  static const std::string identity = [] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::to_string(::getpid()) + " " + std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec);
  }();
  return identity;
}

void remove_name(const char* path) { ::unlink(path); }

}  // namespace ophryx::platform
