/*
 * Ends the run early along two routes. A stop from inside runs the actions kept by `at_stop`,
 * flushes the console and exits; a floating-point error writes its message first and then goes the
 * same way. A request from outside instead enters `stop_at_request`, which lets the single action
 * given to `stop_on_request` add to a fixed-size report and writes that report to the error
 * output.
 */
#include "common/stop.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "common/console.h"
#include "common/platform.h"
#include "common/program_start.h"

namespace ophryx {

namespace {

std::array<void (*)(), 4> actions{};

void (*request_action)(StopReport&) = nullptr;

// Whether the error output is a terminal, where the message starts on a
// line of its own (after the "^C" that the terminal shows); asked once, as
// the request's handler may not.
bool errors_on_terminal = false;

const char* error_text(FloatingPointError error) {
  switch (error) {
    case FloatingPointError::invalid: return "invalid\r\n";
    case FloatingPointError::divide_by_zero: return "divide by 0\r\n";
    case FloatingPointError::overflow: return "overflow\r\n";
  }
  return "";
}

// Where a request interrupts the run: nothing here allocates.
void stop_at_request(const char* request) {
  StopReport report;
  if (errors_on_terminal) report.append("\r\n");
  report.append(program_name());
  report.append(": stopped by ");
  report.append(request);
  report.append("; ");
  if (request_action != nullptr) request_action(report);
  report.append("\r\n");
  for (std::string_view rest = report.text(); !rest.empty();) {
    const long written = platform::write_in_stop(platform::kErrorOutput, rest.data(), rest.size());
    // An error output that takes nothing more ends the loop, so the message cannot hold up the
    // stop.
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void at_stop(void (*action)()) {
  // Slots fill from the front and are not cleared, so the first null one ends the list, and a
  // repeated action returns before reaching it.
  for (auto& slot : actions) {
    if (slot == action) return;
    if (slot == nullptr) {
      slot = action;
      return;
    }
  }
}

void stop_program(int status) {
  platform::hold_stop_requests();  // the tables are being closed already
  for (auto action : actions) {
    if (action != nullptr) action();
  }
  flush_console();
  // Skips static destructors and `atexit` handlers, so whatever must still be written has to be
  // handed over before this line.
  std::_Exit(status);
}

void floating_point_error_stop(FloatingPointError error) {
  const int nn = static_cast<int>(error);
  // For divide_by_zero, nn is 3: the code reads M6103 and the status is 131.
  const char code[] = {'M', '6', '1', '0', static_cast<char>('0' + nn), '\0'};
  write_error_output("\r\n");
  write_error_output("run-time error ");
  write_error_output(code);
  write_error_output(": MATH\r\n- floating-point error: ");
  write_error_output(error_text(error));
  stop_program(128 + nn);
}

void StopReport::append(std::string_view text) {
  constexpr std::string_view kCut = "...\r\n";
  constexpr std::size_t kRoom = kCapacity - kCut.size();
  if (size_ > kRoom) return;  // cut already
  if (text.size() <= kRoom - size_) {
    size_ = static_cast<std::size_t>(std::copy(text.begin(), text.end(), bytes_ + size_) - bytes_);
    return;
  }
  // With 1010 bytes held, a 20-byte text gives its first 9, and the mark fills bytes 1019 to 1023.
  // The mark carries its own CR LF because later appends are dropped.
  std::copy_n(text.begin(), kRoom - size_, bytes_ + size_);
  std::copy(kCut.begin(), kCut.end(), bytes_ + kRoom);
  size_ = kCapacity;
}

void StopReport::append(std::int64_t number) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void stop_on_request(void (*action)(StopReport& report)) {
  // Both variables are set before the handler is installed, as a request may arrive right after.
  request_action = action;
  errors_on_terminal = platform::is_terminal(platform::kErrorOutput);
  platform::on_stop_request(stop_at_request);
}

}  // namespace ophryx
