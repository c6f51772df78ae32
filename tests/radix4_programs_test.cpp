// QUADTAB and QUADRTAB run as built, with piped replies, in a fresh folder;
// the console output and every table file are compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kQuadtab = QUADTAB_PATH;
const std::string kQuadrtab = QUADRTAB_PATH;

const std::string kLengthPrompt = "\r\n Enter the FFT length: ";
const std::string kThinking = "\r\n\r\n\t    Thinking . . .";
const std::string kThinkingHard = "\r\n\r\n\t    Thinking hard . . .";
const std::string kNames = "ct st hc hs\n";

// The console text of each program up to its first prompt for a coefficient
// table, and from there to its first progress line.
struct Dialogue {
  std::string program;
  std::string until_twiddle_pass;
  std::string coefficient_prompts;
  std::string closing;
};

const Dialogue kForward = {
    kQuadtab,
    kClearScreen + "\r\n\t \t\t    QUADTAB \r\n" + "\t Cosine and Sine Table generator for ZEMRA4 \r\n" +
        "\r\nThis program generates the cosine and sine tables for the fast\r\n" +
        "RFFT program ZEMRA4 on the OPHRYX.  The length of the RFFTs\r\n" +
        "must be (a power of four)*2 and have at least 128 points.\r\n" + kLengthPrompt +
        "\r\n Name of Cosine table to be created: " + " Name of Sine table to be created: ",
    "\r\n\r\n  Enter the half cosine coeff table filename: "
    "  Enter the half sine coeff table filename: ",
    "\r\n    Done!\r\n\r\n",
};

const Dialogue kInverse = {
    kQuadrtab,
    kClearScreen + "\r\n\t \t\t    QUADRTAB \r\n" + "\t Cosine and Sine Table generator for ZEMRA4R \r\n" +
        "\r\nThis program generates the cosine and sine tables for the inverse\r\n" +
        "RFFT routine ZEMRA4R on the OPHRYX.  The length of the IRFFTs\r\n" +
        "can be twice any power of four and must be equal or greater than 128.\r\n" +
        "Note that the twiddle factor tables are identical to the ones used by\r\n" + "ZEMRA4.  \r\n" +
        kLengthPrompt + "\r\n Name of Cosine Twiddle Factor table to be created: " +
        " Name of Sine Twiddle Factor table to be created: ",
    "\r\n\r\n  Enter the (1/N)*cosine Conversion Coeff table filename: "
    "  Enter the (1/N)*sine Conversion Coeff table filename: ",
    "\r\n\r\n    Done!\r\n\r\n",
};

// The progress lines of a coefficient pass, built from the two tables it wrote.
std::string progress_lines(const std::string& sines, const std::string& cosines) {
  std::string lines;
  for (std::size_t i = 0; i < line_count(sines); ++i) {
    lines += std::to_string(i) + " : " + sines.substr(i * 24, 22) + " : " + cosines.substr(i * 24, 22) + "\r";
  }
  return lines;
}

// Line 1 of the sine coefficient table is 0 and line 32 is the last (i = 31).
// The values are those of the 64-bit sine and cosine with their pi/4
// reduction, checked against an independent high-precision evaluation.
TEST(Quadtab, LengthOneTwentyEightGivesTheWholeDialogueAndFourTables) {
  TempFolder folder;
  const ProgramRun run = run_program(kQuadtab, "128\n" + kNames, folder.path());
  const std::string ct = read_file(folder / "ct"), st = read_file(folder / "st");
  const std::string hc = read_file(folder / "hc"), hs = read_file(folder / "hs");

  EXPECT_EQ(run.output, kForward.until_twiddle_pass + kThinking + kForward.coefficient_prompts +
                            progress_lines(hs, hc) + kForward.closing);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "hc", "hs", "st"}));

  const std::string one = "1.00000000000000e+000", zero = "0.00000000000000e+000";
  const std::string r2 = "7.07106781186548e-001";  // both roundings of sqrt(1/2) print alike
  const std::string c8 = "9.23879532511287e-001", s8 = "3.82683432365090e-001";
  // Entries 0, 1, 2 hold r = 0, 8, 4; angles r×θ, 3r×θ, 2r×θ with θ = π/32.
  EXPECT_EQ(ct.substr(0, 9 * 24), table_lines({one, one, one, r2, "-" + r2, "6.12574227454310e-017", c8, s8, r2}));
  EXPECT_EQ(st.substr(0, 9 * 24), table_lines({zero, zero, zero, r2, r2, one, s8, c8, r2}));
  EXPECT_EQ(ct.size(), 48u * 24);
  EXPECT_EQ(st.size(), 48u * 24);

  ASSERT_EQ(hc.size(), 32u * 24);
  ASSERT_EQ(hs.size(), 32u * 24);
  EXPECT_EQ(hc.substr(0, 2 * 24), table_lines({"5.00000000000000e-001", "4.99397728102586e-001"}));
  EXPECT_EQ(hs.substr(0, 2 * 24), table_lines({zero, "2.45338371637090e-002"}));
  EXPECT_EQ(field_at(hc, 32), "2.45338371637091e-002");  // not the mirror of hs line 2
  EXPECT_EQ(field_at(hs, 32), "4.99397728102586e-001");
}

