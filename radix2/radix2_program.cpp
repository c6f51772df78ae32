#include "radix2/radix2_program.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/console/run_state.h"
#include "common/dialogue/dialogue.h"
#include "common/passes/sine_cosine_pass.h"
#include "common/passes/table_descriptions.h"
#include "common/run/program.h"

namespace ophryx {

namespace {

constexpr std::size_t kNameLimit = 25;  // file names are kept in fields of 26 bytes

// A count that is not a power of two is most likely mistyped (1000 for
// 1024): pointed out at a terminal and, when the replies are the arguments
// (a Makefile), on the error output, once, not in the dry run; a script's
// output stays as it was.
void point_out_not_a_power_of_two(Run& run, std::int16_t points) {
  constexpr std::string_view kNote = "%d is not a power of two; the tables are written for it all the same.\n";
  remark_if_typed(kNote, {points});
  run.pass([&] {
    if (console_replies().reads_list()) write_error_output(std::string(program_name()) + ": " + render(kNote, {points}));
  });
}

// The questions in their order, each pass once its tables are named; the
// program closes each table it asked for once the pass has written it.
void questions_and_passes(Run& run, const Radix2Program& program) {
  static const double pi = pi_from_atan();
  const auto& [points_question, cosine_twiddle_question, sine_twiddle_question, cosine_coefficient_question,
               sine_coefficient_question] = program.questions;
  const std::int16_t points = ask_integer(points_question.prompt);
  if (points >= 4 && !std::has_single_bit(static_cast<std::uint16_t>(points))) {
    point_out_not_a_power_of_two(run, points);
  }
  const std::int16_t half = static_cast<std::int16_t>(points / 2);
  const std::int16_t count = static_cast<std::int16_t>(half / 2);

  TableFile& cosine_twiddles = ask_table_file(run.tables(), cosine_twiddle_question.prompt, kNameLimit);
  TableFile& sine_twiddles = ask_table_file(run.tables(), sine_twiddle_question.prompt, kNameLimit);
  run.pass([&] {
    cosine_twiddles.describe(twiddle_description(true, half, count));
    sine_twiddles.describe(twiddle_description(false, half, count));
    const double twiddle_step = ((Extended(pi) * 2.0) / half).to_double();
    sine_cosine_pass(cosine_twiddles, sine_twiddles, count, twiddle_step, std::nullopt);
    close_table_file(sine_twiddles);
    close_table_file(cosine_twiddles);
  });

  TableFile& cosine_coefficients = ask_table_file(run.tables(), cosine_coefficient_question.prompt, kNameLimit);
  TableFile& sine_coefficients = ask_table_file(run.tables(), sine_coefficient_question.prompt, kNameLimit);
  run.pass([&] { coefficient_pass(cosine_coefficients, sine_coefficients, half, pi, program.scale); });
}

}  // namespace

int run_radix2_program(const Radix2Program& program, int argc, char** argv) {
  const std::string_view banner[] = {
      program.title_line,
      "Generates sine and cosine tables for use with the OPHRYX\n",
      program.routine_line,
      "12-JUN-91, Quilla, Brantor\n",
      "_____________________________________________________________\n",
  };
  return run_program({.name = program.name,
                      .command_line = {.questions = program.questions,
                                       .word_width = word_width_for({program.questions}),
                                       .name_limit = kNameLimit,
                                       .first_unasked = always_asks(program.questions.size())},
                      .banner = banner,
                      .closing = "\nFinished\n",
                      .body = [&](Run& run) { questions_and_passes(run, program); }},
                     argc, argv);
}

}  // namespace ophryx
