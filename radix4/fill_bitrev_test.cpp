#include "radix4/fill_bitrev.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ophryx {
namespace {

constexpr std::int16_t kUntouched = -7;  // marks entries beyond the list

std::vector<std::int16_t> filled(std::int16_t count, std::size_t spare = 4) {
  std::vector<std::int16_t> bitrev(static_cast<std::size_t>(count) + spare, kUntouched);
  fill_bitrev(count, bitrev.data());
  return bitrev;
}

TEST(FillBitrev, ListsBeginAsTheTablesOfEachLengthDo) {
  struct Case {
    std::int16_t count;
    std::vector<std::int16_t> first;
  };
  const Case cases[] = {
      {1, {0}},
      {2, {0, 1}},
      {4, {0, 2, 1, 3}},
      {16, {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}},  // N = 128
      {64, {0, 32, 16, 48, 8, 40, 24, 56, 4, 36, 20, 52}},           // N = 512
      {256, {0, 128, 64, 192, 32, 160}},                              // N = 2048
      {1024, {0, 512, 256, 768, 128, 640}},                           // N = 8192
      // Counts that are not powers of two repeat indices but still stop.
      {3, {0, 1, 0}},
      {6, {0, 3, 1, 4, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::vector<std::int16_t> bitrev = filled(c.count);
    EXPECT_EQ(std::vector<std::int16_t>(bitrev.begin(), bitrev.begin() + c.first.size()), c.first);
  }
}

// 4095 is the largest count a 16-bit length gives (N = 32766).
TEST(FillBitrev, WritesNothingBeyondCountEntries) {
  for (std::int16_t count : {0, 1, 3, 6, 16, 1000, 4095}) {
    SCOPED_TRACE(count);
    const std::vector<std::int16_t> bitrev = filled(count);
    EXPECT_EQ(std::vector<std::int16_t>(bitrev.begin() + count, bitrev.end()),
              std::vector<std::int16_t>(4, kUntouched));
  }
}

// For a power of two every entry is its index with the low bits reversed;
// 2048 (N = 16384) is the largest such count a 16-bit length gives.
TEST(FillBitrev, PowersOfTwoGiveTheBitReversalPermutation) {
  for (int bits : {3, 5, 10, 11}) {
    SCOPED_TRACE(bits);
    const std::vector<std::int16_t> bitrev = filled(static_cast<std::int16_t>(1 << bits));
    for (int i = 0; i < (1 << bits); ++i) {
      int reversed = 0;
      for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
      ASSERT_EQ(bitrev[i], reversed) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace ophryx