TEST(Quadrtab, LengthOneTwentyEightScalesTheCoefficientsByOneOverN) {
  TempFolder folder;
  const ProgramRun run = run_program(kQuadrtab, "128\n" + kNames, folder.path());
  const std::string hc = read_file(folder / "hc"), hs = read_file(folder / "hs");

  EXPECT_EQ(run.output, kInverse.until_twiddle_pass + kThinking + kInverse.coefficient_prompts +
                            progress_lines(hs, hc) + kInverse.closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(line_count(read_file(folder / "ct")), 48u);
  ASSERT_EQ(hc.size(), 32u * 24);
  ASSERT_EQ(hs.size(), 32u * 24);
  EXPECT_EQ(hc.substr(0, 2 * 24), table_lines({"7.81250000000000e-003", "7.80308950160291e-003"}));
  EXPECT_EQ(hs.substr(0, 2 * 24), table_lines({"0.00000000000000e+000", "3.83341205682953e-004"}));
  EXPECT_EQ(field_at(hc, 32), "3.83341205682954e-004");
  EXPECT_EQ(field_at(hs, 32), "7.80308950160291e-003");
}

TEST(Radix4, TwiddleTablesOfBothProgramsAreTheSame) {
  struct Case {
    const char* length;
    std::size_t lines;
  };
  for (const Case& c : {Case{"128", 48}, Case{"512", 192}, Case{"2048", 768}, Case{"8192", 3072}}) {
    SCOPED_TRACE(c.length);
    expect_same_twiddle_tables(kQuadtab, kQuadrtab, std::string(c.length) + "\n" + kNames, c.lines);
  }
}

// The long message needs a half length above 1024, after the halving.
TEST(Quadtab, ThinkingMessageFollowsTheHalfLength) {
  struct Case {
    const char* length;
    std::string message;
    std::size_t twiddles, coefficients;
  };
  const Case cases[] = {
      {"512", kThinking, 192, 128},
      {"2048", kThinking, 768, 512},
      {"8192", kThinkingHard, 3072, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TempFolder folder;
    const ProgramRun run = run_program(kQuadtab, std::string(c.length) + "\n" + kNames, folder.path());
    const std::string expected = kForward.until_twiddle_pass + c.message + kForward.coefficient_prompts;
    EXPECT_EQ(run.output.substr(0, expected.size()), expected);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(line_count(read_file(folder / "st")), c.twiddles);
    EXPECT_EQ(line_count(read_file(folder / "hs")), c.coefficients);
  }
}

// Only the lengths of the printed rule that fit in 16 bits are used: any
// other would give a bit-reversed list that is not a permutation, a division
// by zero or a negative allocation.
TEST(Radix4, LengthsOutsideTheRuleEndAScript) {
  for (const Dialogue* dialogue : {&kForward, &kInverse}) {
    for (const char* length : {"100", "129", "256", "2049", "16384", "1", "0", "-1", "-2", "-32768"}) {
      SCOPED_TRACE(dialogue->program + " " + length);
      TempFolder folder;
      const ProgramRun run = run_program(dialogue->program, std::string(length) + "\n" + kNames, folder.path());
      const std::string name = dialogue == &kForward ? "QUADTAB" : "QUADRTAB";
      EXPECT_EQ(run.output, dialogue->until_twiddle_pass.substr(0, dialogue->until_twiddle_pass.find(kLengthPrompt) +
                                                                       kLengthPrompt.size()));
      EXPECT_EQ(run.errors, name + ": \"" + length +
                                "\" is not one of the lengths 128, 512, 2048 and 8192 (Enter the FFT length)\r\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(folder.files(), std::vector<std::string>{});
    }
  }
}

TEST(Radix4, ALengthOutsideTheRuleTypedAtATerminalIsAskedAgain) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const ProgramRun run = converse_at_terminal(
      kQuadtab,
      {{kLengthPrompt, "100\n"},
       {"Please type one of the lengths 128, 512, 2048 or 8192.\r\n" + kLengthPrompt, "128 ct st hc hs\n"}},
      folder.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find(kLengthPrompt + "Please type one of the lengths 128, 512, 2048 or 8192.\r\n" +
                            kLengthPrompt + "\r\n Name of Cosine table"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(line_count(read_file(folder / "ct")), 48u);
}

// A finished twiddle table is not emptied again for a coefficient table.
TEST(Quadrtab, CoefficientTableCannotReplaceATwiddleTable) {
  TempFolder folder;
  const ProgramRun run = run_program(kQuadrtab, "128 ct st st hs\n", folder.path());
  EXPECT_EQ(run.errors,
            "QUADRTAB: \"st\" cannot be created: it was written already as st (Enter the (1/N)*cosine Conversion "
            "Coeff table filename)\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "st"}));
  EXPECT_EQ(line_count(read_file(folder / "st")), 48u);
}

// Names are kept in fields of 20 bytes; a name that is open already would
// be emptied under its own handle.
TEST(Quadtab, UnusableNamesEndAScript) {
  struct Case {
    std::string input;
    std::string error;
    std::vector<std::string> files;
  };
  const std::string longest = "abcdefghijklmnopqrs";  // 19 characters
  const Case cases[] = {
      {"128 " + longest + "t ct st hc hs\n",
       "QUADTAB: \"" + longest + "t\" is longer than 19 characters (Name of Cosine table to be created)\r\n", {}},
      {"128 ct ct st hc hs\n",
       "QUADTAB: \"ct\" cannot be created: it is open already as ct (Name of Sine table to be created)\r\n", {"ct"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempFolder folder;
    const ProgramRun run = run_program(kQuadtab, c.input, folder.path());
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(folder.files(), c.files);
  }

  TempFolder folder;
  const ProgramRun run = run_program(kQuadtab, "128 " + longest + " st hc hs\n", folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder.files(), (std::vector<std::string>{longest, "hc", "hs", "st"}));
}

}  // namespace
}  // namespace ophryx::testing
