#include "common/platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "common/platform/windows_internal.h"

namespace ophryx::platform {

namespace {

using windows::errno_of;
using windows::handle_of;
using windows::status_of_handle;
using windows::wide_name;

// Every descriptor write and read moves at most this many bytes at once.
unsigned int chunk(std::size_t size) { return static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX)); }

// Makes `fd` a descriptor of what `opened` is open on, and closes `opened`.
bool move_descriptor(int opened, int fd) {
  if (opened == fd) return true;
  const bool moved = ::_dup2(opened, fd) == 0;
  ::_close(opened);
  return moved;
}

// Makes `fd` the end of a new pipe that reads (for the input) or writes
// (for the outputs), and closes the other end: reads then find the end of
// the input at once, writes fail with EPIPE.
bool fill_with_pipe(int fd) {
  HANDLE read_end;
  HANDLE write_end;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
  const HANDLE kept = fd == kInput ? read_end : write_end;
  ::CloseHandle(fd == kInput ? write_end : read_end);
  const int opened = ::_open_osfhandle(reinterpret_cast<intptr_t>(kept), fd == kInput ? _O_RDONLY : _O_WRONLY);
  if (opened < 0) {
    ::CloseHandle(kept);
    return false;
  }
  return move_descriptor(opened, fd);
}

constexpr std::uint32_t kDefaultX87Control = 0x037F;  // every exception masked, to nearest, 64-bit significands
constexpr std::uint32_t kDefaultMxcsr = 0x1F80;       // every exception masked, to nearest, no flush to zero

void (*stop_callback)(const char*) = nullptr;
void (*last_callback)() = nullptr;
HANDLE main_thread = nullptr;  // a real handle: the pseudo handle would mean the handler's own thread

// Whether a request is acted on: not yet, being acted on already, or by
// ending the run at once.
enum StopState { kOpen, kActing, kEndAtOnce };
std::atomic<int> stop_state{kOpen};

// Set by `delay_stop_requests`: the program's thread is handing a table's
// bytes to the system, and is not suspended there while it does.
std::atomic<bool> delaying{false};

// How long the stop waits for a table's write to return, and for a file
// that takes nothing before it gives it up.
constexpr DWORD kStopWaitMilliseconds = 200;

// Suspends the program's thread outside a delay, or inside one that has
// not ended in time (a write waiting for a pipe's reader, which has taken
// nothing then).
void suspend_outside_delay() {
  const ULONGLONG give_up = ::GetTickCount64() + kStopWaitMilliseconds;
  for (;;) {
    while (delaying.load() && ::GetTickCount64() < give_up) ::Sleep(1);
    ::SuspendThread(main_thread);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    ::GetThreadContext(main_thread, &context);  // SuspendThread only asks; this waits until it is done
    if (!delaying.load() || ::GetTickCount64() >= give_up) return;
    ::ResumeThread(main_thread);  // it entered a delay again just now
  }
}

const char* event_name(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "the console closing";
  }
  return nullptr;
}

// Ends the run as a request does without a handler, once what the run
// made on disk is removed. A second request may come while the first one's
// stop runs, on a thread of its own: the names are removed by whichever
// comes first (each is removed once), and the run ends once.
[[noreturn]] void end_at_once() {
  if (last_callback != nullptr) last_callback();
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  ::Sleep(INFINITE);
  __builtin_unreachable();
}

// Runs on a thread the system starts for the event, beside the program's
// own. That thread is suspended first, wherever it is, so that `stop` sees
// the tables as they are and nothing changes them under it; for the same
// reason the run then ends with TerminateProcess, since ExitProcess could
// wait for a lock the suspended thread holds.
BOOL WINAPI on_console_event(DWORD event) {
  const char* request = event_name(event);
  if (request == nullptr) return FALSE;  // logoff, shutdown: as without a handler
  int open = kOpen;
  if (!stop_state.compare_exchange_strong(open, kActing)) {
    // A second request, or one after `end_at_any_stop_request`, ends the
    // run at once, once the program's thread has recorded a table's write.
    if (open == kEndAtOnce) suspend_outside_delay();
    end_at_once();
  }
  // The C runtime makes its data of a thread when the thread first uses
  // errno, allocating; done now, while the program's thread can still
  // release the heap, and not in the middle of `stop`.
  errno = 0;
  suspend_outside_delay();
  stop_callback(request);
  end_at_once();
}

}  // namespace

