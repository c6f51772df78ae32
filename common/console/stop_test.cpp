#include "common/console/stop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "common/platform/platform.h"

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

#ifndef _WIN32

const char* stage = "";

void tell_stage(StopReport& report) { report.append(stage); }

// A request that comes while a table's write is being recorded waits for
// the record, and is acted on as the delay ends.
TEST(StopDeathTest, ARequestWithinADelayIsActedOnWhenTheDelayEnds) {
  EXPECT_EXIT(
      {
        stop_on_request(tell_stage);
        platform::delay_stop_requests();
        std::raise(SIGTERM);
        stage = "recorded";
        platform::allow_stop_requests();
        stage = "too late";
        std::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "^OPHRYX: stopped by SIGTERM; recorded\r\n$");
}

// A second request ends the run at once by its own default action, in the
// middle of the stop, while the first one waits for a delay to end, or once
// an early stop has begun closing the tables.
TEST(StopDeathTest, ASecondRequestEndsTheRunAtOnce) {
  EXPECT_EXIT(
      {
        stop_on_request([](StopReport&) { std::raise(SIGINT); });
        std::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGINT), "^$");
  EXPECT_EXIT(
      {
        stop_on_request(tell_stage);
        platform::delay_stop_requests();
        std::raise(SIGTERM);
        std::raise(SIGUSR1);
        platform::allow_stop_requests();
      },
      ::testing::KilledBySignal(SIGUSR1), "^$");
  EXPECT_EXIT(
      {
        stop_on_request(tell_stage);
        platform::end_at_any_stop_request();
        std::raise(SIGHUP);
      },
      ::testing::KilledBySignal(SIGHUP), "^$");
}

#endif

}  // namespace
}  // namespace ophryx
