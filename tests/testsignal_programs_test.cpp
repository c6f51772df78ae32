// MONOSIG and DUOSIG run as built, with piped replies, in a fresh folder;
// the console output and every table file are compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kMonosig = MONOSIG_PATH;
const std::string kDuosig = DUOSIG_PATH;

// These strings are built at start-up in the order they are written, so each piece has to stand
// above the strings that use it.
const std::string kRule = std::string(63, '_') + "\r\n";
const std::string kCommonLines =
    "Generates a floating point test data file of summed sines,\r\n"
    "cosines, pulses and random data. This can be used to test\r\n";
const std::string kMonosigStart = kClearScreen + "_________Test Signal Generator for Floating Point Data_________\r\n" +
                                  kCommonLines + "OPHRYX FFT code and to generate Sine and Cosine arrays.\r\n" +
                                  "Version 2.0, 18-FEB-91, Vezzik, Brantor\r\n" + kRule +
                                  "\r\nEnter the output filename -------------> ";
const std::string kEvenPrompt = "\r\nEnter the output filename for even samples: ";
const std::string kOddPrompt = "\r\nEnter the output filename for odd samples:  ";
// Both name prompts stand side by side because piped replies do not show up in the output.
const std::string kDuosigStart = kClearScreen + "             _________DUOSIG_________\r\n" + kCommonLines +
                                 "OPHRYX ZEMRA4 code and to generate Sine and Cosine arrays.\r\n" +
                                 "The data is saved in two files;  one contains the even indexed\r\n" +
                                 "data and the other contains the odd indexed data.\r\n" +
                                 "Version 0.1, Quilla, Brantor\r\n" + kRule + kEvenPrompt + kOddPrompt;
const std::string kPointsPrompt = "Enter the number of points (max 4096) -> ";
const std::string kWavesPrompt = "Enter the number of waveforms to add --> ";
const std::string kCountPrompts = kPointsPrompt + kWavesPrompt;
const std::string kWasted = "Not S,C,P or R. You wasted that wave\r\n";
const std::string kFinished = "\r\nFinished\r\n";

// Table values have 14 decimals and a three-digit exponent: 21 characters, or 22 with a minus
// sign. With the line end a table line takes 24 bytes, the step used wherever a table is cut into
// lines.
const std::string kZero = "0.00000000000000e+000";
const std::string kOne = "1.00000000000000e+000";
const std::string kThree = "3.00000000000000e+000";

std::string letter_prompt(int wave) {
  return "\r\nWave #" + std::to_string(wave) + " (S)ine, (C)osine, (P)ulse or (R)andom ? ";
}

std::string amplitude_prompt(int wave) { return "Wave #" + std::to_string(wave) + " Enter amplitude ---------------> "; }

std::string wave_prompts(int wave) { return letter_prompt(wave) + amplitude_prompt(wave); }

// `last` is the number of points less one: 4 points give "0 to 3", and no points give "0 to -1".
std::string bin_prompt(int wave, int last) {
  return "Wave #" + std::to_string(wave) + " Enter frequency bin (0 to " + std::to_string(last) + ") -> ";
}

// `room` is the number of points from the chosen start bin to the end of the signal: with 5 points
// and start bin 4 it is 5 - 4 = 1.
std::string pulse_prompts(int wave, int last, int room) {
  const std::string number = "Wave #" + std::to_string(wave);
  return number + " Enter pulse start bin (0 to " + std::to_string(last) + ") -> " + number +
         " Enter pulse length (1 to " + std::to_string(room) + ") -> ";
}

// The lines of two tables taken in turn, starting with `first`.
std::string interleave(const std::string& first, const std::string& second) {
  std::string lines;
  // `second` may be one line shorter than `first`, as substr gives "" right at the end of a
  // string; if it were shorter still, substr would throw. Lines of `second` beyond the length of
  // `first` are left out.
  for (std::size_t at = 0; at < first.size(); at += 24) lines += first.substr(at, 24) + second.substr(at, 24);
  return lines;
}

