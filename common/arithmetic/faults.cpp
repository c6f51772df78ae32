#include "common/arithmetic/faults.h"

#include <cstdlib>

namespace ophryx {

namespace {

FaultHook fault_hook = nullptr;

}  // namespace

void set_fault_hook(FaultHook hook) { fault_hook = hook; }

void trap(ArithmeticFault fault) {
  if (fault_hook != nullptr) fault_hook(fault);
  std::abort();  // a hook that returned: no result can be given
}

void report_precision_lost(ArithmeticFault fault) {
  if (fault_hook != nullptr) fault_hook(fault);
}

}  // namespace ophryx
