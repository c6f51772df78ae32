// The programs in an environment that works against them: closed standard
// streams, FIFOs, file-size limits, hostile names, front ends on pipes. In
// every case each table on disk holds whole lines only, and nothing hangs.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kBintab = BINTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;

const std::string kFirstLine = " 1.00000000000000e+000\r\n";

// With the null device and, where the system lets a test hide it, without.
TEST(SafeTables, ClosedStandardStreamsNeverBecomeTables) {
  std::vector<bool> hiding = {false};
  if (!kWindows) hiding.push_back(true);  // Windows has no folder of devices to hide
  for (const bool hidden : hiding) {
    SCOPED_TRACE(hidden ? "/dev empty" : "/dev as it is");
    TempFolder without_console, without_errors;
    RunOptions closed_console(Console::closed);
    closed_console.hide_null_device = hidden;
    const ProgramRun run = run_program(kBintab, "1024\nc.tab s.tab hc hs\n", without_console.path(), closed_console);
    if (run.status == kNoNamespace) GTEST_SKIP() << "no mount namespace to hide /dev in";
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string cosines = read_file(without_console / "c.tab");
    EXPECT_EQ(cosines.size(), 256u * 24);  // no screen-clear, banner or progress bytes among the lines
    EXPECT_EQ(cosines.substr(0, 24), kFirstLine);
    EXPECT_EQ(read_file(without_console / "hc").size(), 256u * 24);

    RunOptions closed_errors;
    closed_errors.errors_closed = true;
    closed_errors.hide_null_device = hidden;
    // Every argument past 2^31 has its range message written on the error output.
    ASSERT_EQ(run_program(kMonosig, "sig.dat\n16 1\ns 1.0 3e38\n", without_errors.path(), closed_errors).status, 0);
    EXPECT_EQ(read_file(without_errors / "sig.dat").size(), 16u * 24);
  }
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

// With too few descriptors for a table and its claims, the name is refused
// and left as it was: absent, in either form. Under the sanitizers, whose
// check of an object's type needs a pipe of its own, from one more.
TEST(SafeTables, ANameThatCannotBeHeldIsLeftAsItWas) {
  SKIP_ON_WINDOWS("no limit on open descriptors");
#if defined(BUILT_WITH_SANITIZERS)
  const std::vector<int> limits = {5, 6};
#else
  const std::vector<int> limits = {4, 5, 6};
#endif
  for (const int limit : limits) {
    for (const bool listed : {false, true}) {
      SCOPED_TRACE("at most " + std::to_string(limit) + " descriptors" + (listed ? ", the arguments" : ", piped"));
      TempFolder folder;
      RunOptions few;
      few.open_file_limit = limit;
      if (listed) few.arguments = {"16", "c", "s", "hc", "hs"};
      const ProgramRun run = run_program(kBintab, listed ? "" : "16\nc s hc hs\n", folder.path(), few);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.errors.find("cannot be created: Too many open files"), std::string::npos) << run.errors;
      const std::vector<std::string> files = folder.files();
      // Piped, the tables named before the refused one stay, created as their names were read.
      if (listed || run.errors.find("\"c\" cannot") != std::string::npos) {
        EXPECT_EQ(files, std::vector<std::string>{});
      }
      for (const std::string& file : files) EXPECT_TRUE(file == "c" || file == "s") << file;
    }
  }
}

// 1000 bytes end inside the 42nd line of each twiddle table.
TEST(SafeTables, AFailedWriteLeavesOnlyWholeLines) {
  SKIP_ON_WINDOWS("no limit on the size of a file");
  TempFolder folder;
  RunOptions limited;
  limited.file_size_limit = 1000;
  const ProgramRun run = run_program(kBintab, "1024\nc s hc hs\n", folder.path(), limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("BINTAB: cannot write s: File too large\r\n"), std::string::npos) << run.errors;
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
                            "...\" is longer than 25 characters, and more than 1 MiB: the rest of it is left unread "
                            "(Enter the cosine twiddle table filename)\r\n");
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
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const ProgramRun run = converse_at_terminal(kBintab,
                                              {{"Enter the number of points -> ", "16 \x1b[2J/x\n"},
                                               {"Please type another name.\r\n\r\n  Enter the cosine twiddle table "
                                                "filename: ",
                                                "c s hc hs\n"}},
                                              folder.path());
  EXPECT_NE(run.output.find("Cannot create \\033[2J/x: No such file or directory. Please type another name.\r\n"),
            std::string::npos);
  EXPECT_EQ(run.output.find("\x1b[2J/x"), std::string::npos);
  EXPECT_EQ(run.status, 0);
}

