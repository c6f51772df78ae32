#include "testsignal/signal_program.h"

#include <cstddef>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/dialogue/command_line.h"
#include "common/dialogue/dialogue.h"
#include "testsignal/synthesis.h"

namespace ophryx {

namespace {

constexpr std::size_t kNameLimit = 25;  // file names are kept in fields of 26 bytes

}  // namespace

int run_signal_program(const SignalProgram& program, int argc, char** argv) {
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
                    if (replies.size() <= names) return std::nullopt;
                    const std::optional<std::size_t> extra = first_unasked_synthesis_reply(replies.subspan(names));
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
  return ask_table_file(run.tables(), file.prompt, kNameLimit);
}

std::int16_t ask_for_signal(Run& run) {
  const std::int16_t points = synthesis_dialogue(run);
  show("\n");
  return points;
}

void write_samples(TableFile& file, int points) {
  plan_lines(file, points);
  const SampleBuffer& samples = sample_buffer();
  for (int i = 0; i < points; ++i) {
    write_value_line(file, samples[i]);
    show_progress(i, samples[i]);
  }
}

// N is at most 4096, so entry i + 1 is always in the buffer.
void write_even_and_odd_samples(TableFile& even, TableFile& odd, int points) {
  plan_lines(even, (points + 1) / 2);
  plan_lines(odd, (points + 1) / 2);
  const SampleBuffer& samples = sample_buffer();
  for (int i = 0; i <= points - 1; i += 2) {
    write_value_line(even, samples[i]);
    write_value_line(odd, samples[i + 1]);
    show_progress(i, samples[i], samples[i + 1]);
  }
}

}  // namespace ophryx
