#include "common/passes/sine_cosine_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace ophryx {
namespace {

// A table of a run with the default options: text, written in place.
TableFile* create_table_file(const std::string& name, std::string& reason) {
  static Tables tables{TableOptions{}};
  return tables.create(name, reason);
}

// The most negative count, whose count - 1 wraps to 32767 in 16 bits, writes
// nothing like every other count of zero or less.
TEST(SineCosinePass, ACountOfZeroOrLessWritesNothing) {
  const testing::TempFolder folder;
  for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(count);
    // The count goes into the file names (c0, c-1, c-32768), so that a case never reads a file
    // left by another.
    const std::string name = std::to_string(count);
    std::string reason;
    TableFile* cosines = create_table_file((folder / ("c" + name)).string(), reason);
    TableFile* sines = create_table_file((folder / ("s" + name)).string(), reason);
    // An ASSERT leaves the test here, before a null pointer is dereferenced below.
    ASSERT_TRUE(cosines != nullptr && sines != nullptr) << reason;
    sine_cosine_pass(*cosines, *sines, count, 0.5, std::nullopt);
    close_table_file(*cosines);
    close_table_file(*sines);
    EXPECT_EQ(testing::read_file(folder / ("c" + name)), "");
  }
}

// A table in memory: what a pass writes to it, and the lines it plans.
class TableInMemory final : public TableFile {
 public:
  void write(double value) override { values.push_back(value); }
  void plan_lines(int lines) override { planned = lines; }
  void close() override { closed = true; }
  bool is_open() const override { return !closed; }
  std::vector<double> values;
  int planned = -1;
  bool closed = false;
};

// Each step's sine and cosine, the scale applied to the value and not to
// the angle; the count told before the first line; the tables left open.
TEST(SineCosinePass, WritesEachAnglesSineAndCosineScaledAndPlansTheLines) {
  TableInMemory cosines, sines;
  sine_cosine_pass(cosines, sines, 3, 0.5, 0.25);
  EXPECT_EQ(cosines.planned, 3);
  EXPECT_EQ(sines.planned, 3);
  EXPECT_EQ(cosines.values, (std::vector<double>{0.25, 0.25 * 0.87758256189037276, 0.25 * 0.54030230586813977}));
  EXPECT_EQ(sines.values, (std::vector<double>{0.0, 0.25 * 0.47942553860420301, 0.25 * 0.8414709848078965}));
  EXPECT_FALSE(cosines.closed || sines.closed);
}

// Half length 4: entries 0 and 1 at angles 0 and pi/4, times 0.5 or 1/8.
TEST(SineCosinePass, TheCoefficientPassScalesBothTables) {
  const testing::TempFolder folder;
  struct Case {
    CoefficientScale scale;
    const char* cosines;
  } const cases[] = {
      {CoefficientScale::half, " 5.00000000000000e-001\r\n 3.53553390593274e-001\r\n"},
      {CoefficientScale::inverse_length, " 1.25000000000000e-001\r\n 8.83883476483185e-002\r\n"},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(run), other = "s" + std::to_string(run++);
    std::string reason;
    TableFile* cosines = create_table_file((folder / name).string(), reason);
    TableFile* sines = create_table_file((folder / other).string(), reason);
    ASSERT_TRUE(cosines != nullptr && sines != nullptr) << reason;
    coefficient_pass(*cosines, *sines, 4, 3.141592653589793, c.scale);  // closes both
    EXPECT_EQ(testing::read_file(folder / name), c.cosines);
  }
}

}  // namespace
}  // namespace ophryx