// However the replies run out, the line names the program and the question.
TEST(SafeTables, TheEndOfTheRepliesNamesTheQuestion) {
  struct Case {
    std::string program, replies, question;
  } cases[] = {
      {kBintab, "", "Enter the number of points"},
      {kBintab, "16 c", "Enter the sine twiddle table filename"},
      {kMonosig, "sig 4 1", "Wave #1 (S)ine, (C)osine, (P)ulse or (R)andom"},
      {kMonosig, "sig 4 1 s", "Wave #1 Enter amplitude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies);
    TempFolder folder;
    const ProgramRun run = run_program(c.program, c.replies, folder.path());
    const std::string name = c.program == kBintab ? "BINTAB" : "MONOSIG";
    EXPECT_EQ(run.errors, name + ": the replies ended before \"" + c.question + "\"\r\n");
    EXPECT_EQ(run.status, 1);
  }
}

// An endless token and replies that cannot be read end the run at once.
TEST(SafeTables, RepliesThatCannotBeUsedEndTheRunAtOnce) {
  SKIP_ON_WINDOWS("no /dev/zero, and a folder cannot be a standard input");
  TempFolder folder;
  RunOptions zeros;
  zeros.input_file = "/dev/zero";
  const ProgramRun endless = run_program(kBintab, "", folder.path(), zeros);
  std::string nul_bytes;
  for (int i = 0; i < 64; ++i) nul_bytes += "\\000";
  EXPECT_EQ(endless.errors, "BINTAB: \"" + nul_bytes +
                                "...\" is longer than 64 characters, and more than 1 MiB: the rest of it is left unread "
                                "(Enter the number of points)\r\n");
  EXPECT_EQ(endless.status, 1);

  RunOptions a_folder;
  a_folder.input_file = folder.path();
  const ProgramRun unreadable = run_program(kBintab, "", folder.path(), a_folder);
  EXPECT_EQ(unreadable.errors, "BINTAB: cannot read the replies: Is a directory (Enter the number of points)\r\n");
  EXPECT_EQ(unreadable.status, 1);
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

// The tables of BINTAB for `points`, written alone.
struct Tables {
  std::string c, s, hc, hs;
  bool operator==(const Tables&) const = default;
};

Tables tables_in(const TempFolder& folder) {
  return {read_file(folder / "c"), read_file(folder / "s"), read_file(folder / "hc"), read_file(folder / "hs")};
}

Tables reference_tables(int points) {
  TempFolder folder;
  EXPECT_EQ(run_program(kBintab, std::to_string(points) + "\nc s hc hs\n", folder.path()).status, 0);
  return tables_in(folder);
}

const std::string kLongRun = "32766\nc s hc hs\n";  // 8191 lines in each table

const std::string kClaimedC =
    "BINTAB: \"c\" cannot be created: it is being written by another run (Enter the cosine twiddle table "
    "filename)\r\n";

// The first run waits with its console full while it holds c and s; the
// second names c too and is refused before it empties anything. Once the
// first has ended, c is free again.
TEST(SafeTables, ANameBeingWrittenByAnotherRunIsRefused) {
  SKIP_ON_WINDOWS("no signals to end a waiting run with");
  const Tables expected = reference_tables(32766);
  TempFolder folder;
  RunningProgram first(kBintab, kLongRun, folder.path(), Console::held_pipe);
  wait_until_still(folder / "c");
  const std::size_t held = read_file(folder / "c").size();

  const ProgramRun second = run_program(kBintab, "16\nc s hc hs\n", folder.path());
  EXPECT_EQ(second.errors, kClaimedC);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(read_file(folder / "c").size(), held);

  EXPECT_EQ(first.finish().status, 0);
  EXPECT_TRUE(tables_in(folder) == expected);
  EXPECT_EQ(run_program(kBintab, "16\nc s hc hs\n", folder.path()).status, 0);
}

// Started together, the runs either overlap, and one is refused, or follow
// each other: the tables are always those of one run, whole.
TEST(SafeTables, RunsStartedTogetherNeverMixTheirTables) {
  SKIP_ON_WINDOWS("no signals to end a waiting run with");
  const std::vector<Tables> expected = {reference_tables(30000), reference_tables(32766)};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TempFolder folder;
    RunningProgram first(kBintab, "30000\nc s hc hs\n", folder.path(), Console::file);
    RunningProgram second(kBintab, kLongRun, folder.path(), Console::file);
    for (const ProgramRun& run : {first.finish(), second.finish()}) {
      EXPECT_TRUE(run.status == 0 || (run.status == 1 && run.errors == kClaimedC)) << run.status << run.errors;
    }
    const Tables written = tables_in(folder);
    EXPECT_TRUE(written == expected[0] || written == expected[1]);
  }
}

#ifdef _WIN32
const std::vector<std::pair<int, std::string>> kStopSignals;  // Ctrl-C and Ctrl-Break instead
#else
const std::vector<std::pair<int, std::string>> kStopSignals = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
#endif

// Each stop signal, sent while BINTAB waits in the middle of its twiddle
// pass: whole leading lines of the right tables on disk, one line that says
// so, and the run ended by that signal.
TEST(SafeTables, AStopSignalLeavesWholeLinesAndSaysWhichTablesAreIncomplete) {
  SKIP_ON_WINDOWS("no signals");
  const Tables expected = reference_tables(32766);
  const std::regex report("BINTAB: stopped by (SIG[A-Z]+); incomplete tables: c \\(([0-9]+) of 8191 lines\\), s "
                          "\\(([0-9]+) of 8191 lines\\)\r\n");
  for (const auto& [signal, name] : kStopSignals) {
    SCOPED_TRACE(name);
    TempFolder folder;
    RunningProgram running(kBintab, kLongRun, folder.path(), Console::held_pipe);
    wait_until_still(folder / "c");
    running.send_signal(signal);
    const ProgramRun run = running.finish();
    EXPECT_EQ(run.signal, signal);
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(run.errors, parts, report, std::regex_constants::match_continuous)) << run.errors;
    const std::string rest = parts.suffix();
    EXPECT_TRUE(rest.empty() || rest.rfind("qemu: ", 0) == 0) << rest;  // an emulator's own line may follow
    EXPECT_EQ(parts[1], name);
    const std::size_t lines = std::stoul(parts[2]);
    EXPECT_EQ(parts[3], parts[2]);
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, 8191u);
    EXPECT_EQ(read_file(folder / "c"), expected.c.substr(0, lines * 24));
    EXPECT_EQ(read_file(folder / "s"), expected.s.substr(0, lines * 24));
    EXPECT_EQ(read_file(folder / "hc"), "");
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "s"}));
  }
}

