/*
 * Registers a hook during static initialization that exits on trapped faults and collects
 * precision losses for tests to read.
 */
#include "common/arithmetic/fault_hook_for_tests.h"

#include <cstdio>
#include <cstdlib>

namespace ophryx {

namespace {

void test_hook(ArithmeticFault fault) {
  switch (fault) {
    case ArithmeticFault::sin_precision_lost: recorded_precision_losses().push_back("sin"); return;
    case ArithmeticFault::cos_precision_lost: recorded_precision_losses().push_back("cos"); return;
    case ArithmeticFault::invalid: std::fputs("trapped: invalid\n", stderr); std::_Exit(129);
    case ArithmeticFault::divide_by_zero: std::fputs("trapped: divide by zero\n", stderr); std::_Exit(131);
    case ArithmeticFault::overflow: std::fputs("trapped: overflow\n", stderr); std::_Exit(132);
  }
}

// Initializing this constant runs the setter; fault_hook's own constant initialization comes
// earlier, so cannot undo it.
const bool hooked = (set_fault_hook(test_hook), true);

}  // namespace

std::vector<std::string>& recorded_precision_losses() {
  // Built on first call, so usable during static initialization; entries accumulate until a caller
  // clears them.
  static std::vector<std::string> losses;
  return losses;
}

}  // namespace ophryx
