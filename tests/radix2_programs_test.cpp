// BINTAB and BINRTAB run as built, with piped replies, in a fresh folder;
// the console output and every table file are compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

// BINTAB_PATH and BINRTAB_PATH are not defined here, so the build has to supply them as string
// literals naming the two executables. Every test below starts one or both of these real programs;
// none calls their functions directly.
const std::string kBintab = BINTAB_PATH;
const std::string kBinrtab = BINRTAB_PATH;

const std::string kRule = "_____________________________________________________________\r\n";
const std::string kBintabBanner = kClearScreen + "________________Radix-2 Real FFT Table Generator____________\r\n" +
                                  "Generates sine and cosine tables for use with the OPHRYX\r\n" +
                                  "radix-2 real FFT program, ZEMRA2.\r\n" + "12-JUN-91, Quilla, Brantor\r\n" + kRule;
const std::string kPointsPrompt = "Enter the number of points -> ";
const std::string kCosineTwiddlePrompt = "\r\n  Enter the cosine twiddle table filename: ";
// Has no leading line break, unlike the cosine prompt. Piped replies are not echoed, so in a
// script's output this prompt follows the cosine prompt on the same line.
const std::string kSineTwiddlePrompt = "  Enter the sine twiddle table filename: ";
const std::string kHalfCosinePrompt = "\r\n\r\n  Enter the half cosine coeff table filename: ";
const std::string kHalfSinePrompt = "  Enter the half sine coeff table filename: ";
const std::string kFinished = "\r\nFinished\r\n";
// The replies after the point count, in the order the programs ask for them: cosine twiddles, sine
// twiddles, cosine coefficients, sine coefficients. Each pair names the cosine file first, while
// the progress lines print the sine first, so the two orders are easy to mix up.
const std::string kNames = "ct st hc hs\n";

// For 16 points the half length M is 8 and each table has M/2 = 4 rows. Twiddle row i holds the
// sine and cosine of 2*pi*i/8, so row 1 is at pi/4. Coefficient row i holds half the sine and
// cosine of pi*i/8, so row 1 has a sine of 0.5 * 0.38268 = 0.19134.
TEST(Bintab, SixteenPointsGiveTheWholeDialogueAndFourTables) {
  TempFolder folder;
  const ProgramRun run = run_program(kBintab, "16\n" + kNames, folder.path());

  // c2 is the cosine at row 2, where the angle is pi/2. The double nearest pi/2 is not exactly
  // pi/2, so the cosine comes out as 6.1e-17, and a table with a plain zero there would fail the
  // comparison.
  const std::string s1 = "7.07106781186548e-001", c2 = "6.12574227454310e-017";
  const std::string expected_console =
      kBintabBanner + kPointsPrompt + kCosineTwiddlePrompt + kSineTwiddlePrompt +
      progress_line(0, "0.00000000000000e+000", "1.00000000000000e+000") + progress_line(1, s1, s1) +
      progress_line(2, "1.00000000000000e+000", c2) + progress_line(3, s1, "-" + s1) + kHalfCosinePrompt + kHalfSinePrompt +
      progress_line(0, "0.00000000000000e+000", "5.00000000000000e-001") +
      progress_line(1, "1.91341716182545e-001", "4.61939766255643e-001") +
      progress_line(2, "3.53553390593274e-001", "3.53553390593274e-001") +
      progress_line(3, "4.61939766255643e-001", "1.91341716182545e-001") + kFinished;
  EXPECT_EQ(run.output, expected_console);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  // The files hold the same digits as the progress lines, one column each: the first value of
  // every line goes to the sine file and the second to the cosine file.
  EXPECT_EQ(read_file(folder / "st"), table_lines({"0.00000000000000e+000", s1, "1.00000000000000e+000", s1}));
  EXPECT_EQ(read_file(folder / "ct"), table_lines({"1.00000000000000e+000", s1, c2, "-" + s1}));
  EXPECT_EQ(read_file(folder / "hs"), table_lines({"0.00000000000000e+000", "1.91341716182545e-001",
                                                   "3.53553390593274e-001", "4.61939766255643e-001"}));
  EXPECT_EQ(read_file(folder / "hc"), table_lines({"5.00000000000000e-001", "4.61939766255643e-001",
                                                   "3.53553390593274e-001", "1.91341716182545e-001"}));
}

