/*
 * Serves the program's name and its replies from one shared object, made by whichever call comes
 * first.
 */
#include "common/console/run_state.h"

namespace ophryx {

RunState& run_state() {
  static RunState* const state = new RunState;  // never destroyed: see run_state.h
  return *state;
}

// The view points into the stored string: take it anew after `set_program_name`.
std::string_view program_name() { return run_state().program_name; }

void set_program_name(std::string_view name) { run_state().program_name = name; }

ReplyReader& console_replies() { return run_state().replies; }

void give_back_unread_replies() { run_state().reply_stream.give_back_unread(); }

}  // namespace ophryx
