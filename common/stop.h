#pragma once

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

}  // namespace ophryx
