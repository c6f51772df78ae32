#include "common/stop.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/table_file.h"

namespace ophryx {

namespace {

const char* error_text(FloatingPointError error) {
  switch (error) {
    case FloatingPointError::invalid: return "invalid\r\n";
    case FloatingPointError::divide_by_zero: return "divide by 0\r\n";
    case FloatingPointError::overflow: return "overflow\r\n";
  }
  return "";
}

}  // namespace

void write_error_output(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void stop_program(int status) {
  close_all_table_files();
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