// The angles are those of the forward program, but the factor is 1/16 in place of 1/2. Row 0 of
// the cosines is therefore 1/16 = 0.0625, and row 1 of the sines is 0.38268 / 16 = 0.02392.
TEST(Binrtab, SixteenPointsScaleTheCoefficientsByOneSixteenth) {
  TempFolder folder;
  const ProgramRun run = run_program(kBinrtab, "16\n" + kNames, folder.path());
  const std::string expected_start =
      kClearScreen + "________________Radix-2 Real IFFT Table Generator____________\r\n" +
      "Generates sine and cosine tables for use with the OPHRYX\r\n" + "inverse radix-2 real FFT program, ZEMRA2R.\r\n" +
      "12-JUN-91, Quilla, Brantor\r\n" + kRule + kPointsPrompt + kCosineTwiddlePrompt +
      "  Enter the negitive sine twiddle table filename: ";
  // Only the opening is compared here, up to the sine prompt with its spelling "negitive", which
  // has to match the program byte for byte. If the output is shorter than expected, substr returns
  // what there is and the comparison fails.
  EXPECT_EQ(run.output.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(run.output.find("\r\n\r\n  Enter the (1/N) cosine conversion coeff table filename: "
                            "  Enter the (1/N) sine conversion coeff table filename: 0 : "),
            std::string::npos);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(folder / "hs"), table_lines({"0.00000000000000e+000", "2.39177145228181e-002",
                                                   "4.41941738241592e-002", "5.77424707819554e-002"}));
  EXPECT_EQ(read_file(folder / "hc"), table_lines({"6.25000000000000e-002", "5.77424707819554e-002",
                                                   "4.41941738241592e-002", "2.39177145228181e-002"}));
}