// At a terminal a wave letter that names no wave uses up its wave: the
// amplitude is still asked, nothing is added, and the next wave has the next
// number.
TEST(Monosig, WastedWaveTypedAtATerminalKeepsItsNumberAndTheSineUsesThePiConstant) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  // Each pair holds the text to wait for and the reply typed once it has appeared.
  const ProgramRun run = converse_at_terminal(kMonosig,
                                              {{kMonosigStart, "sig\n"},
                                               {kPointsPrompt, "4\n"},
                                               {kWavesPrompt, "2\n"},
                                               {letter_prompt(1), "x\n"},
                                               {amplitude_prompt(1), "5\n"},
                                               {letter_prompt(2), "s\n"},
                                               {amplitude_prompt(2), "1\n"},
                                               {bin_prompt(2, 3), "1\n"}},
                                              folder.path());
  // Entry 2 of 4 at bin 1 has the argument 2 x 3.14159265359 x 2 / 4, the constant itself. It
  // exceeds pi by about 2.07e-13, so the sine falls just below zero by that much.
  const std::string third = "-2.06823056944638e-013";  // sin of 3.14159265359, not of pi
  // No reply is part of this output, since each was typed at a waiting prompt; replies typed ahead
  // do appear, as the next tests expect.
  EXPECT_EQ(run.output, kMonosigStart + kCountPrompts + wave_prompts(1) + kWasted + wave_prompts(2) +
                            bin_prompt(2, 3) + "\r\n" + progress_line(0, kZero) + progress_line(1, kOne) +
                            progress_line(2, third) + progress_line(3, "-" + kOne) + kFinished);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(folder / "sig"), table_lines({kZero, kOne, third, "-" + kOne}));
}

// A pasted wave list with a wasted wave: what was pasted after the letter
// was meant for that wave, so it is dropped; the wave is used up, and the
// next wave is typed afterwards.
TEST(Monosig, AWastedWaveAtATerminalDropsWhatWasTypedAhead) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const std::string dropped = "x\r\nDropped what was typed after it.\r\n" + amplitude_prompt(1);
  // The first paste answers everything up to the letter x. The rest of it, "1.0 3" and the line "r
  // 0.01", is dropped, so the amplitude and the second wave have to be typed again.
  const ProgramRun run =
      converse_at_terminal(kMonosig,
                           {{kMonosigStart, "sig.dat\n8 2\nx 1.0 3\nr 0.01\n"},
                            {dropped, "1.0\n"},
                            {kWasted + letter_prompt(2), "r 0.01\n"}},
                           folder.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.output.find(letter_prompt(1) + dropped + kWasted + letter_prompt(2) + amplitude_prompt(2) + "0.01\r\n"),
            std::string::npos)
      << run.output;
  // One random wave in a script must give the same file, which shows that the wasted wave neither
  // added to the signal nor used up any of the noise.
  TempFolder piped;
  ASSERT_EQ(run_program(kMonosig, "sig.dat 8 1 r 0.01\n", piped.path()).status, 0);
  EXPECT_EQ(read_file(folder / "sig.dat"), read_file(piped / "sig.dat"));  // the noise alone
}

// In a script a wasted wave would give every later answer to the wrong question.
TEST(Monosig, WaveLetterThatNamesNoWaveEndsAScript) {
  TempFolder folder;
  const ProgramRun run = run_program(kMonosig, "sig\n4\n2\nx 5\ns 1 1\n", folder.path());
  // The output stops at the letter prompt: the amplitude is not asked, and the 5 is never taken as
  // an answer.
  EXPECT_EQ(run.output, kMonosigStart + kCountPrompts + "\r\nWave #1 (S)ine, (C)osine, (P)ulse or (R)andom ? ");
  EXPECT_EQ(run.errors, "MONOSIG: \"x\" is not S, C, P or R (Wave #1 (S)ine, (C)osine, (P)ulse or (R)andom)\r\n");
  EXPECT_EQ(run.status, 1);
  // read_file gives "" for a missing file as well as an empty one, so this tells only that no
  // table was written.
  EXPECT_EQ(read_file(folder / "sig"), "");
}

