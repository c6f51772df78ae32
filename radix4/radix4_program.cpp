#include "radix4/radix4_program.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "common/console/console.h"
#include "common/dialogue/dialogue.h"
#include "common/passes/sine_cosine_pass.h"
#include "common/passes/table_descriptions.h"
#include "common/run/program.h"
#include "common/tables/table_file.h"
#include "radix4/radix4_twiddle_pass.h"

namespace ophryx {

namespace {

constexpr std::size_t kNameLimit = 19;  // file names are kept in fields of 20 bytes

// Twice a power of four, at least 128, within the 16-bit range of a count.
constexpr std::array<std::int16_t, 4> kLengths{128, 512, 2048, 8192};

// The lengths in words, the last after `last`: "128, 512, 2048 or 8192".
std::string lengths_in_words(std::string_view last) {
  std::string words;
  for (std::size_t i = 0; i < kLengths.size(); ++i) {
    if (i > 0) words += i + 1 < kLengths.size() ? ", " : " " + std::string(last) + " ";
    words += std::to_string(kLengths[i]);
  }
  return words;
}

const IntegerRule kLengthRule{
    [](std::int16_t length) { return std::ranges::find(kLengths, length) != kLengths.end(); },
    "Please type one of the lengths " + lengths_in_words("or") + ".\n",
    "is not one of the lengths " + lengths_in_words("and"),
};

// The first question, the same in both programs.
const std::string kLengthAccount = "the FFT length N: " + lengths_in_words("or");
const Question kLengthQuestion{"LENGTH", kLengthAccount, "\n Enter the FFT length: "};

// A twiddle table: three entries for each i, of the multipliers 1, 3 and 2
// of the angle of r, which is i with its bits in reverse order.
std::string twiddle_description(bool cosine, std::int16_t half) {
  const int count = half / 4;
  const int bits = std::countr_zero(static_cast<unsigned>(count));
  return std::string(cosine ? "cos" : "sin") + "(2*pi*m*r/" + std::to_string(half) +
         "), entries 3*i, 3*i+1, 3*i+2 for m = 1, 3, 2; r = i with its " + std::to_string(bits) +
         " bits reversed, " + index_range(count);
}

// The questions in their order, each pass once its tables are named.
void questions_and_passes(Run& run, const Radix4Program& program) {
  static const double pi = pi_from_atan();
  const auto& [cosine_twiddle_question, sine_twiddle_question, cosine_coefficient_question,
               sine_coefficient_question] = program.table_questions;
  const std::int16_t length = ask_integer(kLengthQuestion.prompt, {}, &kLengthRule);
  const std::int16_t half = static_cast<std::int16_t>(length / 2);

  TableFile& cosine_twiddles = ask_table_file(run.tables(), cosine_twiddle_question.prompt, kNameLimit);
  TableFile& sine_twiddles = ask_table_file(run.tables(), sine_twiddle_question.prompt, kNameLimit);
  run.pass([&] {
    cosine_twiddles.describe(twiddle_description(true, half));
    sine_twiddles.describe(twiddle_description(false, half));
    radix4_twiddle_pass(half, pi, cosine_twiddles, sine_twiddles);  // closes both
  });

  TableFile& cosine_coefficients = ask_table_file(run.tables(), cosine_coefficient_question.prompt, kNameLimit);
  TableFile& sine_coefficients = ask_table_file(run.tables(), sine_coefficient_question.prompt, kNameLimit);
  run.pass([&] { coefficient_pass(cosine_coefficients, sine_coefficients, half, pi, program.scale); });
}

}  // namespace

int run_radix4_program(const Radix4Program& program, int argc, char** argv) {
  std::array<Question, 1 + std::tuple_size_v<decltype(program.table_questions)>> questions{kLengthQuestion};
  std::ranges::copy(program.table_questions, questions.begin() + 1);
  return run_program({.name = program.name,
                      .command_line = {.questions = questions,
                                       .word_width = word_width_for({questions}),
                                       .name_limit = kNameLimit,
                                       .first_unasked = always_asks(questions.size())},
                      .banner = {program.banner.begin(), program.banner.size()},
                      .closing = program.closing,
                      .body = [&](Run& run) { questions_and_passes(run, program); }},
                     argc, argv);
}

}  // namespace ophryx