// Counts that are not powers of two, where multiplying by the stored 1/(2M)
// prints differently from dividing by 2M.
TEST(Binrtab, ConversionFactorIsTheStoredReciprocalOfTwiceTheHalfLength) {
  struct Case {
    const char* points;
    std::vector<std::string_view> sines, cosines;
  };
  // The row count is the half length divided by two, with both divisions dropping the remainder:
  // 10 gives M = 5 and 2 rows, 12 gives M = 6 and 3 rows. The first cosine is the factor itself,
  // 1/10 or 1/12. For 13 it is still 1/12, because the factor comes from M and not from the count
  // typed.
  const Case cases[] = {
      {"10", {"0.00000000000000e+000", "5.87785252292473e-002"}, {"1.00000000000000e-001", "8.09016994374948e-002"}},
      {"12",
       {"0.00000000000000e+000", "4.16666666666667e-002", "7.21687836487032e-002"},
       {"8.33333333333333e-002", "7.21687836487032e-002", "4.16666666666667e-002"}},
      {"13",  // halves to the half length of 12
       {"0.00000000000000e+000", "4.16666666666667e-002", "7.21687836487032e-002"},
       {"8.33333333333333e-002", "7.21687836487032e-002", "4.16666666666667e-002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    TempFolder folder;
    // The run has to succeed before its files are worth reading. ASSERT leaves the whole test at
    // the first failure, so later cases are not tried.
    ASSERT_EQ(run_program(kBinrtab, std::string(c.points) + "\n" + kNames, folder.path()).status, 0);
    std::string sines, cosines;
    for (auto field : c.sines) sines += table_lines({field});
    for (auto field : c.cosines) cosines += table_lines({field});
    EXPECT_EQ(read_file(folder / "hs"), sines);
    EXPECT_EQ(read_file(folder / "hc"), cosines);
  }
}

TEST(Radix2, TwiddleTablesOfBothProgramsAreTheSame) {
  struct Case {
    const char* points;
    std::size_t lines;
  };
  // The expected lines are a quarter of the count, rounded down through the half length: 16 gives
  // 8 and 4, 10 gives 5 and 2, 1000 gives 500 and 250. The explicit number keeps two equally empty
  // tables from passing as the same.
  for (const Case& c : {Case{"16", 4}, Case{"10", 2}, Case{"1000", 250}}) {
    SCOPED_TRACE(c.points);
    expect_same_twiddle_tables(kBintab, kBinrtab, std::string(c.points) + "\n" + kNames, c.lines);
  }
}

TEST(Bintab, OddCountWritesTheTablesOfTheEvenCountBelow) {
  // 1023 and 1022 both halve to 511, and 511 halves to 255 rows. Each run has its own folder
  // because the file names are the same in both.
  TempFolder odd, even;
  ASSERT_EQ(run_program(kBintab, "1023\n" + kNames, odd.path()).status, 0);
  ASSERT_EQ(run_program(kBintab, "1022\n" + kNames, even.path()).status, 0);
  for (const char* name : {"ct", "st", "hc", "hs"}) {
    SCOPED_TRACE(name);
    const std::string table = read_file(odd / name);
    EXPECT_EQ(line_count(table), 255u);
    EXPECT_EQ(table, read_file(even / name));
  }
}

TEST(Bintab, LargeCountsKeepTheValuesOfTheSixtyFourBitArithmetic) {
  TempFolder power_of_two, other;
  ASSERT_EQ(run_program(kBintab, "1024\n" + kNames, power_of_two.path()).status, 0);
  const std::string cosines = read_file(power_of_two / "ct");
  // 1024 points give a half length of 512 and 256 rows.
  EXPECT_EQ(line_count(cosines), 256u);
  // field_at counts from 1, so field 129 is entry 128, whose angle is 2*pi*128/512 = pi/2.
  EXPECT_EQ(field_at(cosines, 129), "6.12574227454310e-017");  // entry 128: cos of the double nearest pi/2

  // 2*pi/10407 formed in double precision would be one unit lower and print ...828.
  ASSERT_EQ(run_program(kBintab, "20814\n" + kNames, other.path()).status, 0);
  // 20814 halves to 10407, and field 2 is entry 1, the sine of a single step of 2*pi/10407. At
  // that row the last printed digits show any difference in how the step was formed.
  EXPECT_EQ(field_at(read_file(other / "st"), 2), "6.03746029159829e-004");
}

TEST(Bintab, CountsWithoutEntriesLeaveFourEmptyFiles) {
  // The half lengths are 1, 1, -1 and -16384. Halved again they give 0, 0, 0 and -8192 rows, so
  // neither pass has a row to write. None of the half lengths is zero, which is what separates
  // these counts from those that stop with a division error.
  for (const char* points : {"2", "3", "-2", "-32768"}) {
    SCOPED_TRACE(points);
    TempFolder folder;
    const ProgramRun run = run_program(kBintab, std::string(points) + "\n" + kNames, folder.path());
    // With no rows there are no progress lines, so the prompts of the two passes follow each other
    // directly and the run still ends normally.
    EXPECT_EQ(run.output, kBintabBanner + kPointsPrompt + kCosineTwiddlePrompt + kSineTwiddlePrompt +
                              kHalfCosinePrompt + kHalfSinePrompt + kFinished);
    EXPECT_EQ(run.status, 0);
    // The files are created when their names are read, before any row is computed, so they exist
    // even though they stay empty.
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "hc", "hs", "st"}));
    for (const char* name : {"ct", "st", "hc", "hs"}) EXPECT_EQ(read_file(folder / name), "") << name;
  }
}

TEST(Radix2, HalfLengthZeroEndsInTheDivideByZeroStop) {
  for (const std::string& program : {kBintab, kBinrtab}) {
    // Integer division drops the fraction toward zero, so -1 halves to 0 just as 1 does, while -2
    // gives -1 and runs to the end.
    for (const char* points : {"0", "1", "-1"}) {
      SCOPED_TRACE(program + " " + points);
      TempFolder folder;
      const ProgramRun run = run_program(program, std::string(points) + "\n" + kNames, folder.path());
      EXPECT_EQ(run.errors, "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n");
      EXPECT_EQ(run.status, 131);
      // The stop comes after both twiddle files have been opened and before the first coefficient
      // prompt. That is why ct and st exist, empty, and hc and hs were never created.
      EXPECT_EQ(run.output.find("coeff"), std::string::npos);
      EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "st"}));
      EXPECT_EQ(read_file(folder / "ct"), "");
      EXPECT_EQ(read_file(folder / "st"), "");
    }
  }
}

