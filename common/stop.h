#pragma once

namespace ophryx {

// The three trapped floating-point faults, numbered as in the run-time
// error code M61nn; the run ends with status 128 + nn.
enum class FloatingPointError { invalid = 1, divide_by_zero = 3, overflow = 4 };

// Writes out and closes every table file still open, hands over the console
// output, and ends the program with `status`.
[[noreturn]] void stop_program(int status);

// Writes the run-time error message on the error output, then stops as
// `stop_program` does, with status 128 + nn.
[[noreturn]] void floating_point_error_stop(FloatingPointError error);

// Writes `text` on the error output at once, unchanged.
void write_error_output(const char* text);

}  // namespace ophryx
