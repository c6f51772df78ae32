// Programs run in turn on one input, a file or a pipe: each takes exactly
// its own replies, a refused one whole, and leaves every byte after them to
// the next, whatever the line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kBintab = BINTAB_PATH;
const std::string kBinrtab = BINRTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;

const std::string kPointsPrompt = "Enter the number of points -> ";
const std::string kCosineTwiddlePrompt = "\r\n  Enter the cosine twiddle table filename: ";

// One run of a turn: the replies that it must use up, no more and no less.
struct Turn {
  std::string program;
  std::string replies;
  int status;
};

std::string input_of(const std::vector<Turn>& turns) {
  std::string input;
  for (const Turn& turn : turns) input += turn.replies;
  return input;
}

// Where the input must stand after turn `last`. On a pipe nothing after a
// CR is read, so the LF of a CR LF pair that ends a run's replies is left to
// the next run, which skips it as white space.
long long offset_after(const std::vector<Turn>& turns, std::size_t last, bool through_pipe) {
  long long offset = 0;
  for (std::size_t i = 0; i <= last; ++i) offset += static_cast<long long>(turns[i].replies.size());
  const std::string& replies = turns[last].replies;
  const bool ends_in_cr_lf = replies.size() >= 2 && replies.compare(replies.size() - 2, 2, "\r\n") == 0;
  return through_pipe && ends_in_cr_lf ? offset - 1 : offset;
}

// Each run in turn must do byte for byte what it does alone on its own
// replies: the same console and error output, status and files.
TEST(SharedInput, EachProgramInTurnTakesExactlyItsOwnReplies) {
  const std::string long_number = std::string(66, '0') + "16";  // 68 characters, one token
  const std::string long_name = std::string(100, 'x');
  struct Case {
    std::string name;
    std::vector<Turn> turns;
  };
  const Case cases[] = {
      {"LF", {{kBintab, "16 c s hc hs\n", 0}, {kMonosig, "sig 8 1 s 1 1\n", 0}, {kBinrtab, "32\nc\ns\nhc\nhs\n", 0}}},
      {"CR", {{kBintab, "8 a b c d\r", 0}, {kMonosig, "sig\r8 1 s 1 1\r", 0}, {kBinrtab, "16\rc\rs\rhc\rhs\r", 0}}},
      {"CR LF",
       {{kBintab, "16 c s hc hs\r\n", 0}, {kMonosig, "sig 8\r\n1 s 1 1\r\n", 0}, {kBinrtab, "32\r\nc s\r\nhc hs\r\n", 0}}},
      {"a refused reply before a CR", {{kBintab, "12abc\r", 1}, {kBintab, "16 c s hc hs\r", 0}, {kMonosig, "", 1}}},
      {"a refused long number",
       {{kBintab, long_number + "\n", 1}, {kBintab, "16 c s hc hs\r\n", 0}, {kBinrtab, "8 c s hc hs\n", 0}}},
      {"a refused long name before a CR",
       {{kBintab, "16 c s " + long_name + "\r", 1}, {kBinrtab, "8\rc\rs\rhc\rhs\r", 0}, {kMonosig, "", 1}}},
      {"a refused long number at the end", {{kMonosig, "sig " + long_number, 1}, {kBintab, "", 1}, {kBinrtab, "", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProgramRun> alone;
    std::vector<TempFolder> alone_folders(c.turns.size());
    for (std::size_t i = 0; i < c.turns.size(); ++i) {
      alone.push_back(run_program(c.turns[i].program, c.turns[i].replies, alone_folders[i].path()));
    }
    for (const bool through_pipe : {false, true}) {
      SCOPED_TRACE(through_pipe ? "one pipe" : "one file");
      std::vector<TempFolder> folders(c.turns.size());
      std::vector<std::filesystem::path> paths;
      std::vector<std::string> programs;
      for (std::size_t i = 0; i < c.turns.size(); ++i) {
        paths.push_back(folders[i].path());
        programs.push_back(c.turns[i].program);
      }
      const std::vector<ProgramRun> runs = run_in_turn(programs, input_of(c.turns), paths, through_pipe);
      for (std::size_t i = 0; i < c.turns.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        EXPECT_EQ(runs[i].status, c.turns[i].status) << runs[i].errors;
        EXPECT_EQ(runs[i].status, alone[i].status);
        EXPECT_EQ(runs[i].errors, alone[i].errors);
        EXPECT_EQ(runs[i].output, alone[i].output);
        EXPECT_EQ(runs[i].input_offset, offset_after(c.turns, i, through_pipe));
        EXPECT_EQ(folders[i].files(), alone_folders[i].files());
        for (const std::string& name : alone_folders[i].files()) {
          EXPECT_EQ(read_file(folders[i] / name), read_file(alone_folders[i] / name)) << name;
        }
      }
    }
  }
}

// A front end that keeps its pipe open after the last reply: a CR ends that
// reply at once, so the run finishes without waiting for a byte after it.
TEST(SharedInput, ACrEndsTheLastReplyOnAnOpenPipeAtOnce) {
  TempFolder folder, alone;
  const ProgramRun run =
      converse_over_pipes(kBintab, {{kPointsPrompt, "16 c s hc hs\r"}, {"Finished\r\n", ""}}, folder.path());
  const ProgramRun expected = run_program(kBintab, "16 c s hc hs\r", alone.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, expected.output);
  EXPECT_EQ(folder.files(), alone.files());
  for (const std::string& name : alone.files()) EXPECT_EQ(read_file(folder / name), read_file(alone / name)) << name;
}

// Typed at a terminal, an over-long reply is read to its end: refused, and
// asked again, with nothing of it left over to drop.
TEST(SharedInput, AnOverlongReplyTypedAtATerminalIsReadToItsEnd) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const std::string long_name = std::string(100, 'x');
  const std::string refusal =
      std::string(64, 'x') + "...\r\nPlease type a file name of at most 25 characters.\r\n" + kCosineTwiddlePrompt;
  const ProgramRun run = converse_at_terminal(
      kBintab, {{kPointsPrompt, "4 " + long_name + "\n"}, {refusal, "ct st hc hs\n"}}, folder.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find(kCosineTwiddlePrompt + refusal + "  Enter the sine twiddle table filename: "),
            std::string::npos)
      << run.output;
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "hc", "hs", "st"}));
}

}  // namespace
}  // namespace ophryx::testing