TEST(Bintab, RepliesTypedAheadOnOneLineAnswerEveryQuestion) {
  TempFolder one_line, four_lines;
  // Spaces and tabs in any number separate replies, and the last reply is ended by the end of
  // input, with no newline after it. The second run covers CR LF endings and an empty line, which
  // is skipped and not taken as an empty name.
  const ProgramRun typed_ahead = run_program(kBintab, "  8 ct\tst   hc hs", one_line.path());
  const ProgramRun line_by_line = run_program(kBintab, "8\r\nct\r\n\r\nst\nhc\nhs\n", four_lines.path());
  EXPECT_EQ(typed_ahead.status, 0);
  EXPECT_EQ(line_by_line.status, 0);
  EXPECT_EQ(typed_ahead.output, line_by_line.output);
  // 8 points give a half length of 4 and 2 rows.
  EXPECT_EQ(line_count(read_file(one_line / "hc")), 2u);
  EXPECT_EQ(read_file(one_line / "hc"), read_file(four_lines / "hc"));
}

// From a file or a pipe the first refused reply ends the run: one line on the
// error output, status 1, the tables written so far complete, and nothing
// after the reply read (no later file is created).
TEST(Bintab, AScriptStopsAtItsFirstRefusedReply) {
  struct Case {
    std::string input;
    std::string error;
    std::vector<std::string> files;  // the tables left, each complete
  };
  const std::string too_long = "abcdefghijklmnopqrstuvwxyz";  // 26 characters
  // Windows takes no control byte in a name; elsewhere the folder is missing.
  const std::string control_bytes_reason = kWindows ? "Invalid argument" : "No such file or directory";
  // The cases move the refusal through the dialogue: the point count, then the first name, the
  // second, the third and the fourth. The files listed are those opened before the refused reply,
  // in name order and not in order of creation. "./ct" shows that an open file is recognised under
  // another spelling of its name.
  const Case cases[] = {
      {"1024.0\ncos.tab sin.tab hcos.tab hsin.tab\n",
       "BINTAB: \"1024.0\" is not a whole number (Enter the number of points)\r\n", {}},
      {"12abc ct st hc hs\n", "BINTAB: \"12abc\" is not a whole number (Enter the number of points)\r\n", {}},
      {"70000 ct st hc hs\n",
       "BINTAB: \"70000\" is not a whole number from -32768 to 32767 (Enter the number of points)\r\n", {}},
      {"16 ct st " + too_long + " hc hs\n",
       "BINTAB: \"" + too_long + "\" is longer than 25 characters (Enter the half cosine coeff table filename)\r\n",
       {"ct", "st"}},
      {"16 ct ./ct st hc hs\n",
       "BINTAB: \"./ct\" cannot be created: it is open already as ct (Enter the sine twiddle table filename)\r\n",
       {"ct"}},
      {"16 no/such ct st hc hs\n",
       "BINTAB: \"no/such\" cannot be created: No such file or directory (Enter the cosine twiddle table "
       "filename)\r\n",
       {}},
      {"16 ct st hc \x1b[2J/x\n",  // quoted without its control bytes
       "BINTAB: \"\\033[2J/x\" cannot be created: " + control_bytes_reason +
           " (Enter the half sine coeff table filename)\r\n",
       {"ct", "hc", "st"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempFolder folder;
    const ProgramRun run = run_program(kBintab, c.input, folder.path());
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.find("Finished"), std::string::npos);
    // "Please" begins the messages that ask a person to type again. A script must get the one
    // error line only, with no repeated question.
    EXPECT_EQ(run.output.find("Please"), std::string::npos);
    EXPECT_EQ(folder.files(), c.files);
    // Two or more files mean that both twiddle names were accepted, so the twiddle pass ran and
    // wrote 16/2/2 = 4 rows to each. With ct alone, the sine name was refused before that pass
    // could begin.
    if (c.files.size() > 1) {  // the twiddle pass was over
      EXPECT_EQ(line_count(read_file(folder / "ct")), 4u);
      EXPECT_EQ(line_count(read_file(folder / "st")), 4u);
    }
  }
}

// Typed at a terminal, a refused reply is explained on one line, the rest of
// its line is dropped, and the question is asked again.
const std::string kDropped = "Dropped what was typed after it.\r\n";

// Each reply is typed once its prompt is on the screen; a reply typed ahead
// on the same line is shown after its own prompt.
TEST(Bintab, ARefusedReplyTypedAtATerminalIsAskedAgain) {
  SKIP_WITHOUT_TERMINAL();
  struct Case {
    std::string typed;    // at the first prompt
    std::string refusal;  // the console text between the question and its repetition
    std::string prompt;   // the question asked again
    std::string retyped;  // typed there
  };
  const std::string too_long = "abcdefghijklmnopqrstuvwxyz";  // 26 characters
  // The limit of 25 counts bytes, not letters: 13 letters of two bytes make 26, one too many. For
  // such a name the message says bytes where the plain one says characters. The bytes 0xc3 and
  // 0xa9 are shown as their octal forms \303 and \251.
  std::string accented, accented_shown;  // 13 letters of two bytes: 26 bytes
  for (int i = 0; i < 13; ++i) {
    accented += "\xc3\xa9";
    accented_shown += "\\303\\251";
  }
  // A refusal text that starts with the name itself belongs to a reply typed ahead, which the
  // program shows after its own prompt. The two refused counts were typed at their prompt, so
  // their text starts with "Please". The retry always repeats the names still to be asked for,
  // because those on the refused line are gone.
  const Case cases[] = {
      {"1024.0 ct st hc hs\n", "Please type a whole number, such as 128.\r\n" + kDropped, kPointsPrompt,
       "4 ct st hc hs\n"},
      {"70000\n", "Please type a whole number from -32768 to 32767.\r\n", kPointsPrompt, "4 ct st hc hs\n"},
      {"4 " + too_long + " st\n", too_long + "\r\nPlease type a file name of at most 25 characters.\r\n" + kDropped,
       kCosineTwiddlePrompt, "ct st hc hs\n"},
      {"4 " + accented + " st\n", accented_shown + "\r\nPlease type a file name of at most 25 bytes.\r\n" + kDropped,
       kCosineTwiddlePrompt, "ct st hc hs\n"},
      {"4 ct ct\n", "ct\r\nCannot create ct: it is open already as ct. Please type another name.\r\n",
       kSineTwiddlePrompt, "st hc hs\n"},
      {"4 no/such\n", "no/such\r\nCannot create no/such: No such file or directory. Please type another name.\r\n",
       kCosineTwiddlePrompt, "ct st hc hs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempFolder folder;
    // The second step waits for the refusal together with the repeated prompt. The prompt alone
    // can already be on the screen from the first time it was asked, and a retry typed that early
    // could be dropped with the rest.
    const ProgramRun run =
        converse_at_terminal(kBintab, {{kPointsPrompt, c.typed}, {c.refusal + c.prompt, c.retyped}}, folder.path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find(c.prompt + c.refusal + c.prompt), std::string::npos) << run.output;
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "hc", "hs", "st"}));
    // 4 points give a half length of 2 and a single row, so one line shows that the retried run
    // went through to the last tables.
    EXPECT_EQ(line_count(read_file(folder / "hc")), 1u);
  }
}

