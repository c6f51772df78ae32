#include "radix4/radix4_twiddle_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/console/console.h"
#include "test_support.h"

namespace ophryx {
namespace {

// A table of a run with the default options: text, written in place.
TableFile* create_table_file(const std::string& name, std::string& reason) {
  static Tables tables{TableOptions{}};
  return tables.create(name, reason);
}

using testing::read_file;

TEST(AllocateBitrev, GivesZeroFilledEntriesAndNoneForANegativeCount) {
  struct Case {
    std::int16_t entries;
    bool given;
  };
  const Case cases[] = {{-1, false}, {-32768, false}, {0, true}, {64, true}, {16383, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const auto block = allocate_bitrev(c.entries);
    ASSERT_EQ(block != nullptr, c.given);
    if (block) {
      EXPECT_TRUE(std::all_of(block.get(), block.get() + c.entries, [](std::int16_t e) { return e == 0; }));
    }
  }
}

std::unique_ptr<std::int16_t[]> exhausted_memory(std::int16_t) { return nullptr; }

// Runs the pass in a child whose console goes to a file, as a program would
// after creating its two twiddle tables; `quiet`: as with the replies as
// arguments.
[[noreturn]] void twiddle_pass_without_memory(const std::filesystem::path& folder, bool quiet) {
  if (quiet) make_console_quiet();
  // The standard output, descriptor 1, becomes the file, in binary mode.
  if (std::freopen((folder / "console").string().c_str(), "wb", stdout) == nullptr) std::_Exit(2);
  std::string reason;
  TableFile* cosines = create_table_file((folder / "ct").string(), reason);
  TableFile* sines = create_table_file((folder / "st").string(), reason);
  if (cosines == nullptr || sines == nullptr) std::_Exit(2);
  radix4_twiddle_pass(64, 3.141592653589793, *cosines, *sines, exhausted_memory);
  std::_Exit(0);  // not reached: the pass stops the run
}

TEST(Radix4TwiddlePassDeathTest, FailedAllocationStopsWithStatusOneAndEmptyTables) {
  const testing::DeathTestFolder temp;
  const std::filesystem::path& folder = temp.path();

  EXPECT_EXIT(twiddle_pass_without_memory(folder, false), ::testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(read_file(folder / "console"), "\r\nUnable to allocate memory for bitrev. array.\r\n");
  for (const char* name : {"ct", "st"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_EQ(read_file(folder / name), "") << name;
  }
}

// A quiet run still tells why it ended, on the error output.
TEST(Radix4TwiddlePassDeathTest, FailedAllocationOfAQuietRunIsToldOnTheErrorOutput) {
  const testing::DeathTestFolder temp;
  EXPECT_EXIT(twiddle_pass_without_memory(temp.path(), true), ::testing::ExitedWithCode(1),
              "^Unable to allocate memory for bitrev\\. array\\.\r\n$");
  EXPECT_EQ(read_file(temp.path() / "console"), "");
}

}  // namespace
}  // namespace ophryx
