#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What differs between POSIX systems and Windows, and nothing else: the rest
// of the suite reaches the system only through these functions. Files are
// C-runtime descriptors on both (open, read, write, close on POSIX; _open,
// _read, _write, _close on Windows), so the standard streams are 0, 1 and 2.
namespace ophryx::platform {

inline constexpr int kInput = 0;
inline constexpr int kOutput = 1;
inline constexpr int kErrorOutput = 2;

// The first steps of a run, before anything is read, written or opened.
// A closed standard input, output or error output is opened on the null
// device (/dev/null, NUL), so that no table file can take its place.
void open_closed_standard_streams();
// A broken pipe or an exceeded file-size limit gives a failed write instead
// of a signal that ends the run (SIGPIPE, SIGXFSZ; Windows has neither).
void make_write_failures_errors();
// The standard streams pass every byte unchanged: on Windows they are put in
// binary mode, so that CR LF is never written as CR CR LF and an input byte
// 0x1A is left to the reader; a Windows console is asked to act on the
// ECMA-48 control sequences. Nothing to do on POSIX systems.
void pass_bytes_unchanged();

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

// The status of the file a path names, without opening it for reading or
// writing; nothing when there is no such file or the system cannot tell.
std::optional<FileStatus> status_of_path(const std::string& path);
// The status of an open descriptor; nothing when it is not open or the
// system cannot tell.
std::optional<FileStatus> status_of_descriptor(int fd);

// Creates the named file, or empties it, for writing bytes unchanged, without
// waiting for a reader to open a FIFO and without handing it to programs this
// one starts; the descriptor then blocks on writes as usual. Gives -1 and
// the system's reason when it refuses ("nothing reads it" for a FIFO that
// nothing reads).
int open_for_writing(const std::string& path, std::string& reason);

// Writes from `bytes`: the count the system took, or -1 with errno set.
// A write interrupted by a signal is started again.
long write_some(int fd, const char* bytes, std::size_t size);

// Reads into `buffer`, waiting for bytes even on a non-blocking input: the
// count read, 0 at the end of the input, -1 on an error.
long read_some(int fd, char* buffer, std::size_t size);

// Cuts a regular file to `size` bytes; false, with errno set, when refused.
bool truncate_file(int fd, std::int64_t size);

// False, with errno set, when closing reports an error.
bool close_file(int fd);

// Whether the descriptor is a terminal (on Windows a console; the null
// device is not one).
bool is_terminal(int fd);

}  // namespace ophryx::platform