// The answers typed ahead are shown after their prompts, so that each
// refusal follows the reply it refuses.
TEST(Monosig, ARefusedReplyTypedAtATerminalIsAskedAgain) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  // Each refusal is followed by the same prompt again, and waiting for both keeps the next reply
  // from being typed too early.
  const std::string not_a_letter = "Please type a single character.\r\n" + letter_prompt(1);
  const std::string not_a_number = "Please type a number, such as 1, -0.5 or 2.5e3.\r\n" + amplitude_prompt(1);
  const ProgramRun run = converse_at_terminal(
      kMonosig, {{kMonosigStart, "sig 4 1 sine\n"}, {not_a_letter, "s 2.5x\n"}, {not_a_number, "1 1\n"}},
      folder.path());
  // The file name was typed at a waiting prompt, so nothing stands between that prompt and the
  // next one.
  EXPECT_EQ(run.output.substr(0, kMonosigStart.size() + kPointsPrompt.size()), kMonosigStart + kPointsPrompt);
  // The letter prompt ends in "? " and the amplitude prompt in "-> ", so these two searches find
  // the refused reply right behind its own question.
  EXPECT_NE(run.output.find("? sine\r\n" + not_a_letter), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("-> 2.5x\r\n" + not_a_number), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(line_count(read_file(folder / "sig")), 4u);
}

TEST(Monosig, NoPointsLeaveAnEmptyFileButAskEveryQuestion) {
  TempFolder folder;
  const ProgramRun run = run_program(kMonosig, "sig 0 2 s 1 1 p 2 0 1\n", folder.path());
  // With no points the prompts offer the empty ranges "0 to -1" and "1 to 0", yet bin 1 and pulse
  // length 1 are accepted. No progress line comes before the end.
  EXPECT_EQ(run.output, kMonosigStart + kCountPrompts + wave_prompts(1) + bin_prompt(1, -1) + wave_prompts(2) +
                            pulse_prompts(2, -1, 0) + "\r\n" + kFinished);
  EXPECT_EQ(run.status, 0);
  // Checked by name first, because read_file could not tell an empty file from a missing one.
  EXPECT_EQ(folder.files(), std::vector<std::string>{"sig"});
  EXPECT_EQ(read_file(folder / "sig"), "");
}

TEST(Monosig, SecondRandomWaveContinuesTheNoise) {
  TempFolder folder;
  // Two waves over two points make four terms, and the eight numbers listed below give two to
  // each. If the noise started over for the second wave, both waves would be equal and each sum
  // would be twice the first wave's term.
  ASSERT_EQ(run_program(kMonosig, "sig 2 2 r 1 R 1\n", folder.path()).status, 0);
  // Sums of the terms from 41, 18467, 6334, 26500 and from 19169, 15724, 11478, 29358.
  EXPECT_EQ(read_file(folder / "sig"), table_lines({"-4.80604758911524e-001", "-7.64369725125984e-001"}));
}

TEST(Monosig, WaveLettersAreReadInEitherCase) {
  TempFolder lower, upper;
  const ProgramRun lower_run = run_program(kMonosig, "sig 4 4 s 1 1 c 0.1 0 p 2 1 2 r 1\n", lower.path());
  const ProgramRun upper_run = run_program(kMonosig, "sig 4 4 S 1 1 C 0.1 0 P 2 1 2 R 1\n", upper.path());
  EXPECT_EQ(lower_run.status, 0);
  EXPECT_EQ(upper_run.status, 0);
  // The outputs can be equal only because piped replies are not shown; otherwise the letters would
  // differ in case.
  EXPECT_EQ(lower_run.output, upper_run.output);
  EXPECT_EQ(read_file(lower / "sig"), read_file(upper / "sig"));
  // Keeps two empty or missing files from passing as equal.
  EXPECT_EQ(line_count(read_file(lower / "sig")), 4u);
}

TEST(Monosig, ArgumentsBeyondTheRangeLimitGiveZeroWithAMessage) {
  TempFolder folder;
  // Neighbouring entries are 2 x 3.14159265359 x 1e9 / 4 = 1570796326.795 apart. Entry 2 is thus
  // at 3141592653.59, beyond 2^31 = 2147483648, and so is entry 3, which makes two messages.
  const ProgramRun run = run_program(kMonosig, "sig 4 1 s 1 1e9\n", folder.path());
  // Entry 1 has the argument 1570796326.795, reduced exactly; 2 and 3 pass 2^31.
  EXPECT_EQ(run.errors, "sin: TLOSS error\r\nsin: TLOSS error\r\n");
  EXPECT_EQ(run.status, 0);
  // Entry 1 lies 250000000 full turns from zero and would be 0 with the exact pi. The constant is
  // too large by about 2.07e-13, and 5e8 times that gives the 1.03e-4 seen here.
  EXPECT_EQ(read_file(folder / "sig"), table_lines({kZero, "1.03457037356277e-004", kZero, kZero}));
}