bool fill_closed_standard_streams() {
  for (int fd : {kInput, kOutput, kErrorOutput}) {
    if (handle_of(fd) != nullptr) continue;
    const int null_device = ::_open("NUL", (fd == kInput ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null_device >= 0 && move_descriptor(null_device, fd) && handle_of(fd) != nullptr) continue;
    if (!fill_with_pipe(fd) || handle_of(fd) == nullptr) return false;
  }
  return true;
}

void make_write_failures_errors() {}

void pass_bytes_unchanged() {
  for (int fd : {kInput, kOutput, kErrorOutput}) ::_setmode(fd, _O_BINARY);
  for (int fd : {kOutput, kErrorOutput}) {
    DWORD mode;
    HANDLE console = handle_of(fd);
    if (console != nullptr && ::GetConsoleMode(console, &mode)) {
      ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

// MinGW's default environment is an fninit of the x87 unit alone, and that
// only with its 64-bit startup code linked; both units are set here.
#if defined(__x86_64__)
void set_default_floating_point_environment() {
  std::fesetenv(FE_DFL_ENV);
  const std::uint16_t control = kDefaultX87Control;
  const std::uint32_t mxcsr = kDefaultMxcsr;
  __asm__ volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control), "m"(mxcsr) : "memory");
}
#else
void set_default_floating_point_environment() { std::fesetenv(FE_DFL_ENV); }
#endif

void on_stop_request(void (*stop)(const char* request)) {
  stop_callback = stop;
  if (main_thread != nullptr) return;  // installed already
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &main_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    main_thread = nullptr;
    return;  // without the thread's handle a request ends the run as it would without a handler
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_at_any_stop_request() {
  int open = kOpen;
  stop_state.compare_exchange_strong(open, kEndAtOnce);
}

void delay_stop_requests() { delaying.store(true); }

void allow_stop_requests() { delaying.store(false); }

std::optional<FileStatus> status_of_descriptor(int fd) {
  HANDLE handle = handle_of(fd);
  if (handle == nullptr) return std::nullopt;
  return status_of_handle(handle);
}

// Every sharing but deletion allowed (the C runtime's default), so that
// another program's open is refused by the claim only.
int open_for_writing(const std::string& path, std::string& reason, bool& created) {
  created = false;
  const std::optional<std::wstring> name = wide_name(path);
  if (!name) {
    reason = std::strerror(EINVAL);
    return -1;
  }
  constexpr int kFlags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT;
  int fd = ::_wopen(name->c_str(), kFlags | _O_EXCL, _S_IREAD | _S_IWRITE);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::_wopen(name->c_str(), kFlags, _S_IREAD | _S_IWRITE);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

namespace {

// A name in the device namespace (\\.\pipe\..., \\.\COM1), which is no file on
// a disk; opening a pipe by it would take the place of its next client.
bool names_a_device(const std::string& path) {
  return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
         path[2] == '.' && (path[3] == '\\' || path[3] == '/');
}

}  // namespace

// Other devices (CON, NUL) are told from the handle opened, before any read.
int open_for_reading(const std::string& path, std::string& reason, bool& other_kind) {
  other_kind = false;
  if (names_a_device(path)) {
    other_kind = true;
    return -1;
  }
  const std::optional<std::wstring> name = wide_name(path);
  if (!name) {
    reason = std::strerror(EINVAL);
    return -1;
  }
  const int fd = ::_wopen(name->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  HANDLE handle = handle_of(fd);
  if (handle == nullptr || ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::_close(fd);
    other_kind = true;
    return -1;
  }
  return fd;
}

// The C runtime's argv is in the ANSI code page, which may not hold every
// character of a name; the command line itself is in UTF-16.
std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words != nullptr && i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(static_cast<std::size_t>(std::max(size, 1)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, word.data(), size, nullptr, nullptr);
    word.pop_back();  // the terminating zero
    arguments.push_back(std::move(word));
  }
  ::LocalFree(words);
  return arguments;
}

// _dup makes an inheritable handle; a program this one starts would
// otherwise keep the file, and its claim, open.
int second_descriptor(int fd, std::string& reason) {
  const int copy = ::_dup(fd);
  if (copy < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  ::SetHandleInformation(handle_of(copy), HANDLE_FLAG_INHERIT, 0);
  return copy;
}

// A lock of one byte far beyond any table's end: Windows locks refuse
// reading and writing the bytes they hold, even to the program holding them.
// The lock belongs to the open file, which `keeper` shares with the descriptor
// that writes the table, and lasts until the last handle of it in this
// process is closed.
Claim claim_file(int keeper, long& holder, std::string&) {
  holder = 0;  // Windows does not tell who holds a lock
  HANDLE handle = handle_of(keeper);
  if (handle == nullptr) return Claim::unsupported;
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return Claim::claimed;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? Claim::taken : Claim::unsupported;
}

// A blocking pipe's write waits for its reader inside the delay: the stop
// then waits a fifth of a second for it and suspends the thread there.
bool write_all(int fd, const char* bytes, std::size_t size, std::atomic<std::size_t>& taken, bool,
               std::string& reason) {
  std::size_t done = taken.load(std::memory_order_relaxed);
  while (done < size) {
    delay_stop_requests();
    const int written = ::_write(fd, bytes + done, chunk(size - done));
    const int error = errno;
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      taken.store(done, std::memory_order_release);
    }
    allow_stop_requests();
    if (written > 0) continue;
    reason = std::strerror(written == 0 ? EIO : error);
    return false;
  }
  return true;
}

long write_once(int fd, const char* bytes, std::size_t size, std::string& reason) {
  const long written = ::_write(fd, bytes, chunk(size));
  if (written < 0) reason = std::strerror(errno);
  return written;
}

// WriteFile, SetFilePointerEx and SetEndOfFile on the system handle, not
// the C runtime's _write and _lseek: these run where a stop request
// interrupts the program's thread, perhaps inside the runtime holding the
// lock of the very descriptor. A blocking pipe's WriteFile waits for its
// reader as long as it must; a second request ends the run then.
std::size_t write_in_stop(int fd, const char* bytes, std::size_t size) {
  HANDLE handle = handle_of(fd);
  if (handle == nullptr) return 0;
  std::size_t done = 0;
  ULONGLONG give_up = ::GetTickCount64() + kStopWaitMilliseconds;
  while (done < size) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes + done, chunk(size - done), &written, nullptr)) break;
    if (written > 0) {
      done += written;
      give_up = ::GetTickCount64() + kStopWaitMilliseconds;
      continue;
    }
    // A pipe in non-blocking mode without room takes nothing yet; a file
    // that takes nothing is full.
    if (::GetFileType(handle) != FILE_TYPE_PIPE || ::GetTickCount64() >= give_up) break;
    ::Sleep(1);
  }
  return done;
}

long read_some(int fd, char* buffer, std::size_t size, std::string& reason) {
  const long got = ::_read(fd, buffer, chunk(size));
  if (got < 0) reason = std::strerror(errno);
  return got;
}

// A console has a line waiting when a key press of Enter is among its
// input events (the reads wait for whole lines); the null device and a
// disk file give bytes or their end at once.
bool input_waiting(int fd) {
  HANDLE handle = handle_of(fd);
  if (handle == nullptr) return false;
  DWORD mode;
  if (::GetConsoleMode(handle, &mode)) {
    INPUT_RECORD events[256];
    DWORD count = 0;
    if (!::PeekConsoleInputW(handle, events, static_cast<DWORD>(std::size(events)), &count)) return false;
    return std::any_of(events, events + count, [](const INPUT_RECORD& event) {
      return event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown && event.Event.KeyEvent.uChar.UnicodeChar == L'\r';
    });
  }
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // A pipe whose writer is gone is at its end, which a read gives at once.
      return !::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
    case FILE_TYPE_DISK:
    case FILE_TYPE_CHAR: return true;
  }
  return false;
}

