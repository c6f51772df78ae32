#include "common/tables/table_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/console/console.h"
#include "test_support.h"

namespace ophryx {
namespace {

// A table of a run with the default options: text, written in place.
TableFile* create_table_file(const std::string& name, std::string& reason) {
  static Tables tables{TableOptions{}};
  return tables.create(name, reason);
}

// The layer remembers every file it created in the run, so the files of
// this suite stay on disk until its end: a file removed early could lend its
// identity to a later test's file.
class TableFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_ = new testing::TempFolder; }
  static void TearDownTestSuite() { delete suite_; }
  void SetUp() override {
    folder_ = *suite_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directory(folder_);
  }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  static std::string contents(const std::string& file) { return testing::read_file(file); }
  // Creates the table file, failing the test at once when it cannot.
  TableFile& create(const char* name) {
    std::string reason;
    TableFile* file = create_table_file(path(name), reason);
    if (file == nullptr) throw std::runtime_error("cannot create " + path(name) + ": " + reason);
    return *file;
  }

  static inline testing::TempFolder* suite_ = nullptr;
  std::filesystem::path folder_;
};

TEST_F(TableFileTest, LinesAreTwentyFourBytesEndingInCarriageReturnLineFeed) {
  TableFile& file = create("t");
  write_value_line(file, 1.0);
  write_value_line(file, -0.0);
  write_value_line(file, -0.5);
  close_table_file(file);
  EXPECT_EQ(contents(path("t")),
            " 1.00000000000000e+000\r\n 0.00000000000000e+000\r\n-5.00000000000000e-001\r\n");
}

TEST_F(TableFileTest, CreatingEmptiesAnExistingFileAtOnce) {
  std::ofstream(path("old")) << "older contents";
  TableFile& file = create("old");
  EXPECT_EQ(contents(path("old")), "");
  close_table_file(file);
  EXPECT_EQ(contents(path("old")), "");
}

// The disk is handed whole lines only: 21 of them, 504 bytes, at a time.
TEST_F(TableFileTest, LinesReachTheDiskWhenTheBufferFills) {
  TableFile& file = create("t");
  for (int i = 0; i < 20; ++i) write_value_line(file, i);
  EXPECT_EQ(std::filesystem::file_size(path("t")), 0u);
  write_value_line(file, 20.0);
  EXPECT_EQ(std::filesystem::file_size(path("t")), 21u * 24u);
  write_value_line(file, 21.0);
  EXPECT_EQ(std::filesystem::file_size(path("t")), 21u * 24u);
  close_table_file(file);
  EXPECT_EQ(std::filesystem::file_size(path("t")), 22u * 24u);
}

// A table written aside leaves its place among the open ones when it is
// closed, though its file waits for the commit: more tables than can be
// open at once are written one after another.
TEST_F(TableFileTest, TablesWrittenAsideOneAfterAnotherAreMoreThanCanBeOpen) {
  TableOptions options;
  options.aside = true;
  Tables tables(options);
  for (int i = 0; i < 6; ++i) {
    std::string reason;
    TableFile* file = tables.create(path(("t" + std::to_string(i)).c_str()), reason);
    ASSERT_NE(file, nullptr) << "table " << i << ": " << reason;
    write_value_line(*file, i);
    close_table_file(*file);
  }
  EXPECT_TRUE(tables.finish());
  EXPECT_EQ(contents(path("t5")), " 5.00000000000000e+000\r\n");
}

TEST_F(TableFileTest, EarlyStopWritesOutEveryOpenFile) {
  TableFile& first = create("a");
  TableFile& second = create("b");
  write_value_line(first, 2.0);
  close_all_table_files();
  EXPECT_EQ(contents(path("a")), " 2.00000000000000e+000\r\n");
  EXPECT_EQ(contents(path("b")), "");
  static_cast<void>(second);
}

