#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ophryx {

// The three trapped floating-point faults, numbered as in the run-time
// error code M61nn; the run ends with status 128 + nn.
enum class FloatingPointError { invalid = 1, divide_by_zero = 3, overflow = 4 };

// Registers what an early stop must do before the program ends; the file
// layer registers the writing out and closing of its open tables. Each
// action is registered once and runs once, in the order registered.
void at_stop(void (*action)());

// Runs the registered actions, hands over the console output, and ends the
// program with `status`.
[[noreturn]] void stop_program(int status);

// Writes the run-time error message on the error output, then stops as
// `stop_program` does, with status 128 + nn.
[[noreturn]] void floating_point_error_stop(FloatingPointError error);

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

// From now on a request from outside to end the run (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT; Ctrl-C or Ctrl-Break on Windows) is an early stop: `action`
// writes out and closes the open tables and says in the report which of
// them are incomplete; one line on the error output names the program and
// the request, "BINTAB: stopped by SIGTERM; ...", and the run then ends as
// that request ends it. `action` runs where the request interrupts the run:
// it must not allocate (see `platform::on_stop_request`).
void stop_on_request(void (*action)(StopReport& report));

}  // namespace ophryx