// A paste whose first line is refused: the rest of the paste was meant for
// the questions after it, so it answers none of them; the retry typed
// afterwards does.
TEST(Bintab, ARefusalAtATerminalDropsEverythingTypedAhead) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const std::string again = "Please type a whole number, such as 128.\r\n" + kDropped + kPointsPrompt;
  const ProgramRun run = converse_at_terminal(
      kBintab, {{kPointsPrompt, "1024.0\n16 x y z w\n"}, {again, "16 c s hc hs\n"}}, folder.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  // The new answers must be the ones used: the cosine prompt is followed by "c". Had the second
  // pasted line survived, "16" would have answered the repeated question and the files would be
  // named x, y, z and w.
  EXPECT_NE(run.output.find(kPointsPrompt + again + kCosineTwiddlePrompt + "c\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "hc", "hs", "s"}));
}

// Answers typed ahead are shown after their prompts, as if typed there; the
// one typed after its prompt was echoed by the terminal. Otherwise the
// console bytes are those of a script.
TEST(Bintab, AnswersTypedAheadAreShownAfterTheirPrompts) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder typed, piped;
  const ProgramRun run = converse_at_terminal(kBintab, {{kPointsPrompt, "16 aa bb cc dd\n"}}, typed.path());
  // The same replies through a pipe give the console text without any answers in it. 16 is a power
  // of two, so the terminal run adds no remark that would have to be allowed for.
  std::string expected = run_program(kBintab, "16 aa bb cc dd\n", piped.path()).output;
  for (const auto& [prompt, answer] : std::vector<std::pair<std::string, std::string>>{
           {kCosineTwiddlePrompt, "aa"}, {kSineTwiddlePrompt, "bb"}, {kHalfCosinePrompt, "cc"}, {kHalfSinePrompt, "dd"}}) {
    // Each prompt occurs once in the piped text, so the first match is the right one even after
    // earlier insertions have moved it. The count is not inserted after the points prompt, because
    // that echo is not part of run.output.
    const std::size_t at = expected.find(prompt);
    ASSERT_NE(at, std::string::npos) << prompt;
    expected.insert(at + prompt.size(), answer + "\r\n");
  }
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.status, 0);
}

