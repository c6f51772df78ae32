#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ophryx {

// What a stop requested from outside reads of each table the run has
// named, where it interrupts the run: plain records, never allocated or
// moved. The run stores each field (release) only once what it announces
// is in place; the stop loads them (acquire).

// The table's file while its lines are written, as its writer tells it. A
// stop never comes between a write and the storing of what it took (see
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

// A name that the run made on disk and removes at any end: a table's
// temporary name, a link's target it created, the lock file of its claim.
class MadeName {
 public:
  static constexpr std::size_t kRoom = 4096;
  // `folder` as `platform::NameInFolder` holds it; false when the name does
  // not fit, and is then not removed at a stop.
  bool keep(std::intptr_t folder, const std::string& name);
  void forget() { in_use_.store(false, std::memory_order_release); }
  // Where a stop interrupts the run: removes it, once.
  void remove_in_stop();

 private:
  std::atomic<bool> in_use_{false};
  std::intptr_t folder_ = -1;
  char name_[kRoom] = {};
};

struct TableRecord {
  OpenTableRecord open;
  MadeName temporary;    // written aside: the new file's name until it takes its own
  MadeName placeholder;  // written aside through a link to nothing: the link's target, created
  MadeName claim;        // the lock file of the name's claim
  std::atomic<int> aside{-1};  // written aside: the new file, open until it is put in place
};

// The records a stop reads of the run's tables.
struct TablesState {
  static constexpr std::size_t kMostOpen = 4;   // the programs have at most two open at once; the rest is margin
  static constexpr std::size_t kMostNamed = 8;  // the programs name at most four in a run
  std::array<TableRecord, kMostNamed> records;  // one for each table named, in the order named
  // Whether a table is written aside and not yet in place, and whether one
  // has been put in place already (a whole table of the dialogue or of a
  // script), for the message of a stop requested from outside.
  std::atomic<bool> names_kept{false};
  std::atomic<bool> some_in_place{false};
};

// Made at its first use and never destroyed, so that the exit handlers and
// a stop at any moment find it whole.
TablesState& tables_state();

// Where a stop interrupts the run: removes every name the run made.
void remove_made_names_in_stop();

}  // namespace ophryx
