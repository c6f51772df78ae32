#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/replies.h"
#include "common/platform/platform.h"
#include "common/value_text/table_format.h"

namespace ophryx {

class StopReport;

// One table open for writing, as a stop requested from outside reads it
// where it interrupts the run. The table layer's writer stores each field
// (release) only once what it announces is in place; the stop loads them
// (acquire), writes out what the system has not taken and closes the file.
// A stop never comes between a write and the storing of what it took (see
// `platform::write_all`).
struct OpenTableRecord {
  static constexpr std::size_t kShownNameSize = 128;
  std::atomic<int> fd{-1};                // -1 while no file is open here
  std::atomic<std::int64_t> base{0};      // the offset in the file of bytes[0]
  std::atomic<std::size_t> used{0};       // bytes of whole lines in the buffer
  std::atomic<std::size_t> taken{0};      // of those, the bytes the system has taken
  std::atomic<std::int64_t> planned{-1};  // the lines its pass writes, -1 until told
  const char* bytes = nullptr;            // the writer's buffer of whole lines
  bool regular = false;
  bool aside = false;  // written aside: its name keeps the old file until the run puts it in place
  char shown_name[kShownNameSize] = {};  // the name escaped for a message, cut to fit
  std::size_t shown_name_size = 0;
};

// The temporary name of a table written aside, where the system gives no
// unnamed file or once a finished table is named for its rename, and the
// file open under it, kept where a stop requested from outside can close
// and remove them without allocating (Windows removes no file that is
// open).
struct TemporaryNameRecord {
  static constexpr std::size_t kRoom = 4096;
  char path[kRoom];
  std::atomic<bool> in_use{false};
  std::atomic<int> fd{-1};
};

// --tolerance: a text table that a check finds within `relative` of the
// run's values, relative to the table's largest magnitude, passes.
struct Tolerance {
  double relative = 0.0;
  std::string shown;  // as given, for the report: "1e-12"
};

// The run's tables: how they are made, the records that a stop reads.
struct TablesState {
  static constexpr std::size_t kMostOpen = 4;  // the programs have at most two open at once; the rest is margin
  bool checking = false;                       // --check: compared with the files, never written
  bool writing_aside = false;                  // the argument form: put in place at the run's end
  bool all_matched = true;                     // every table checked so far matched its file, or passed
  std::optional<Tolerance> tolerance;          // --tolerance, in a check of text tables
  TableFormat format = TableFormat::text;      // --format: how each table holds its values
  std::array<OpenTableRecord*, kMostOpen> open{};  // the writers' records, once the table layer has made them
  std::array<TemporaryNameRecord, 8> temporaries;
  // Whether a table is written aside and not yet in place, and whether one
  // has been put in place already (a whole table of the dialogue or of a
  // script), for the message of a stop requested from outside.
  std::atomic<bool> names_kept{false};
  std::atomic<bool> some_in_place{false};
};

// What an early stop does before the program ends (see stop.h).
struct StopRegistry {
  std::array<void (*)(), 2> actions{};  // the table files, the replies
  void (*on_request)(StopReport& report) = nullptr;
  // Whether the error output is a terminal, where the message starts on a
  // line of its own (after the "^C" that the terminal shows); asked once, as
  // the request's handler may not.
  bool errors_on_terminal = false;
};

// What every part of a run reaches the same way: set by the run's start
// (`start_program`), its dry run (`run_questions_and_passes`), the command
// line and the table layer. Made at its first use and never destroyed, so
// that the exit handlers and a stop at any moment find it whole; only plain
// records here, so that every layer from the console up may use it.
struct RunState {
  std::string program_name = "OPHRYX";  // for the messages ("BINTAB: ..."), "OPHRYX" before the run starts
  // Whether this is the dry run of `run_questions_and_passes`, in which
  // every reply is taken and checked, a table's name opens no file and a
  // pass returns at once.
  bool dry_run = false;
  ReplyStream reply_stream{platform::kInput};
  ReplyReader replies{reply_stream};  // see `console_replies`
  // The replies taken so far, as given, for the note of what made a table
  // that tells it (a C array's).
  std::vector<std::string> replies_taken;
  StopRegistry stop;
  TablesState tables;
};

RunState& run_state();

// The two that most parts ask for, by name.
std::string_view program_name();
void set_program_name(std::string_view name);
bool dry_run();
void set_dry_run(bool dry);

}  // namespace ophryx
