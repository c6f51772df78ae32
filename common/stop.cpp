#include "common/stop.h"

#include <array>
#include <cstdlib>

#include "common/console.h"

namespace ophryx {

namespace {

std::array<void (*)(), 4> actions{};

const char* error_text(FloatingPointError error) {
  switch (error) {
    case FloatingPointError::invalid: return "invalid\r\n";
    case FloatingPointError::divide_by_zero: return "divide by 0\r\n";
    case FloatingPointError::overflow: return "overflow\r\n";
  }
  return "";
}

}  // namespace

void at_stop(void (*action)()) {
  for (auto& slot : actions) {
    if (slot == action) return;
    if (slot == nullptr) {
      slot = action;
      return;
    }
  }
}

void stop_program(int status) {
  for (auto action : actions) {
    if (action != nullptr) action();
  }
  flush_console();
  std::_Exit(status);
}

void floating_point_error_stop(FloatingPointError error) {
  const int nn = static_cast<int>(error);
  const char code[] = {'M', '6', '1', '0', static_cast<char>('0' + nn), '\0'};
  write_error_output("\r\n");
  write_error_output("run-time error ");
  write_error_output(code);
  write_error_output(": MATH\r\n- floating-point error: ");
  write_error_output(error_text(error));
  stop_program(128 + nn);
}

}  // namespace ophryx