// A console pipe that is full and non-blocking loses no byte: the writes
// wait for the reader, as reads wait for the writer.
TEST(SafeTables, ANonBlockingConsoleLosesNoOutput) {
  SKIP_ON_WINDOWS("no non-blocking pipes");
  TempFolder reference_folder, folder;
  const std::string expected = run_program(kBintab, kLongRun, reference_folder.path()).output;
  RunOptions non_blocking(Console::held_pipe);
  non_blocking.non_blocking_console = true;
  RunningProgram running(kBintab, kLongRun, folder.path(), non_blocking);
  wait_until_still(folder / "c");
  const ProgramRun run = running.finish();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(run.output == expected) << run.output.size() << " bytes of " << expected.size();
}

#if defined(HOSTILE_FLOATING_POINT_PATH) && defined(LINK_SWAPPED_BEFORE_OPEN_PATH)

RunOptions preloading(const char* library) {
  RunOptions options;
  options.environment = {std::string("LD_PRELOAD=") + library, "ASAN_OPTIONS=verify_asan_link_order=0"};
  return options;
}

// "x" becomes a link to the finished table c just before it is opened: the
// run sees that it opened c and refuses it, and c stays whole.
TEST(SafeTables, ANameSwappedForALinkBeforeItsOpeningIsJudgedByTheFileOpened) {
  TempFolder folder;
  const ProgramRun run = run_program(kBintab, "16\nc s x hs\n", folder.path(), preloading(LINK_SWAPPED_BEFORE_OPEN_PATH));
  EXPECT_EQ(run.errors,
            "BINTAB: \"x\" cannot be created: it was written already as c (Enter the half cosine coeff table filename)\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(line_count(read_file(folder / "c")), 4u);
  EXPECT_EQ(read_file(folder / "c").substr(0, 24), kFirstLine);
}

// A library that sets rounding toward zero and unmasks the x87 precision
// trap changes no byte of a signal made by every kind of wave, native path
// and all.
TEST(SafeTables, AFloatingPointEnvironmentLeftByALibraryChangesNoByte) {
  const std::string replies = "sig\n64 4\np 0.1 0 1\ns 0.7 3\nc 0.3 5.5\nr 0.5\n";
  TempFolder plain, spoiled;
  const ProgramRun expected = run_program(kMonosig, replies, plain.path());
  const ProgramRun run = run_program(kMonosig, replies, spoiled.path(), preloading(HOSTILE_FLOATING_POINT_PATH));
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, expected.output);
  EXPECT_EQ(read_file(spoiled / "sig"), read_file(plain / "sig"));
}

#endif

}  // namespace
}  // namespace ophryx::testing
