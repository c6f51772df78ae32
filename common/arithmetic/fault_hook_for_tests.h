#pragma once

#include <string>
#include <vector>

#include "common/arithmetic/faults.h"

namespace ophryx {

// The fault hook of the arithmetic's tests, set before any test runs: a
// trapped fault writes "trapped: <fault>" on the error output and ends the
// process with 128 + nn, nn being the fault's number in the run-time error
// code (1 invalid, 3 divide by zero, 4 overflow); a loss of precision is
// recorded by the function's name.
std::vector<std::string>& recorded_precision_losses();

}  // namespace ophryx
