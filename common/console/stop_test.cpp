#include "common/console/stop.h"

#include <gtest/gtest.h>

#include <string>

namespace ophryx {
namespace {

// The faults of the arithmetic as every program reports them.
TEST(StopDeathTest, ATrappedFaultIsTheFloatingPointErrorStop) {
  struct Case {
    ArithmeticFault fault;
    int status;
    const char* message;
  } const cases[] = {
      {ArithmeticFault::invalid, 129, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
      {ArithmeticFault::divide_by_zero, 131, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n"},
      {ArithmeticFault::overflow, 132, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(report_arithmetic_fault(c.fault), ::testing::ExitedWithCode(c.status), c.message);
  }
}

TEST(Stop, ALossOfPrecisionIsReportedAndTheRunGoesOn) {
  ::testing::internal::CaptureStderr();
  report_arithmetic_fault(ArithmeticFault::sin_precision_lost);
  report_arithmetic_fault(ArithmeticFault::cos_precision_lost);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sin: TLOSS error\r\ncos: TLOSS error\r\n");
}

}  // namespace
}  // namespace ophryx