TEST(Monosig, PointsBeyondTheBufferEndAScript) {
  // `reason` is the middle of the error message, between the quoted reply and the question. 4097
  // is the first count past the limit; 70000 fails earlier, as it does not fit 16 bits, where it
  // would wrap to 70000 - 65536 = 4464.
  struct Case {
    const char* points;
    std::string reason;
  };
  const Case cases[] = {
      {"5000", "is more than 4096 points"},
      {"4097", "is more than 4096 points"},
      {"70000", "is not a whole number from -32768 to 32767"},  // no longer read as 4464
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    TempFolder folder;
    // The "8 0" would be a good answer if the question were asked again; the single points prompt
    // in the output shows that a script gets no second try.
    const ProgramRun run = run_program(kMonosig, "sig " + std::string(c.points) + " 8 0\n", folder.path());
    EXPECT_EQ(run.output, kMonosigStart + kPointsPrompt);
    EXPECT_EQ(run.errors,
              "MONOSIG: \"" + std::string(c.points) + "\" " + c.reason + " (Enter the number of points (max 4096))\r\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(folder / "sig"), "");
  }
}

TEST(Monosig, PointsBeyondTheBufferTypedAtATerminalAreAskedAgain) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  const std::string again = "Please type a number of points of at most 4096.\r\n" + kPointsPrompt;
  // With 0 waves nothing is added to the signal, but the file still gets one line for each of the
  // 8 points.
  const ProgramRun run =
      converse_at_terminal(kMonosig, {{kMonosigStart, "sig 5000\n"}, {again, "8 0\n"}}, folder.path());
  EXPECT_NE(run.output.find(kPointsPrompt + "5000\r\n" + again + kWavesPrompt + "0\r\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(line_count(read_file(folder / "sig")), 8u);
}

TEST(Monosig, FullBufferIsAccepted) {
  TempFolder folder;
  const ProgramRun run = run_program(kMonosig, "sig 4096 1 c 1 0\n", folder.path());
  EXPECT_EQ(run.status, 0);
  const std::string table = read_file(folder / "sig");
  EXPECT_EQ(line_count(table), 4096u);
  // A cosine at bin 0 is 1 in every entry. The last line starts at byte 4095 x 24, and taking the
  // rest of the file also shows that nothing follows it.
  EXPECT_EQ(table.substr(4095 * 24), table_lines({kOne}));
  EXPECT_NE(run.output.find(progress_line(4095, kOne) + kFinished), std::string::npos);
}

TEST(Duosig, OddPointsEndTheOddFileWithTheEntryPastTheSignal) {
  TempFolder folder;
  // Five points fill entries 0 to 4 with 1. DUOSIG writes in pairs, (0,1), (2,3) and (4,5), so the
  // odd file gets entry 5, which no cosine reached and which is still 0.
  const ProgramRun run = run_program(kDuosig, "ev od 5 1 c 1 0\n", folder.path());
  EXPECT_EQ(run.output, kDuosigStart + kCountPrompts + wave_prompts(1) + bin_prompt(1, 4) + "\r\n" +
                            progress_line(0, kOne, kOne) + progress_line(2, kOne, kOne) + progress_line(4, kOne, kZero) +
                            kFinished);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(folder / "ev"), table_lines({kOne, kOne, kOne}));
  EXPECT_EQ(read_file(folder / "od"), table_lines({kOne, kOne, kZero}));
}

// Entries 4 and 5 receive the pulse; only DUOSIG writes entry 5.
TEST(Duosig, PulsePastTheLastPointReachesTheOddFile) {
  // Five points and one pulse of amplitude 3, start bin 4 and length 2.
  const std::string input = "5 1 p 3 4 2\n";
  TempFolder mono, duo;
  const ProgramRun mono_run = run_program(kMonosig, "sig " + input, mono.path());
  const ProgramRun duo_run = run_program(kDuosig, "ev od " + input, duo.path());
  // The prompt offers a length of 1 to 1, but 2 is accepted: the first progress line follows at
  // once, with no refusal between.
  EXPECT_NE(duo_run.output.find(wave_prompts(1) + pulse_prompts(1, 4, 1) + "\r\n0 : "), std::string::npos);
  EXPECT_EQ(read_file(mono / "sig"), table_lines({kZero, kZero, kZero, kZero, kThree}));
  EXPECT_EQ(read_file(duo / "ev"), table_lines({kZero, kZero, kThree}));
  EXPECT_EQ(read_file(duo / "od"), table_lines({kZero, kZero, kThree}));
}

TEST(Duosig, NoPointsLeaveTwoEmptyFiles) {
  TempFolder folder;
  const ProgramRun run = run_program(kDuosig, "ev od 0 1 r 1\n", folder.path());
  EXPECT_EQ(run.output, kDuosigStart + kCountPrompts + wave_prompts(1) + "\r\n" + kFinished);
  EXPECT_EQ(run.status, 0);
  // Both names are checked here, since the reads below would give "" for missing files too.
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"ev", "od"}));
  EXPECT_EQ(read_file(folder / "ev"), "");
  EXPECT_EQ(read_file(folder / "od"), "");
}

