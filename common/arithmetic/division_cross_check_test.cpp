// The 64-bit division of `Extended` (`divide_normalized_64`: the
// processor's divq on x86-64) against the digit-by-digit one, which the
// exhaustive tests check only at 8 bits, and both against the definition
// high * 2^64 + low = quotient * divisor + remainder, remainder < divisor.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/arithmetic/wide_integer.h"

namespace ophryx {
namespace {

// Empty when the two agree and satisfy the definition; else what went wrong.
std::string mismatch(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  const QuotientRemainder processor = divide_normalized_64(high, low, divisor);
  const QuotientRemainder digits = divide_normalized_by_digits<64>(high, low, divisor);
  const u128 dividend = (static_cast<u128>(high) << 64) | low;
  const bool exact = multiply_wide(digits.quotient, divisor) + digits.remainder == dividend && digits.remainder < divisor;
  if (processor.quotient == digits.quotient && processor.remainder == digits.remainder && exact) return {};
  std::ostringstream text;
  text << std::hex << "(" << high << " * 2^64 + " << low << ") / " << divisor << ": processor " << processor.quotient
       << " rest " << processor.remainder << ", digits " << digits.quotient << " rest " << digits.remainder;
  return text.str();
}

// Every word made of a pattern of its top 3 bits, one of its bottom 3
// bits, and between them each 32-bit half (the digits of the division)
// filled with zeros or ones.
std::vector<std::uint64_t> edge_words() {
  std::vector<std::uint64_t> words;
  constexpr std::uint64_t kUpperFill = 0x1FFFFFFF00000000, kLowerFill = 0x00000000FFFFFFF8;
  for (std::uint64_t top = 0; top < 8; ++top) {
    for (std::uint64_t bottom = 0; bottom < 8; ++bottom) {
      for (const std::uint64_t upper : {std::uint64_t{0}, kUpperFill}) {
        for (const std::uint64_t lower : {std::uint64_t{0}, kLowerFill}) words.push_back((top << 61) | upper | lower | bottom);
      }
    }
  }
  return words;
}

// Every divisor with its top bit set (the normalisation), every high word
// below it (and the largest, divisor - 1), every low word.
TEST(DivisionCrossCheck, EdgeOperands) {
  const std::vector<std::uint64_t> words = edge_words();
  std::uint64_t cases = 0;
  for (const std::uint64_t divisor : words) {
    if (divisor >> 63 == 0) continue;
    std::vector<std::uint64_t> highs = {divisor - 1};
    for (const std::uint64_t high : words) {
      if (high < divisor - 1) highs.push_back(high);
    }
    for (const std::uint64_t high : highs) {
      for (const std::uint64_t low : words) {
        ++cases;
        const std::string wrong = mismatch(high, low, divisor);
        ASSERT_TRUE(wrong.empty()) << wrong;
      }
    }
  }
  std::cout << cases << " edge divisions\n";
}

// 10^8 random operands within the normalisation (a long run).
TEST(DivisionCrossCheck, RandomOperands) {
  constexpr std::uint64_t kSeed = 20261226;
  constexpr long kDivisions = 100'000'000;
  std::mt19937_64 random(kSeed);
  for (long draw = 0; draw < kDivisions; ++draw) {
    const std::uint64_t divisor = random() | (std::uint64_t{1} << 63);
    std::uint64_t high = random();
    if (high >= divisor) high -= divisor;  // below 2^63 <= divisor
    const std::uint64_t low = random();
    const std::string wrong = mismatch(high, low, divisor);
    ASSERT_TRUE(wrong.empty()) << wrong << " (seed " << kSeed << ", draw " << draw << ")";
  }
  std::cout << kDivisions << " random divisions, seed " << kSeed << "\n";
}

}  // namespace
}  // namespace ophryx