// A radix-2 FFT needs a power of two: at a terminal, a count that is none
// is pointed out, and its tables are written all the same.
TEST(Bintab, APointCountThatIsNoPowerOfTwoIsPointedOutAtATerminal) {
  SKIP_WITHOUT_TERMINAL();
  const std::string remark = "1042 is not a power of two; the tables are written for it all the same.\r\n";
  // The two counts differ only by swapped digits, an easy slip at the keyboard. 1042 is 2 * 521
  // and brings the remark; 1024 is the control that must not.
  for (const char* points : {"1042", "1024"}) {
    SCOPED_TRACE(points);
    TempFolder typed, piped;
    const ProgramRun run =
        converse_at_terminal(kBintab, {{kPointsPrompt, std::string(points) + " ct st hc hs\n"}}, typed.path());
    EXPECT_EQ(run.status, 0);
    const bool pointed_out = run.output.find(kPointsPrompt + remark + kCosineTwiddlePrompt) != std::string::npos;
    EXPECT_EQ(pointed_out, std::string(points) == "1042") << run.output.substr(0, 600);
    // The same count from a script gives no remark, so the console bytes of piped runs stay fixed,
    // and the coefficient table is the same either way.
    const ProgramRun script = run_program(kBintab, std::string(points) + " ct st hc hs\n", piped.path());
    EXPECT_EQ(script.output.find("power of two"), std::string::npos);
    EXPECT_EQ(read_file(typed / "hc"), read_file(piped / "hc"));
  }
}

TEST(Bintab, EndOfInputStopsWithTheFilesClosed) {
  TempFolder folder;
  // The older content makes the emptying visible: without it, an empty ct could not be told from
  // one that was just created.
  const std::string old_content = "an older file of that name\n";
  write_file(folder / "ct", old_content);
  const ProgramRun run = run_program(kBintab, "16 ct", folder.path());
  // The output stops right after the sine prompt. The twiddle pass starts only when both of its
  // files are open, so no row reaches ct.
  EXPECT_EQ(run.output, kBintabBanner + kPointsPrompt + kCosineTwiddlePrompt + kSineTwiddlePrompt);
  EXPECT_EQ(run.errors, "BINTAB: the replies ended before \"Enter the sine twiddle table filename\"\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(folder / "ct"), "");  // emptied the moment its name was read
}

TEST(Bintab, EndOfInputAtATerminalEndsThePromptsLine) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const ProgramRun run =
      converse_at_terminal(kBintab, {{kPointsPrompt, "16 ct\n"}, {kSineTwiddlePrompt, "\x04"}}, folder.path());
  // Unlike the piped run, a line break follows the last prompt, so the error message starts on a
  // line of its own.
  EXPECT_EQ(run.output, kBintabBanner + kPointsPrompt + kCosineTwiddlePrompt + "ct\r\n" + kSineTwiddlePrompt + "\r\n");
  EXPECT_EQ(run.errors, "BINTAB: the replies ended before \"Enter the sine twiddle table filename\"\r\n");
  EXPECT_EQ(run.status, 1);
}