TEST(Duosig, SameNameForBothFilesIsRefused) {
  TempFolder piped, typed;
  // The "od" after the repeated name is not tried as another name: the script ends at the odd
  // prompt, with only the even file created.
  const ProgramRun script = run_program(kDuosig, "ev ev od 2 1 c 1 0\n", piped.path());
  EXPECT_EQ(script.output, kDuosigStart);
  EXPECT_EQ(script.errors,
            "DUOSIG: \"ev\" cannot be created: it is open already as ev (Enter the output filename for odd "
            "samples)\r\n");
  EXPECT_EQ(script.status, 1);
  EXPECT_EQ(piped.files(), std::vector<std::string>{"ev"});

  // Stands after the script half, so that half is still checked where there is no terminal.
  SKIP_WITHOUT_TERMINAL();
  const std::string again = "Cannot create ev: it is open already as ev. Please type another name.\r\n" + kOddPrompt;
  const ProgramRun run = converse_at_terminal(
      kDuosig, {{kEvenPrompt, "ev ev\n"}, {again, "od\n"}, {kPointsPrompt, "2\n"}, {kWavesPrompt, "1 c 1 0\n"}},
      typed.path());
  // Only replies typed ahead are shown: the second ev, then c, 1 and 0. The first ev, od, 2 and
  // the wave count answered waiting prompts. Two points make one even and one odd entry, hence a
  // single progress line.
  EXPECT_EQ(run.output, kDuosigStart + "ev\r\n" + again + kPointsPrompt + kWavesPrompt + letter_prompt(1) + "c\r\n" +
                            amplitude_prompt(1) + "1\r\n" + bin_prompt(1, 1) + "0\r\n" + "\r\n" +
                            progress_line(0, kOne, kOne) + kFinished);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(typed / "ev"), table_lines({kOne}));
  EXPECT_EQ(read_file(typed / "od"), table_lines({kOne}));
}

TEST(Duosig, EvenAndOddFilesInterleaveToMonosigsFile) {
  // Five waves that cover all four kinds, with noise before and after the pulse, so both programs
  // must draw it in the same order. At 2 points the pulse, starting at bin 3, lies wholly past the
  // signal. The point counts are even because an odd one would give the odd file an extra entry.
  const std::string waves = "5 s 0.7 1.1 c -2 3.3 r 0.25 p 1.5 3 4 r 1\n";
  for (const char* points : {"2", "16", "4096"}) {
    SCOPED_TRACE(points);
    TempFolder mono, duo;
    const std::string answers = std::string(points) + " " + waves;
    ASSERT_EQ(run_program(kMonosig, "sig " + answers, mono.path()).status, 0);
    ASSERT_EQ(run_program(kDuosig, "ev od " + answers, duo.path()).status, 0);
    const std::string signal = read_file(mono / "sig");
    // Without this count, empty files from both programs would interleave to an equal, empty
    // signal.
    EXPECT_EQ(line_count(signal), static_cast<std::size_t>(std::stoi(points)));
    EXPECT_EQ(interleave(read_file(duo / "ev"), read_file(duo / "od")), signal);
  }
}

}  // namespace
}  // namespace ophryx::testing
