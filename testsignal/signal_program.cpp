/*
 * Runs a signal program from its description and writes the finished samples to table files. The
 * questions for the files are joined with those of the synthesis dialogue into one list, which
 * describes the command line; the program's body then asks them in the same order. The output
 * functions take N and the formula from the `Signal` but read the values from the shared sample
 * buffer, so the dialogue must have run first.
 */
#include "testsignal/signal_program.h"

#include <cstddef>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/dialogue/command_line.h"
#include "common/dialogue/dialogue.h"
#include "common/passes/table_descriptions.h"
#include "testsignal/synthesis.h"
#include "testsignal/wave_paths.h"

namespace ophryx {

namespace {

constexpr std::size_t kNameLimit = 25;  // file names are kept in fields of 26 bytes

// The samples that a file holds ("s(i), i = 0...1023", "s(2*j), j =
// 0...511"), the signal's formula, and the pi constant of its waves.
std::string samples_description(const std::string& samples, const Signal& signal) {
  std::string text = samples + "; s(i) = " + signal.formula;
  // Of the terms a formula can hold, only sines and cosines contain "pi", so a signal of pulses or
  // noise alone gets no constant.
  if (signal.formula.find("pi") != std::string::npos) text += "; pi = " + shortest_text(kSignalPi);
  return text;
}

}  // namespace

int run_signal_program(const SignalProgram& program, int argc, char** argv) {
  // The command line description refers to this local list, which lives until `run_program`
  // returns.
  std::vector<Question> questions(program.files.begin(), program.files.end());
  const std::span<const Question> synthesis = synthesis_questions();
  questions.insert(questions.end(), synthesis.begin(), synthesis.end());
  const std::size_t names = program.files.size();
  return run_program(
      {
          .name = program.name,
          .command_line =
              {
                  .questions = questions,
                  .word_width = word_width_for({{&kMonosigFile, 1}, kDuosigFiles, synthesis}),
                  .name_limit = kNameLimit,
                  .first_unasked = [names](std::span<const std::string> replies) -> std::optional<std::size_t> {
                    // With file names alone there is no synthesis reply to check, and `subspan`
                    // needs at least `names` entries.
                    if (replies.size() <= names) return std::nullopt;
                    const std::optional<std::size_t> extra = first_unasked_synthesis_reply(replies.subspan(names));
                    // The index counts from the first synthesis reply, so the file names are added
                    // back. For DUOSIG, the replies "e o 8 1 R 1 9" give 4 + 2 = 6, the surplus
                    // "9".
                    return extra ? std::optional<std::size_t>(*extra + names) : std::nullopt;
                  },
              },
          .banner = program.banner,
          .closing = "\nFinished\n",
          .body = program.body,
      },
      argc, argv);
}

TableFile& ask_signal_file(Run& run, const Question& file) {
  // The same length limit holds here as on the command line.
  return ask_table_file(run.tables(), file.prompt, kNameLimit);
}

Signal ask_for_signal(Run& run) {
  Signal signal = synthesis_dialogue(run);
  show("\n");
  return signal;
}

void write_samples(TableFile& file, const Signal& signal) {
  const int points = signal.points;
  file.describe(samples_description("s(i), " + index_range(points), signal));
  plan_lines(file, points);
  const SampleBuffer& samples = sample_buffer();
  // For N of 0 or less no line is written.
  for (int i = 0; i < points; ++i) {
    write_value_line(file, samples[i]);
    show_progress(i, samples[i]);
  }
}

// N is at most 4096, so entry i + 1 is always in the buffer.
void write_even_and_odd_samples(TableFile& even, TableFile& odd, const Signal& signal) {
  const int points = signal.points;
  // Rounding up counts the last, unpaired even sample: N = 5 gives 3 lines in each file.
  const std::string range = index_range((points + 1) / 2, 'j');
  even.describe(samples_description("s(2*j), " + range, signal));
  // for an odd N the last is s(N), past the signal, which only a pulse reaches
  odd.describe(samples_description("s(2*j+1), " + range, signal));
  plan_lines(even, (points + 1) / 2);
  plan_lines(odd, (points + 1) / 2);
  const SampleBuffer& samples = sample_buffer();
  // N = 5 visits i = 0, 2 and 4, which matches the 3 lines planned for each file.
  for (int i = 0; i <= points - 1; i += 2) {
    write_value_line(even, samples[i]);
    write_value_line(odd, samples[i + 1]);
    show_progress(i, samples[i], samples[i + 1]);
  }
}

}  // namespace ophryx