// Each program reads exactly its own replies, from one file or one pipe,
// and the next program finds the rest.
TEST(Bintab, TwoProgramsInTurnTakeEachItsOwnReplies) {
  TempFolder forward_alone, inverse_alone;
  // Each program first runs alone to give the tables to compare with. The counts 16 and 32 give 4
  // and 8 rows, so a program that took the other's replies would write tables of the wrong length.
  ASSERT_EQ(run_program(kBintab, "16 ct st hc hs\n", forward_alone.path()).status, 0);
  ASSERT_EQ(run_program(kBinrtab, "32\nct st\nhc hs\n", inverse_alone.path()).status, 0);
  // A file and a pipe fail in different ways. In a file, the shared read position has to be left
  // just after the last reply; from a pipe, a byte read too far cannot be put back, and the second
  // program would miss its "32".
  for (const bool through_pipe : {false, true}) {
    SCOPED_TRACE(through_pipe ? "one pipe" : "one file");
    TempFolder forward, inverse;
    const std::vector<ProgramRun> runs = run_in_turn({kBintab, kBinrtab}, "16 ct st hc hs\r\n32\nct st\nhc hs\n",
                                                     {forward.path(), inverse.path()}, through_pipe);
    for (const ProgramRun& run : runs) EXPECT_EQ(run.status, 0) << run.errors;
    for (const char* name : {"ct", "st", "hc", "hs"}) {
      EXPECT_EQ(read_file(forward / name), read_file(forward_alone / name)) << name;
      EXPECT_EQ(read_file(inverse / name), read_file(inverse_alone / name)) << name;
    }
  }
}

TEST(Bintab, ControlZEndsTheInput) {
  TempFolder folder;
  // "\x1a" is Ctrl-Z, the DOS mark for the end of a text file. It also ends the name before it, so
  // "st" is a complete reply and the twiddle pass runs; " hc hs" after it is never read, and the
  // run stops at the next question.
  const ProgramRun run = run_program(kBintab, "16 ct st\x1a hc hs\n", folder.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(line_count(read_file(folder / "st")), 4u);
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"ct", "st"}));
}

TEST(Bintab, FailedWriteIsReportedAndStopsTheRun) {
  SKIP_ON_WINDOWS("no /dev/full");
  TempFolder folder;
  // On Linux /dev/full can be opened, but writing to it fails with "No space left on device". The
  // name is therefore accepted at the prompt, and the failure shows only once rows are written.
  const ProgramRun run = run_program(kBintab, "16 /dev/full st hc hs\n", folder.path());
  EXPECT_EQ(run.errors, "BINTAB: cannot write /dev/full: No space left on device\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.find("Finished"), std::string::npos);
  EXPECT_EQ(line_count(read_file(folder / "st")), 4u);  // the other table is complete
}

TEST(Bintab, ConsoleThatHasGoneAwayDoesNotCostTheTables) {
  TempFolder folder;
  // The console output has no reader here, so writing progress lines can fail. That must not count
  // as a failed table: all four files still need their 1024/2/2 = 256 rows, and the status stays
  // 0.
  const ProgramRun run = run_program(kBintab, "1024\n" + kNames, folder.path(), Console::closed_pipe);
  EXPECT_EQ(run.status, 0);
  for (const char* name : {"ct", "st", "hc", "hs"}) EXPECT_EQ(line_count(read_file(folder / name)), 256u) << name;
}

}  // namespace
}  // namespace ophryx::testing
