#pragma once

namespace ophryx {

// What the arithmetic reports, through one hook that the layer above sets:
// - the three trapped floating-point faults (an invalid operation, a division
//   by zero, an overflow), after which no result can be given: the hook must
//   not return, and a run whose hook returns is aborted;
// - the total loss of precision of sin or cos past their range limit, after
//   which the function gives 0.0 and the computation goes on.
enum class ArithmeticFault { invalid, divide_by_zero, overflow, sin_precision_lost, cos_precision_lost };

using FaultHook = void (*)(ArithmeticFault fault);

// Sets the hook; without one a trapped fault aborts the run and a loss of
// precision goes unreported.
void set_fault_hook(FaultHook hook);

// For the arithmetic itself.
[[noreturn]] void trap(ArithmeticFault fault);
void report_precision_lost(ArithmeticFault fault);

}  // namespace ophryx
