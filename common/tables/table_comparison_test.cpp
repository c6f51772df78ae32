#include "common/tables/table_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "test_support.h"

namespace ophryx {
namespace {

TEST(UnitsInTheLastPlace, CountTheDoublesBetweenTwoValuesThroughZero) {
  constexpr double kTiniest = std::numeric_limits<double>::denorm_min();
  struct Case {
    double a, b;
    std::uint64_t units;
  } cases[] = {
      {1.0, 1.0, 0},
      {0.0, -0.0, 0},
      {1.0, std::nextafter(1.0, 2.0), 1},
      {std::nextafter(1.0, 0.0), 1.0, 1},  // the step below 1 is half the step above
      {-kTiniest, kTiniest, 2},
      {-1.0, -std::nextafter(1.0, 2.0), 1},
      {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 2 * 0x7FEFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " " + ::testing::PrintToString(c.b));
    EXPECT_EQ(units_in_the_last_place_apart(c.a, c.b), c.units);
    EXPECT_EQ(units_in_the_last_place_apart(c.b, c.a), c.units);
  }
}

// The least tolerance of two digits that passes a difference: rounded up
// past the nearest where that would not pass, through a power of ten, and
// none where no tolerance can be typed or the file passes.
TEST(DifferenceText, TellsTheLeastToleranceThatPasses) {
  const std::string kBy = "by at most 3 units in the last place, ";
  const struct {
    double difference, largest;
    bool passes;
    std::string text;
  } cases[] = {
      {1e-15, 1.0, false, "1.0e-15 of the table's largest magnitude, within --tolerance=1.0e-15"},
      {1.04e-15, 1.0, false, "1.0e-15 of the table's largest magnitude, within --tolerance=1.1e-15"},
      {9.94e-15, 1.0, false, "9.9e-15 of the table's largest magnitude, within --tolerance=1.0e-14"},
      {9.96e-15, 1.0, false, "1.0e-14 of the table's largest magnitude, within --tolerance=1.0e-14"},
      {3.0, 1.5, false, "2.0e+00 of the table's largest magnitude, within --tolerance=2.0e+00"},
      {1.0e-15, 0.5, false, "2.0e-15 of the table's largest magnitude, within --tolerance=2.0e-15"},
      {1.0e-15, 1.0, true, "1.0e-15 of the table's largest magnitude"},
      {1.0, 0.0, false, "and the table's largest magnitude is 0"},
      {1e300, 1e-300, false, "inf of the table's largest magnitude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(difference_text(3, c.difference, c.largest, c.passes), kBy + c.text);
  }
  EXPECT_EQ(difference_text(1, 1.0, 1.0, false).substr(0, 32), "by at most 1 unit in the last pl");
}

// A line that is no number, and a torn last line, are shown as they are;
// a torn last line makes the file shorter than the table.
TEST(TableComparison, ShowsALineOnFileThatIsNoNumberAndATornLastLine) {
  const testing::TempFolder folder;
  const std::string one = " 1.00000000000000e+000\r\n";
  const std::string name = ophryx::quoted((folder / "t").string());
  struct Case {
    std::string file;
    std::string report;
  } cases[] = {
      {"not a number at all!!!\r\n" + one + one,
       " differs (not a number) from line 1: \"not a number at all!!!\" on file, \" 1.00000000000000e+000\" "
       "right; 1 line differs\r\n"},
      {one + one + " 1.0",
       " differs (shorter) from line 3: the file ends inside it, \" 1.0\" on file, \" 1.00000000000000e+000\" "
       "right; 1 line differs\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::write_file(folder / "t", c.file);
    TableComparison comparison((folder / "t").string());
    for (int line = 0; line < 3; ++line) comparison.compare(one, 1.0);
    EXPECT_EQ(comparison.finish(), name + c.report);
    EXPECT_FALSE(comparison.passes());
  }
}

// Only regular files are read: the null device and a FIFO differ for what
// they are; a folder cannot be read, as the system says.
TEST(TableComparison, ReadsRegularFilesOnly) {
  const testing::TempFolder folder;
  struct Case {
    std::string name;
    std::string difference;
  };
  std::vector<Case> cases = {
      {testing::kNullDevice, "it is not a regular file"},
      {folder.path().string(),
       std::string("it cannot be read (") + (testing::kWindows ? "Permission denied" : "Is a directory") + ")"},
  };
  if (testing::make_fifo(folder / "fifo")) cases.push_back({(folder / "fifo").string(), "it is not a regular file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableComparison comparison(c.name);
    comparison.compare(" 1.00000000000000e+000\r\n", 1.0);
    EXPECT_EQ(comparison.finish(),
              ophryx::quoted(c.name) + " differs (unreadable) from line 1: " + c.difference + "; 1 line differs\r\n");
    EXPECT_FALSE(comparison.passes());
  }
}

}  // namespace
}  // namespace ophryx
