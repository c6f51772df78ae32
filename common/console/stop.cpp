/*
 * Ends a run early by two paths. A fatal fault, or a call of `stop_program`, runs the actions that
 * `at_stop` registered, flushes the console and exits; a request from outside builds one message
 * in a fixed buffer and writes it. Both paths read what to do from the run's StopRegistry, so it
 * has to be filled beforehand.
 */
#include "common/console/stop.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "common/console/console.h"
#include "common/console/run_state.h"
#include "common/platform/platform.h"

namespace ophryx {

namespace {

// The trapped faults as the run-time error code M61nn numbers them, and
// their texts.
struct TrappedFault {
  int nn;
  const char* text;
};

// The two precision losses never come here: `report_arithmetic_fault` returns on them first.
TrappedFault trapped(ArithmeticFault fault) {
  switch (fault) {
    case ArithmeticFault::invalid: return {1, "invalid\r\n"};
    case ArithmeticFault::divide_by_zero: return {3, "divide by 0\r\n"};
    default: return {4, "overflow\r\n"};
  }
}

[[noreturn]] void floating_point_error_stop(ArithmeticFault fault) {
  const TrappedFault error = trapped(fault);
  // One digit is made from `nn`, so it must stay below 10: overflow (4) gives "M6104" and exit
  // status 132.
  const char code[] = {'M', '6', '1', '0', static_cast<char>('0' + error.nn), '\0'};
  write_error_output("\r\n");
  write_error_output("run-time error ");
  write_error_output(code);
  write_error_output(": MATH\r\n- floating-point error: ");
  write_error_output(error.text);
  stop_program(128 + error.nn);
}

// Where a request interrupts the run: nothing here allocates.
void stop_at_request(const char* request) {
  // `stop_on_request` has already made the run's state, so this call allocates nothing.
  const StopRegistry& registry = run_state().stop;
  StopReport report;
  if (registry.errors_on_terminal) report.append("\r\n");
  report.append(program_name());
  report.append(": stopped by ");
  report.append(request);
  report.append("; ");
  if (registry.on_request != nullptr) registry.on_request(report);
  report.append("\r\n");
  // Lost when the error output takes nothing (a full pipe nobody reads).
  platform::write_in_stop(platform::kErrorOutput, report.text().data(), report.text().size());
}

}  // namespace

// Slots fill from the front and run in that order; an action given twice is kept once.
void at_stop(void (*action)()) {
  for (auto& slot : run_state().stop.actions) {
    if (slot == action) return;
    if (slot == nullptr) {
      slot = action;
      return;
    }
  }
  write_error_output("at_stop: no room for another action\r\n");
  std::abort();
}

void stop_program(int status) {
  platform::end_at_any_stop_request();  // the tables are being closed already
  for (auto action : run_state().stop.actions) {
    if (action != nullptr) action();
  }
  flush_console();
  // Runs no exit handlers or static destructors, so the console has to be flushed before it.
  std::_Exit(status);
}

void report_arithmetic_fault(ArithmeticFault fault) {
  switch (fault) {
    case ArithmeticFault::sin_precision_lost: write_error_output("sin: TLOSS error\r\n"); return;
    case ArithmeticFault::cos_precision_lost: write_error_output("cos: TLOSS error\r\n"); return;
    default: floating_point_error_stop(fault);
  }
}

void StopReport::append(std::string_view text) {
  constexpr std::string_view kCut = "...\r\n";
  constexpr std::size_t kRoom = kCapacity - kCut.size();
  // Only a cut sets the size above `kRoom`, so later pieces are dropped, the closing line end too;
  // `kCut` brings its own. With 3 bytes of room left, "abcdef" ends as "abc...".
  if (size_ > kRoom) return;  // cut already
  if (text.size() <= kRoom - size_) {
    size_ = static_cast<std::size_t>(std::copy(text.begin(), text.end(), bytes_ + size_) - bytes_);
    return;
  }
  std::copy_n(text.begin(), kRoom - size_, bytes_ + size_);
  std::copy(kCut.begin(), kCut.end(), bytes_ + kRoom);
  size_ = kCapacity;
}

void StopReport::append(std::int64_t number) {
  // The longest 64-bit number takes 20 characters, sign included.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void stop_on_request(void (*action)(StopReport& report)) {
  run_state().stop.on_request = action;
  run_state().stop.errors_on_terminal = platform::is_terminal(platform::kErrorOutput);
  // Comes last, so that a request finds the action and the terminal flag set.
  platform::on_stop_request(stop_at_request);
}

}  // namespace ophryx
