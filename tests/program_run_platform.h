#pragma once

// What running a program in a test needs of the system: files, pipes and
// started programs, defined by program_run_posix.cpp and
// program_run_windows.cpp; program_run.cpp builds the runs on them. A Stream
// is a descriptor on POSIX systems and a handle on Windows; kClosed stands
// for none. The ends a program is started with are inherited by it alone;
// every other one stays with the test.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "program_run.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace ophryx::testing::os {

// A program that waits or loops forever fails its test instead of hanging it.
inline constexpr int kRunLimitSeconds = 120;

#ifdef _WIN32
using Stream = void*;  // a HANDLE
inline constexpr Stream kClosed = nullptr;
struct Child {
  void* process = nullptr;
};
#else
using Stream = int;
inline constexpr Stream kClosed = -1;
struct Child {
  pid_t pid = -1;
};
#endif

Stream open_for_child(const std::filesystem::path& file, bool writing);
void close_stream(Stream& stream);

// A pipe whose end `child_end` (0: the reading end, 1: the writing end) is
// for the program. Windows pipes always block, which a program reads alike.
std::array<Stream, 2> make_pipe(int child_end, bool non_blocking_child_end);

// Starts `program` in `folder` with `streams` as its standard input, output
// and error output (kClosed: closed). `also_closed_in_child` is a
// pseudo-terminal's master end, which Windows does not have.
Child start(const std::string& program, const std::filesystem::path& folder, std::array<Stream, 3> streams,
            const RunOptions& options, Stream also_closed_in_child = kClosed);

// The exit status, or -1 when the program did not exit (a signal, the run
// limit or a kill ended it; `signal` is then told which, on POSIX systems).
int wait_for(Child& child, int* signal = nullptr);

void kill_child(Child& child);
bool write_all(Stream stream, std::string_view bytes);

// Appends what `pipe` gives within `timeout_ms`: the number of bytes, 0 when
// nothing came in time, -1 at its end.
long collect(Stream pipe, std::string& output, int timeout_ms);

// The offset of an open file, which a program started with it shares.
long long offset_of(Stream file);

// The bytes that a pipe holds, not yet read.
long long held_by(Stream pipe);

// A pseudo-terminal in line mode, without echo and output translation;
// false where there is none (always on Windows).
bool open_terminal(Stream& master, Stream& slave);

// The program's status once it has ended, collecting what it writes.
int finish_at_terminal(Stream master, Child& child, std::string& output);

}  // namespace ophryx::testing::os