// What a stop requested from outside does where it interrupts the run:
// every open table written out and closed, the incomplete ones named.
TEST_F(TableFileTest, AStopOnRequestWritesOutAndNamesTheIncompleteTables) {
  TableFile& planned = create("planned");
  create("unplanned");
  TableFile& complete = create("complete");
  plan_lines(planned, 30);
  plan_lines(complete, 1);
  for (int i = 0; i < 22; ++i) write_value_line(planned, i);  // 21 on disk, one buffered
  write_value_line(complete, 1.0);
  StopReport report;
  write_out_open_tables(report);
  EXPECT_EQ(report.text(), "incomplete tables: " + escaped(path("planned")) + " (22 of 30 lines), " +
                               escaped(path("unplanned")) + " (0 lines so far)");
  EXPECT_EQ(std::filesystem::file_size(path("planned")), 22u * 24u);
  EXPECT_EQ(contents(path("complete")), " 1.00000000000000e+000\r\n");

  StopReport nothing_open;
  write_out_open_tables(nothing_open);
  EXPECT_EQ(nothing_open.text(), "no table is incomplete");
}

// The report has a fixed size of 1024 bytes: what does not fit is cut, and
// the line still ends.
TEST(StopReport, CutsWhatDoesNotFit) {
  StopReport report;
  report.append(std::string(1000, 'x'));
  report.append(std::int64_t{1234567890});
  report.append("more");
  report.append(std::string(100, 'y'));
  report.append("ignored");
  EXPECT_EQ(report.text(), std::string(1000, 'x') + "1234567890more" + std::string(5, 'y') + "...\r\n");
}

TEST_F(TableFileTest, RefusesAFileOfThisRunUnderAnyName) {
  TableFile& file = create("same");
  std::filesystem::create_directories(folder_ / "sub");
  std::filesystem::create_hard_link(path("same"), path("link"));
  std::string reason;
  EXPECT_EQ(create_table_file(path("same"), reason), nullptr);
  EXPECT_EQ(create_table_file(path("link"), reason), nullptr);
  EXPECT_EQ(create_table_file((folder_ / "sub" / ".." / "same").generic_string(), reason), nullptr);
  EXPECT_EQ(reason, "it is open already as " + escaped(path("same")));
  close_table_file(file);
  EXPECT_EQ(create_table_file(path("same"), reason), nullptr);  // nor once it is finished
  EXPECT_EQ(reason, "it was written already as " + escaped(path("same")));
}

// The system gives the same error for both; the reason tells them apart.
TEST_F(TableFileTest, RefusesAFifoThatNothingReadsAndASocket) {
  SKIP_ON_WINDOWS("no FIFOs or sockets in folders");
  ASSERT_TRUE(testing::make_fifo(path("fifo")));
  std::string reason;
  EXPECT_EQ(create_table_file(path("fifo"), reason), nullptr);
  EXPECT_EQ(reason, "nothing reads it");
  ASSERT_TRUE(testing::make_socket(path("socket")));
  EXPECT_EQ(create_table_file(path("socket"), reason), nullptr);
  EXPECT_EQ(reason, "it is a socket, which cannot be opened as a file");
}

TEST_F(TableFileTest, GivesTheSystemsReasonWhenItCannotCreate) {
  std::string reason;
  EXPECT_EQ(create_table_file(path("missing/t"), reason), nullptr);
  EXPECT_EQ(reason, "No such file or directory");
  // A NUL byte typed into a name must not open the file named by what precedes it.
  EXPECT_EQ(create_table_file(path("t") + std::string(1, '\0') + "x", reason), nullptr);
  EXPECT_EQ(reason, "Invalid argument");
  EXPECT_FALSE(std::filesystem::exists(path("t")));
}

TEST_F(TableFileTest, DeviceFilesMayBeNamedTwice) {
  std::string reason;
  TableFile* first = create_table_file(testing::kNullDevice, reason);
  TableFile* second = create_table_file(testing::kNullDevice, reason);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  close_table_file(*first);
  close_table_file(*second);
}

TEST_F(TableFileTest, FailedWriteStopsTheRunWithStatusOne) {
  SKIP_ON_WINDOWS("no /dev/full");
  EXPECT_EXIT(
      {
        std::string reason;
        TableFile* full = create_table_file("/dev/full", reason);
        for (int i = 0; i < 100; ++i) write_value_line(*full, i);
      },
      ::testing::ExitedWithCode(1), "OPHRYX: cannot write /dev/full: No space left on device\r\n");
}

}  // namespace
}  // namespace ophryx
