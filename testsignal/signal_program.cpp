#include "testsignal/signal_program.h"

#include <string>

#include "common/console/console.h"
#include "common/dialogue/command_line.h"
#include "common/dialogue/dialogue.h"
#include "common/run/program_start.h"
#include "testsignal/synthesis.h"

namespace ophryx {

namespace {

// The help's account of the synthesis dialogue, after the file names.
constexpr std::string_view kSynthesisReplies = " POINTS WAVES [WAVE ...]";
constexpr std::string_view kSynthesisQuestions =
    "  POINTS     the number of points N, at most 4096\n"
    "  WAVES      the number of waves to add\n"
    "  WAVE       each wave: its type (S, C, P or R), its amplitude and\n"
    "             for S and C its frequency bin, for P its start and length:\n"
    "               S AMPLITUDE BIN, C AMPLITUDE BIN,\n"
    "               P AMPLITUDE START LENGTH, R AMPLITUDE\n"
    "A file name has at most 25 bytes: 25 characters of ASCII, fewer of others.\n";

// The replies before the synthesis dialogue's: one word of the usage each.
std::size_t count_words(std::string_view words) {
  std::size_t count = 0;
  for (std::size_t at = 0; at != std::string_view::npos; at = words.find(' ', at + 1)) ++count;
  return count;
}

}  // namespace

void start_signal_program(std::string_view name, const SignalFiles& files, int argc, char** argv,
                          std::initializer_list<std::string_view> banner) {
  const std::size_t names = count_words(files.replies);
  const std::string usage = std::string(files.replies) + std::string(kSynthesisReplies);
  const std::string questions =
      "Asks, in this order:\n" + std::string(files.questions) + std::string(kSynthesisQuestions);
  const CommandLine command_line{
      .replies = usage,
      .questions = questions,
      .first_unasked = [names](std::span<const std::string> replies) -> std::optional<std::size_t> {
        if (replies.size() <= names) return std::nullopt;
        const std::optional<std::size_t> extra = first_unasked_synthesis_reply(replies.subspan(names));
        return extra ? std::optional<std::size_t>(*extra + names) : std::nullopt;
      },
  };
  start_program(name, command_line, argc, argv);
  clear_screen();
  for (std::string_view line : banner) show(line);
}

std::int16_t build_signal() {
  const std::int16_t points = synthesis_dialogue();
  show("\n");
  return points;
}

void write_samples(TableFile& file, int points) {
  if (dry_run()) [[unlikely]] return;
  plan_lines(file, points);
  const SampleBuffer& samples = sample_buffer();
  for (int i = 0; i < points; ++i) {
    write_value_line(file, samples[i]);
    show_progress(i, samples[i]);
  }
}

// N is at most 4096, so entry i + 1 is always in the buffer.
void write_even_and_odd_samples(TableFile& even, TableFile& odd, int points) {
  if (dry_run()) [[unlikely]] return;
  plan_lines(even, (points + 1) / 2);
  plan_lines(odd, (points + 1) / 2);
  const SampleBuffer& samples = sample_buffer();
  for (int i = 0; i <= points - 1; i += 2) {
    write_value_line(even, samples[i]);
    write_value_line(odd, samples[i + 1]);
    show_progress(i, samples[i], samples[i + 1]);
  }
}

int finish_signal_program() {
  show("\nFinished\n");
  return finish_program();
}

}  // namespace ophryx
