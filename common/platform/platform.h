#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What differs between POSIX systems and Windows, and nothing else: the rest
// of the suite reaches the system only through these functions. Files are
// C-runtime descriptors on both (open, read, write, close on POSIX; _open,
// _read, _write, _close on Windows), so the standard streams are 0, 1 and 2.
//
// A function that can fail tells it by what it gives (false, -1, a value
// that says so) and why in its last argument, `reason`: the words a message
// shows, the system's own or, where they would mislead, better ones
// ("nothing reads it"). Only the functions for a stop requested from
// outside (`write_in_stop`, `close_in_stop`, `truncate_in_stop`,
// `seek_in_stop`), which may not allocate, and `close_descriptor` tell no
// reason.
namespace ophryx::platform {

inline constexpr int kInput = 0;
inline constexpr int kOutput = 1;
inline constexpr int kErrorOutput = 2;

// The first steps of a run, before anything is read, written or opened.
// A closed standard input, output or error output is opened on the null
// device (/dev/null, NUL), or, where that cannot be opened, on a pipe whose
// other end is closed: the input is then at its end and what is written is
// lost. False when neither could be done; no table file can then be allowed
// to take the place of a standard stream.
bool fill_closed_standard_streams();
// A broken pipe or an exceeded file-size limit gives a failed write instead
// of a signal that ends the run (SIGPIPE, SIGXFSZ; Windows has neither).
void make_write_failures_errors();
// The standard streams pass every byte unchanged: on Windows they are put in
// binary mode, so that CR LF is never written as CR CR LF and an input byte
// 0x1A is left to the reader; a Windows console is asked to act on the
// ECMA-48 control sequences. Nothing to do on POSIX systems.
void pass_bytes_unchanged();
// The program's arguments after its name, as `main` was given them on POSIX
// systems; on Windows split from the command line as the system splits it
// (CommandLineToArgvW) and given in UTF-8, which the file layer takes.
std::vector<std::string> program_arguments(int count, char** words);
// The floating-point environment as a run starts without anything loaded
// before it: round to nearest, no exception unmasked, 64-bit significands in
// the x87 unit of x86-64. A library loaded into the process may have
// changed it.
void set_default_floating_point_environment();

// A request from outside to end the run: on POSIX systems every signal
// whose default action ends the process and that is not a fault of the
// program itself (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, and on Linux SIGSTKFLT,
// SIGPOLL and the real-time signals), unless the run was started with it
// ignored or blocked; SIGXFSZ stays ignored (`make_write_failures_errors`).
// On Windows Ctrl-C, Ctrl-Break or the closing of the console. `stop` is
// called with the request's name ("SIGTERM", "SIGRTMIN+3", "Ctrl-C") where
// it interrupts the run, so it may only do what is safe there: write,
// seek, truncate, close, no allocation. On Windows it runs on the system's
// thread with the program's own thread suspended. While it runs, a second
// request ends the run at once, as it would without a handler (on POSIX
// systems not in the middle of a write to a table). When it returns, the
// run ends as the request would have ended it without a handler: the
// signal is raised again with its default action; Windows ends the run with
// STATUS_CONTROL_C_EXIT.
void on_stop_request(void (*stop)(const char* request));
// From now on a request ends the run at once, as a second request does (for
// the early stops, which are closing the tables already and must not wait
// for ever on one whose reader has stalled).
void end_at_any_stop_request();

// Between these two a request waits, at no cost of a system call: the run
// is handing a table's bytes to the system and recording what it took,
// which `stop` must know. Only writes that do not wait for room belong in
// between: to a regular file, or to another once it has been waited for
// (see `write_all`). A request that came meanwhile is acted on by
// `allow_stop_requests`, which then does not return; it interrupts a write
// that waits after all, and a second one ends the run.
void delay_stop_requests();
void allow_stop_requests();

// A file on a disk or a pipe, whatever its name: the device and inode on
// POSIX systems, the volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the system tells of a file. The identity is known for regular files
// and pipes only.
struct FileStatus {
  bool regular = false;  // a regular file on a disk
  bool pipe = false;     // a pipe or a FIFO
  FileIdentity identity;
};

// The status of an open descriptor; nothing when it is not open or the
// system cannot tell.
std::optional<FileStatus> status_of_descriptor(int fd);

// Opens the named file for writing bytes unchanged, creating it if there is
// none, without emptying it, without waiting for a reader to open a FIFO and
// without handing it to programs this one starts; the descriptor then blocks
// on writes as usual. Gives -1 and the system's reason when it refuses
// ("nothing reads it" for a FIFO that nothing reads). `created` tells
// whether the file was created by this call.
int open_for_writing(const std::string& path, std::string& reason, bool& created);

// Opens the named regular file for reading bytes unchanged, never creating
// it, without changing its access time where the system allows that and
// without handing it to programs this one starts. Any other kind of file (a
// FIFO, a terminal, a socket, a device) is judged by its name and never
// opened for reading, so that no writer of a FIFO is released and nothing
// waits; what was opened is judged again, so that a name swapped in between
// is not read either. Gives -1 and the system's reason when it refuses (a
// folder too), and -1 with `other_kind` set for another kind of file.
int open_for_reading(const std::string& path, std::string& reason, bool& other_kind);

// A second descriptor of the same open file, which keeps its identity and
// its claim to the end of the run; -1 when the system refuses.
int second_descriptor(int fd, std::string& reason);

// Whether this run now has the claim to a regular file (an advisory lock of
// the whole file kept through `keeper`, a descriptor from `second_descriptor`): claimed,
// claimed by another running program (`holder` is its process id, or 0 when
// the system does not tell), not possible on this file system, where the
// file is used unclaimed, or refused for want of resources (`reason` tells
// why: too many open files, say).
enum class Claim { claimed, taken, unsupported, failed };
Claim claim_file(int keeper, long& holder, std::string& reason);

// Hands all of `bytes` to the system, one write after another; false when
// it refuses (with EIO's reason where a write took nothing). `taken` is the
// count the system has of `bytes`: the writing starts after it, and each
// write is made between `delay_stop_requests` and `allow_stop_requests`
// with the new count stored before the delay ends, so that a stop knows
// what the system has. Where a write may wait (`may_wait`: a pipe, a FIFO,
// a terminal), the file is first waited for outside the delay, where a stop
// can come: a stalled reader cannot keep one waiting.
bool write_all(int fd, const char* bytes, std::size_t size, std::atomic<std::size_t>& taken, bool may_wait,
               std::string& reason);

// The same for bytes that no stop needs to account for: console text.
inline bool write_all(int fd, std::string_view bytes, std::string& reason) {
  std::atomic<std::size_t> taken{0};
  return write_all(fd, bytes.data(), bytes.size(), taken, true, reason);
}

// One write from `bytes`, never started again: the count the system took,
// or -1.
long write_once(int fd, const char* bytes, std::size_t size, std::string& reason);

// Writes all of `bytes` where `on_stop_request`'s callback runs, never
// waiting long: a file that takes nothing for a fifth of a second (a full
// pipe nobody reads, a stopped terminal) is given up. The count written,
// less than `size` when the file was given up or refused. On Windows
// without the C runtime, whose lock of the descriptor the suspended thread
// may hold (bytes go unchanged, as in the binary mode of
// `pass_bytes_unchanged`).
std::size_t write_in_stop(int fd, const char* bytes, std::size_t size);

// Reads into `buffer`, waiting for bytes even on a non-blocking input: the
// count read, 0 at the end of the input, -1 on an error.
long read_some(int fd, char* buffer, std::size_t size, std::string& reason);

// Whether a read of the input would give something at once: bytes waiting
// in a pipe, a line typed at a terminal, the end of a closed input.
bool input_waiting(int fd);

// Throws away what was typed at a terminal and not yet read (nothing
// elsewhere).
void discard_typed_input(int fd);

// Moves the offset of a regular file to `offset`, where `on_stop_request`'s
// callback runs too; false when refused.
bool seek_in_stop(int fd, std::int64_t offset);

// Cuts a regular file to `size` bytes; false when refused. The same where
// `on_stop_request`'s callback runs.
bool truncate_file(int fd, std::int64_t size, std::string& reason);
bool truncate_in_stop(int fd, std::int64_t size);

// The offset of the next byte written to a regular file: the bytes the
// system has taken; -1 when it cannot tell. Safe where `on_stop_request`'s
// callback runs.
std::int64_t file_position(int fd);

// False when closing reports an error: a file written, whose last bytes may
// be lost.
bool close_file(int fd, std::string& reason);

// Closes a descriptor whose closing can tell nothing worth a message: a file
// only read, a claim's second descriptor.
void close_descriptor(int fd);

// Closes where `on_stop_request`'s callback runs, just before the run ends:
// on Windows the system handle alone, since the C runtime's close could wait
// for a lock that the suspended thread holds.
void close_in_stop(int fd);

// Whether the descriptor is a terminal (on Windows a console; the null
// device is not one).
bool is_terminal(int fd);

// What the system tells of the file that `path` names, links followed;
// nothing when there is none or it cannot tell.
std::optional<FileStatus> status_of_name(const std::string& path);

// What a request that comes while a stop is under way does before it ends
// the run at once: `last` removes what the run made on disk, and may only
// do what is safe where a signal interrupts the run (unlink, close).
void on_last_request(void (*last)());

// Tells this run from every other that runs now or ran before, wherever
// it runs: its process id and the moment it first asked, in digits.
std::string run_identity();

// Removes the name `path`.
void remove_name(const char* path);

}  // namespace ophryx::platform
