#include "common/tables/table_records.h"

#include <algorithm>

#include "common/platform/platform.h"
#include "common/platform/replacing.h"

namespace ophryx {

bool MadeName::keep(std::intptr_t folder, const std::string& name) {
  if (name.size() >= kRoom) return false;
  std::copy(name.begin(), name.end(), name_);
  name_[name.size()] = '\0';
  folder_ = folder;
  in_use_.store(true, std::memory_order_release);
  return true;
}

void MadeName::remove_in_stop() {
  if (in_use_.exchange(false, std::memory_order_acq_rel)) platform::remove_in_stop(folder_, name_);
}

TablesState& tables_state() {
  static TablesState* const state = new TablesState;  // never destroyed: see table_records.h
  return *state;
}

namespace {

// Made before the run starts: a stop that interrupts its first use would
// find it half made.
[[maybe_unused]] const TablesState* const made_at_start = &tables_state();

}  // namespace

// Windows removes no file that is open: the new file is closed first.
void remove_made_names_in_stop() {
  for (TableRecord& record : tables_state().records) {
    const int aside = record.aside.exchange(-1, std::memory_order_acq_rel);
    if (aside >= 0) platform::close_in_stop(aside);
    record.temporary.remove_in_stop();
    record.placeholder.remove_in_stop();
    record.claim.remove_in_stop();
  }
}

}  // namespace ophryx
