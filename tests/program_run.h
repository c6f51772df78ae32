#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"
#include "wait_until_still.h"

namespace ophryx::testing {

struct ProgramRun {
  std::string output;  // the standard output, byte for byte
  std::string errors;  // the standard error output
  int status = -1;     // the exit status, or -1 if the program did not exit
  int signal = 0;      // the signal that ended the program, 0 if it exited
  long long input_offset = -1;  // run_in_turn: the bytes of the shared input used by this run and those before
};

// Where the program's standard output goes.
enum class Console {
  file,         // a file, collected as `output`
  closed,       // nowhere: the descriptor is closed
  closed_pipe,  // a pipe whose reader has gone
  held_pipe,    // a pipe that is read only once `RunningProgram::finish` is called:
                // when it is full, the program waits in its next console write
};

struct RunOptions {
  RunOptions(Console console = Console::file) : console(console) {}
  Console console;
  bool errors_closed = false;  // the standard error output closed
  long file_size_limit = -1;   // the program's limit on the size of a file it writes, in bytes
  int open_file_limit = -1;    // the program's limit on its open descriptors (POSIX only)
  std::filesystem::path input_file;      // read from this file (or device) instead of `input`
  bool non_blocking_console = false;     // the console pipe's end made non-blocking (held_pipe)
  bool hide_null_device = false;         // an empty /dev (a mount namespace; POSIX only)
  std::vector<std::string> environment;  // "NAME=value" added to the program's environment
  std::vector<std::string> arguments;    // given to the program after its name, each as one word
  bool errors_held = false;              // the error output a pipe read only by `RunningProgram::finish`
  std::vector<int> ignored_signals;      // started with these ignored (POSIX only)
  // POSIX only, for a test run as root: the program's user and group (no
  // supplementary groups), -1 for the test's own.
  int user = -1;
  int group = -1;
  long address_space_limit = -1;       // the program's limit on its address space, in bytes (POSIX only)
  bool new_network_namespace = false;  // started in a network namespace of its own (Linux only)
};

// Why a test that needs an empty /dev or a network namespace is skipped: the
// system let no such namespace be made (the program's status is then
// kNoNamespace).
inline constexpr int kNoNamespace = 124;

// Runs `program` with `options.arguments` (none by default) in `folder`, with `input` as its standard
// input (a file, so the program sees no terminal), and collects its output.
// Windows has no file-size limit: asking for one there throws.
ProgramRun run_program(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                       const RunOptions& options = {});

// One step of a conversation: wait until the console output ends with
// `prompt`, then send `reply`.
struct Exchange {
  std::string prompt;
  std::string reply;
};

// A program started in `folder` with `input` as its standard input, a
// console of `Console::file` or `Console::held_pipe`, that the test acts on
// while it runs (POSIX only: the constructor throws on Windows). A program
// still running at the end is killed.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                 const RunOptions& options);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void send_signal(int signal);
  // Whether the program ends within `bound` (a bound to catch a hang, not a
  // measure); `finish` then does not wait for it again.
  bool ends_within(std::chrono::milliseconds bound);
  // Waits until the held error output holds bytes and has stopped filling:
  // the program waits in a write to it.
  void wait_until_errors_still();
  // Reads the held console and error output to their ends and waits for
  // the program.
  ProgramRun finish();

 private:
  TempFolder streams_;
  long pid_ = -1;
  int console_ = -1;  // the test's end of a held pipe
  int errors_ = -1;   // the test's end of a held error output
  int wait_status_ = -1;  // once the program has ended and been waited for
  bool finished_ = false;
};

// Waits until the pipe or FIFO read at `fd` holds bytes and has stopped
// filling: its writer waits for room (POSIX only).
void wait_until_pipe_still(int fd);

// Runs `program` in `folder` with its standard input and output on pipes, as
// a front end drives it: the input is non-blocking and each reply is sent only
// once its prompt has arrived. A prompt that does not arrive within a few
// seconds ends the conversation: the program is killed and the status is -1.
ProgramRun converse_over_pipes(const std::string& program, const std::vector<Exchange>& steps,
                               const std::filesystem::path& folder);

// Runs the programs one after the other in their folders, each with the
// standard input that the one before left: one file holding `input`, or
// one pipe that holds it and is closed after it. Each run's `input_offset`
// is where the input stands once it has ended: the file's offset, or what
// the pipe no longer holds.
std::vector<ProgramRun> run_in_turn(const std::vector<std::string>& programs, std::string_view input,
                                    const std::vector<std::filesystem::path>& folders, bool through_pipe);

// Runs `program` in `folder` at a pseudo-terminal that is its standard input
// and output, without echo and without output translation, so the output is
// the program's own bytes. Each reply is typed (in one write) once the
// program's output since the previous reply ends with its prompt; a line
// ends at each LF, and "\x04" at the start of a line ends the input. A
// prompt that does not come within a few seconds ends the conversation: the
// program is killed and the status is -1. Throws where there is no
// pseudo-terminal (see SKIP_WITHOUT_TERMINAL).
ProgramRun converse_at_terminal(const std::string& program, const std::vector<Exchange>& steps,
                                const std::filesystem::path& folder, const RunOptions& options = {});

// Whether a pseudo-terminal that passes a program's bytes unchanged can be
// had here: never on Windows, whose consoles redraw what a program writes,
// nor in a system without /dev/pts.
bool terminal_available();

#define SKIP_WITHOUT_TERMINAL()                              \
  if (!::ophryx::testing::terminal_available())              \
  GTEST_SKIP() << "no pseudo-terminal that passes a program's bytes unchanged"

// Runs a forward and an inverse table generator with the same `replies`
// and expects both to end normally with identical twiddle tables "ct" and
// "st" of `lines` lines each.
void expect_same_twiddle_tables(const std::string& forward, const std::string& inverse, const std::string& replies,
                                std::size_t lines);

// The first bytes every program writes: erase the screen, home the cursor.
inline const std::string kClearScreen = "\x1b[2J\x1b[H";

// A value field given without its leading blanks, padded to its 22 columns.
std::string padded(std::string_view field);

// A progress line, "%d : %22.14e\r" or "%d : %22.14e : %22.14e\r".
std::string progress_line(int index, std::string_view value);
std::string progress_line(int index, std::string_view first, std::string_view second);

// The number of 24-byte lines of a table file.
std::size_t line_count(const std::string& table);

// The value field of line `line` (counted from 1) of a table file, without
// its leading blanks.
std::string field_at(const std::string& table, std::size_t line);

// The bytes of a table file holding these value fields, each given without
// its leading blanks ("1.00000000000000e+000", "-5.00000000000000e-001").
std::string table_lines(std::initializer_list<std::string_view> fields);

}  // namespace ophryx::testing