void discard_typed_input(int fd) {
  HANDLE handle = handle_of(fd);
  DWORD mode;
  if (handle != nullptr && ::GetConsoleMode(handle, &mode)) ::FlushConsoleInputBuffer(handle);
}

bool seek_in_stop(int fd, std::int64_t offset) {
  HANDLE handle = handle_of(fd);
  LARGE_INTEGER where;
  where.QuadPart = offset;
  return handle != nullptr && ::SetFilePointerEx(handle, where, nullptr, FILE_BEGIN);
}

// Leaves the file's position at `size`: the file is cut only as it is
// emptied, still at 0, or before it is closed.
bool truncate_in_stop(int fd, std::int64_t size) {
  HANDLE handle = handle_of(fd);
  LARGE_INTEGER end;
  end.QuadPart = size;
  return handle != nullptr && ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

bool truncate_file(int fd, std::int64_t size, std::string& reason) {
  if (truncate_in_stop(fd, size)) return true;
  reason = std::strerror(handle_of(fd) == nullptr ? EBADF : errno_of(::GetLastError()));
  return false;
}

std::int64_t file_position(int fd) {
  HANDLE handle = handle_of(fd);
  LARGE_INTEGER zero{};
  LARGE_INTEGER position;
  if (handle == nullptr || !::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

bool close_file(int fd, std::string& reason) {
  if (::_close(fd) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

void close_descriptor(int fd) { ::_close(fd); }

void close_in_stop(int fd) {
  if (HANDLE handle = handle_of(fd)) ::CloseHandle(handle);
}

bool is_terminal(int fd) {
  DWORD mode;
  HANDLE handle = handle_of(fd);
  return handle != nullptr && ::GetConsoleMode(handle, &mode);
}

std::optional<FileStatus> status_of_name(const std::string& path) {
  const std::optional<std::wstring> name = wide_name(path);
  if (!name) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(name->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  FileStatus file;
  file.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  // The null device and consoles answer to their names in any folder.
  const HANDLE handle = ::CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    if (const std::optional<FileStatus> opened = status_of_handle(handle)) file = *opened;
    ::CloseHandle(handle);
  }
  return file;
}

void on_last_request(void (*last)()) { last_callback = last; }

std::string run_identity() {
  static const std::string identity = [] {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return std::to_string(::GetCurrentProcessId()) + " " + std::to_string(ticks);
  }();
  return identity;
}

void remove_name(const char* path) {
  // Without allocating: the temporary names are ASCII but for the table's own name.
  wchar_t wide[MAX_PATH * 2];
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH * 2);
  if (length > 0) ::DeleteFileW(wide);
}

}  // namespace ophryx::platform
