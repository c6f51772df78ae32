#include "testsignal/noise.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ophryx {
namespace {

// The opening of the noise of every run; the second and fourth values come
// from states with bit 31 set, which the value leaves out.
TEST(NoiseGenerator, StartsFromStateOne) {
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  NoiseGenerator noise;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(noise.next(), expected[i]) << "value " << i;
}

TEST(NoiseGenerator, ValuesStayWithinFifteenBits) {
  NoiseGenerator noise;
  int low = 32767, high = 0;
  for (int i = 0; i < 100000; ++i) {
    const int value = noise.next();
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 32767);
}

}  // namespace
}  // namespace ophryx
