// The programs in an environment that works against them: closed standard
// streams, FIFOs, file-size limits, hostile names, front ends on pipes. In
// every case each table on disk holds whole lines only, and nothing hangs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kBintab = BINTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;

const std::string kFirstLine = " 1.00000000000000e+000\r\n";

TEST(SafeTables, ClosedStandardStreamsNeverBecomeTables) {
  TempFolder without_console, without_errors;
  ASSERT_EQ(run_program(kBintab, "1024\nc.tab s.tab hc hs\n", without_console.path(), Console::closed).status, 0);
  const std::string cosines = read_file(without_console / "c.tab");
  EXPECT_EQ(cosines.size(), 256u * 24);  // no screen-clear, banner or progress bytes among the lines
  EXPECT_EQ(cosines.substr(0, 24), kFirstLine);

  RunOptions closed_errors;
  closed_errors.errors_closed = true;
  // Every argument past 2^31 has its range message written on the error output.
  ASSERT_EQ(run_program(kMonosig, "sig.dat\n16 1\ns 1.0 3e38\n", without_errors.path(), closed_errors).status, 0);
  EXPECT_EQ(read_file(without_errors / "sig.dat").size(), 16u * 24);
}

TEST(SafeTables, AFifoThatNothingReadsIsRefusedAtOnce) {
  TempFolder folder;
  SKIP_ON_WINDOWS("no FIFOs");
  ASSERT_TRUE(make_fifo(folder / "pipe"));
  const ProgramRun run = run_program(kBintab, "16\npipe s hc hs\n", folder.path());
  EXPECT_EQ(run.errors,
            "BINTAB: \"pipe\" cannot be created: nothing reads it (Enter the cosine twiddle table filename)\r\n");
  EXPECT_EQ(run.status, 1);
}

// 1000 bytes end inside the 42nd line of each twiddle table.
TEST(SafeTables, AFailedWriteLeavesOnlyWholeLines) {
  SKIP_ON_WINDOWS("no limit on the size of a file");
  TempFolder folder;
  RunOptions limited;
  limited.file_size_limit = 1000;
  const ProgramRun run = run_program(kBintab, "1024\nc s hc hs\n", folder.path(), limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("Cannot write s: File too large\r\n"), std::string::npos) << run.errors;
  for (const char* name : {"c", "s"}) {
    const std::string table = read_file(folder / name);
    EXPECT_EQ(table.size(), 41u * 24) << name;
    EXPECT_EQ(table.substr(table.size() - 2), "\r\n") << name;
  }
}

TEST(SafeTables, AnOverlongNameIsRefusedWithoutBeingStored) {
  TempFolder folder;
  const ProgramRun run = run_program(kBintab, "16 " + std::string(10'000'000, 'x') + " s hc hs\n", folder.path());
  EXPECT_EQ(run.errors, "BINTAB: \"" + std::string(64, 'x') +
                            "...\" is longer than 25 characters (Enter the cosine twiddle table filename)\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

// A name that designates one of the run's own files would empty it.
TEST(SafeTables, NamesOfTheRunsOwnFilesAreRefused) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"16 c s c s\n",
       "BINTAB: \"c\" cannot be created: it was written already as c (Enter the half cosine coeff table filename)\r\n"},
      {"16 /dev/stdin s hc hs\n",
       "BINTAB: \"/dev/stdin\" cannot be created: it is this run's standard input (Enter the cosine twiddle table "
       "filename)\r\n"},
      {"16 c /dev/stdout hc hs\n",
       "BINTAB: \"/dev/stdout\" cannot be created: it is this run's standard output (Enter the sine twiddle table "
       "filename)\r\n"},
  };
  TempFolder twice;
  run_program(kBintab, "16 c s c s\n", twice.path());
  EXPECT_EQ(line_count(read_file(twice / "c")), 4u);
  EXPECT_EQ(read_file(twice / "c").substr(0, 24), kFirstLine);  // the finished twiddle table is intact
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.input.find("/dev/") != std::string::npos) SKIP_ON_WINDOWS("no /dev/stdin or /dev/stdout");
    TempFolder folder;
    const ProgramRun run = run_program(kBintab, c.input, folder.path());
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.find(" 1.00000000000000e+000\r\n"), std::string::npos);  // no table line in the log
  }
}

TEST(SafeTables, ControlBytesOfARefusedNameAreShownEscaped) {
  SKIP_ON_WINDOWS(kNoTerminal);
  TempFolder folder;
  const ProgramRun run = run_program(kBintab, "16 \x1b[2J/x\nc s hc hs\n", folder.path(), Console::terminal);
  EXPECT_NE(run.output.find("Cannot create \\033[2J/x: No such file or directory. Please type another name.\r\n"),
            std::string::npos);
  EXPECT_EQ(run.output.find("\x1b[2J/x"), std::string::npos);
  EXPECT_EQ(run.status, 0);
}

// A front end that waits for each prompt before it writes the reply, on a
// non-blocking pipe: every prompt must arrive, and waiting for a reply is not
// the end of the input.
TEST(SafeTables, AFrontEndOnPipesSeesEachPromptBeforeItReplies) {
  TempFolder folder;
  const ProgramRun run = converse_over_pipes(kBintab,
                                             {
                                                 {"Enter the number of points -> ", "16\n"},
                                                 {"Enter the cosine twiddle table filename: ", "c\n"},
                                                 {"Enter the sine twiddle table filename: ", "s\n"},
                                                 {"Enter the half cosine coeff table filename: ", "hc\n"},
                                                 {"Enter the half sine coeff table filename: ", "hs\n"},
                                             },
                                             folder.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.errors, "");
  for (const char* name : {"c", "s", "hc", "hs"}) EXPECT_EQ(line_count(read_file(folder / name)), 4u) << name;
}

}  // namespace
}  // namespace ophryx::testing
