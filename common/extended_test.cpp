#include "common/extended.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace ophryx {
namespace {

TEST(Extended, CarriesSixtyFourBitsBetweenStores) {
  struct Case {
    const char* what;
    double got, expected;
  } cases[] = {
      // 1 + 2^-60 survives inside, so subtracting 1 again gives 2^-60, not 0.
      {"intermediate keeps bits", ((Extended(1.0) + 0x1p-60) - 1.0).to_double(), 0x1p-60},
      // beyond 64 bits the sum is rounded before it is stored
      {"64-bit rounding", ((Extended(1.0) + 0x1p-65) - 1.0).to_double(), 0.0},
      // 2*pi/10407: one rounding to 64 bits, then to double, is one unit above
      // the quotient rounded directly to double.
      {"twiddle step of 20814 points", ((Extended(0x1.921fb54442d18p+1) * 2.0) / 10407).to_double(),
       0x1.3c896cdce7f8cp-11},
      // 1 + 2^-53 + 2^-70 rounds to 1 + 2^-53 in 64 bits, a tie that the store
      // takes to even; rounded straight to double it would be 1 + 2^-52.
      {"rounded twice", (Extended(1.0) + (0x1p-53 + 0x1p-70)).to_double(), 1.0},
      {"too large for a double only on the way", ((Extended(DBL_MAX) * 2.0) / 4.0).to_double(), DBL_MAX / 2},
      {"integer operands are exact", (Extended(-32768) * 3).to_double(), -98304.0},
      {"underflow is not trapped", (Extended(DBL_MIN) / 4096.0).to_double(), DBL_MIN / 4096.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(ExtendedDeathTest, TrappedFaultsEndTheRunWithTheirCode) {
  EXPECT_EXIT((Extended(1.0) / 0).to_double(), testing::ExitedWithCode(131), "M6103: MATH\r\n- floating-point error: divide by 0\r\n");
  EXPECT_EXIT((Extended(0.0) / 0.0).to_double(), testing::ExitedWithCode(129), "M6101: MATH\r\n- floating-point error: invalid\r\n");
  EXPECT_EXIT((Extended(DBL_MAX) * 2.0).to_double(), testing::ExitedWithCode(132), "M6104: MATH\r\n- floating-point error: overflow\r\n");
  // 2^16384 leaves the 64-bit format itself, before any store.
  EXPECT_EXIT(
      {
        Extended x = 0x1p1023;
        for (int i = 0; i < 5; ++i) x = x * x;  // 2^2046, 2^4092, 2^8184, 2^16368, then 2^32736
      },
      testing::ExitedWithCode(132), "\r\nrun-time error M6104");
}

}  // namespace
}  // namespace ophryx
