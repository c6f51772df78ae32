// The runs of a program that the whole-program tests use, built on what
// program_run_platform.h asks of the system.
#include "program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "program_run_platform.h"

namespace ophryx::testing {

using namespace os;

namespace {

// The size test comes first because the subtraction would wrap for a text shorter than `end`, and
// compare would then throw. An empty `end` matches any text, so an empty prompt counts as already
// there.
bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ProgramRun run_program(const std::string& program, std::string_view input, const std::filesystem::path& folder,
                       const RunOptions& options) {
  const TempFolder streams;  // kept apart, so `folder` holds only what the program writes
  // Opened even when `errors_closed` is set, so that there is an empty file to read back at the
  // end.
  Stream errors = open_for_child(streams / "errors", true);
  ProgramRun run;
  if (options.input_file.empty()) write_file(streams / "input", input);
  Stream in = open_for_child(options.input_file.empty() ? streams / "input" : options.input_file, false);
  Stream out = kClosed;
  if (options.console == Console::file) out = open_for_child(streams / "output", true);
  if (options.console == Console::closed_pipe) {  // a pipe whose reader has gone
    std::array<Stream, 2> pipe = make_pipe(1, false);
    // With the only reading end closed before the program starts, its very first write already
    // meets a broken pipe.
    close_stream(pipe[0]);
    out = pipe[1];
  }
  Child child = start(program, folder, {in, out, options.errors_closed ? kClosed : errors}, options);
  close_stream(in);
  close_stream(out);
  // Waiting before reading cannot stall the program here: its output goes to files, which do not
  // fill up as a pipe does.
  run.status = wait_for(child, &run.signal);
  run.output = read_file(streams / "output");
  close_stream(errors);
  run.errors = read_file(streams / "errors");
  return run;
}

// One `in` serves every program, so what one run leaves unread is what the next one starts with.
// `folders` needs at least as many entries as `programs`, since it is indexed without a check.
std::vector<ProgramRun> run_in_turn(const std::vector<std::string>& programs, std::string_view input,
                                    const std::vector<std::filesystem::path>& folders, bool through_pipe) {
  const TempFolder streams;
  Stream in = kClosed;
  if (through_pipe) {
    std::array<Stream, 2> pipe = make_pipe(0, false);
    if (!write_all(pipe[1], input)) throw std::runtime_error("the replies do not fit in a pipe");
    // With this writing end closed, a program that reads past the last reply gets the end of the
    // input instead of waiting for more.
    close_stream(pipe[1]);
    in = pipe[0];
  } else {
    write_file(streams / "input", input);
    in = open_for_child(streams / "input", false);
  }
  std::vector<ProgramRun> runs;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // Opening for writing cuts the file to length zero, so each run's output and errors are its
    // own.
    Stream out = open_for_child(streams / "output", true);
    Stream errors = open_for_child(streams / "errors", true);
    Child child = start(programs[i], folders[i], {in, out, errors}, RunOptions());
    close_stream(out);
    close_stream(errors);
    ProgramRun run;
    run.status = wait_for(child, &run.signal);
    run.output = read_file(streams / "output");
    run.errors = read_file(streams / "errors");
    // A pipe has no offset, so the bytes used are worked out from what is left: of 10 bytes of
    // input with 4 still in the pipe, 6 have been used.
    run.input_offset = through_pipe ? static_cast<long long>(input.size()) - held_by(in) : offset_of(in);
    runs.push_back(run);
  }
  close_stream(in);
  return runs;
}

ProgramRun converse_at_terminal(const std::string& program, const std::vector<Exchange>& steps,
                                const std::filesystem::path& folder, const RunOptions& options) {
  Stream master = kClosed, slave = kClosed;
  if (!open_terminal(master, slave)) throw std::runtime_error("no pseudo-terminal");
  const TempFolder streams;
  Stream errors = open_for_child(streams / "errors", true);
  Child child = start(program, folder, {slave, slave, errors}, options, master);
  // Once the test's copy is closed, only the program's side keeps the slave open, so reading the
  // master can report the end when the program exits.
  close_stream(slave);
  close_stream(errors);

  ProgramRun run;
  std::size_t since = 0;  // the prompt must come after the previous reply was typed
  // With 40 bytes of output when the last reply was typed, a 3-byte prompt counts only from 43
  // bytes on. Without this, a program asking the same question twice would be answered the second
  // time before it had asked.
  auto prompted = [&](const std::string& prompt) {
    return run.output.size() >= since + prompt.size() && ends_with(run.output, prompt);
  };
  bool on_time = true;
  for (const Exchange& step : steps) {
    // Each step gets a fresh deadline. Collecting in slices of 100 ms lets the loop look at the
    // clock even while the program is silent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!prompted(step.prompt) && std::chrono::steady_clock::now() < deadline) {
      if (collect(master, run.output, 100) < 0) break;
    }
    on_time = prompted(step.prompt);
    if (!on_time) break;
    since = run.output.size();
    // A failed write ends the conversation but leaves `on_time` true, so the program is not killed
    // and its own status is reported.
    if (!write_all(master, step.reply)) break;
  }
  if (!on_time) kill_child(child);
  // Called for a killed program too, so that it is waited for; its status is then replaced by -1
  // below.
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
  // Were this writing end left open in the test, `output[0]` would never come to its end, even
  // after the program had exited.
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
  // Tells the program that no more replies follow, so one that reads until the end of its input
  // can finish.
  close_stream(input[1]);
  if (!on_time) kill_child(child);
  // Drains the output before waiting, since a program blocked on a full pipe would never exit. It
  // stops at the end of the output or after 5 seconds of silence.
  while (collect(output[0], run.output, 5000) > 0) {
  }
  close_stream(output[0]);
  const int status = wait_for(child);
  run.errors = read_file(streams / "errors");
  run.status = on_time ? status : -1;
  return run;
}

void expect_same_twiddle_tables(const std::string& forward, const std::string& inverse, const std::string& replies,
                                std::size_t lines) {
  TempFolder forward_folder, inverse_folder;
  // ASSERT_EQ returns from this function on failure, so tables are compared only if both
  // generators ended with status 0.
  ASSERT_EQ(run_program(forward, replies, forward_folder.path()).status, 0);
  ASSERT_EQ(run_program(inverse, replies, inverse_folder.path()).status, 0);
  for (const char* name : {"ct", "st"}) {
    const std::string table = read_file(forward_folder / name);
    EXPECT_EQ(line_count(table), lines) << name;
    EXPECT_EQ(table, read_file(inverse_folder / name)) << name;
  }
}

// `field` must have at most 22 characters, or the subtraction wraps. "1.00000000000000e+000" has
// 21 and gets one blank; with a minus sign it has 22 and gets none.
std::string padded(std::string_view field) { return std::string(22 - field.size(), ' ') + std::string(field); }

std::string progress_line(int index, std::string_view value) {
  return std::to_string(index) + " : " + padded(value) + "\r";
}

std::string progress_line(int index, std::string_view first, std::string_view second) {
  return std::to_string(index) + " : " + padded(first) + " : " + padded(second) + "\r";
}

// A line is 22 columns and CR LF, 24 bytes. The division drops an incomplete last line: 50 bytes
// count as 2 lines.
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
