#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/arithmetic/faults.h"

namespace ophryx {

// Registers what an early stop must do before the program ends: the file
// layer's writing out and closing of its open tables, the giving back of the
// replies not used. Each action is registered once and runs once, in the
// order registered; a registration beyond the room kept for these ends the
// run at once (a fault of the program, never of its input).
void at_stop(void (*action)());

// Runs the registered actions, hands over the console output, and ends the
// program with `status`.
[[noreturn]] void stop_program(int status);

// The arithmetic's fault hook of every program (set by `start_program`):
// - a trapped fault is the floating-point error stop: the run-time error
//   message M61nn on the error output (nn: 01 invalid, 03 divide by 0, 04
//   overflow), then a stop as by `stop_program` with status 128 + nn;
// - a loss of precision of sin or cos writes "sin: TLOSS error" (or cos) on
//   the error output, and the run goes on.
void report_arithmetic_fault(ArithmeticFault fault);

// A line of at most 1024 bytes put together without allocating, for the
// message of a stop requested from outside (a signal); what does not fit is
// cut and ends in "...".
class StopReport {
 public:
  void append(std::string_view text);
  void append(std::int64_t number);
  std::string_view text() const { return {bytes_, size_}; }

 private:
  static constexpr std::size_t kCapacity = 1024;
  char bytes_[kCapacity];
  std::size_t size_ = 0;
};

// From now on a request from outside to end the run (any signal that would
// end it, see `platform::on_stop_request`; Ctrl-C or Ctrl-Break on Windows)
// is an early stop: `action` writes out and closes the open tables and says
// in the report which of them are incomplete; one line on the error output
// names the program and the request, "BINTAB: stopped by SIGTERM; ...", and
// the run then ends as that request ends it. `action` runs where the request
// interrupts the run: it must not allocate. The line is given up when the
// error output takes nothing for a fifth of a second.
void stop_on_request(void (*action)(StopReport& report));

}  // namespace ophryx
