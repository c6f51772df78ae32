#include "testsignal/synthesis.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/dialogue/dialogue.h"
#include "common/passes/table_descriptions.h"
#include "testsignal/noise.h"
#include "testsignal/waves.h"

namespace ophryx {

namespace {

NoiseGenerator noise;  // never reset: each random wave continues the sequence

// A count shown in a prompt, as the 16-bit arithmetic of the counts gives it.
int in_16_bits(int count) { return static_cast<std::int16_t>(count); }

// The first N entries, none for N of 0 or less.
std::span<double> signal_of(std::int16_t points) {
  return std::span<double>(sample_buffer()).first(static_cast<std::size_t>(std::max<int>(points, 0)));
}

// More points than the sample buffer holds are refused.
const IntegerRule kPointsRule{
    [](std::int16_t points) { return points <= kSampleCapacity; },
    "Please type a number of points of at most " + std::to_string(kSampleCapacity) + ".\n",
    "is more than " + std::to_string(kSampleCapacity) + " points",
};

// A question of a wave after its amplitude. Its prompt shows the wave's
// number and the highest reply it suggests, which `highest` gives from N and
// the wave's replies before it.
struct WaveQuestion {
  std::string_view prompt;
  bool whole;  // a whole number, else any number
  int (*highest)(std::int16_t points, std::span<const double> before);
};

int last_bin(std::int16_t points, std::span<const double>) { return in_16_bits(points - 1); }
int rest_from_start(std::int16_t points, std::span<const double> before) {
  return in_16_bits(points - static_cast<std::int16_t>(before[0]));
}

constexpr WaveQuestion kBin[] = {{"Wave #%d Enter frequency bin (0 to %d) -> ", false, last_bin}};
constexpr WaveQuestion kPulseRange[] = {
    {"Wave #%d Enter pulse start bin (0 to %d) -> ", true, last_bin},
    {"Wave #%d Enter pulse length (1 to %d) -> ", true, rest_from_start},
};
constexpr std::size_t kMostWaveQuestions = std::max(std::size(kBin), std::size(kPulseRange));

// A wave type: the letters that name it, what it asks after the amplitude,
// how it adds the wave from those replies, and the wave as a term of the
// signal's formula ("" for one that adds nothing). The dialogue asks from
// this list, and the command line counts the replies of each wave from it.
struct WaveType {
  std::string_view letters;
  std::span<const WaveQuestion> after_amplitude;
  void (*add)(std::int16_t points, double amplitude, std::span<const double> replies);
  std::string (*term)(std::int16_t points, const std::string& amplitude, std::span<const double> replies);
};

std::string periodic_term(std::string_view function, std::int16_t points, const std::string& amplitude,
                          std::span<const double> replies) {
  return amplitude + "*" + std::string(function) + "(2*pi*" + shortest_text(static_cast<float>(replies[0])) + "*i/" +
         std::to_string(points) + ")";
}

const WaveType kWaveTypes[] = {
    {"sS", kBin,
     [](std::int16_t points, double amplitude, std::span<const double> replies) {
       add_sine_wave(signal_of(points), amplitude, replies[0]);
     },
     [](std::int16_t points, const std::string& amplitude, std::span<const double> replies) {
       return points > 0 ? periodic_term("sin", points, amplitude, replies) : "";
     }},
    {"cC", kBin,
     [](std::int16_t points, double amplitude, std::span<const double> replies) {
       add_cosine_wave(signal_of(points), amplitude, replies[0]);
     },
     [](std::int16_t points, const std::string& amplitude, std::span<const double> replies) {
       return points > 0 ? periodic_term("cos", points, amplitude, replies) : "";
     }},
    {"pP", kPulseRange,
     [](std::int16_t, double amplitude, std::span<const double> replies) {
       add_pulse(sample_buffer(), amplitude, static_cast<std::int16_t>(replies[0]),
                 static_cast<std::int16_t>(replies[1]));
     },
     [](std::int16_t, const std::string& amplitude, std::span<const double> replies) -> std::string {
       const int start = static_cast<std::int16_t>(replies[0]), length = static_cast<std::int16_t>(replies[1]);
       if (length <= 0) return "";
       return amplitude + "*(i in " + std::to_string(start) + "..." + std::to_string(start + length - 1) + ")";
     }},
    {"rR", {},
     [](std::int16_t points, double amplitude, std::span<const double>) {
       add_random_wave(signal_of(points), amplitude, noise);
     },
     [](std::int16_t points, const std::string& amplitude, std::span<const double>) -> std::string {
       return points > 0 ? amplitude + "*noise(i)" : "";
     }},
};

// The type that `letter` names; none for a letter that names no wave.
const WaveType* wave_type(char letter) {
  for (const WaveType& type : kWaveTypes) {
    if (type.letters.find(letter) != std::string_view::npos) return &type;
  }
  return nullptr;
}

// The dialogue's questions after the file names: the number of points, the
// number of waves, and each wave, asked by its type.
const std::array<Question, 3>& synthesis_question_list() {
  static const std::string points_account = "the number of points N, at most " + std::to_string(kSampleCapacity);
  static const std::array<Question, 3> questions{{
      {"POINTS", points_account, "Enter the number of points (max %d) -> "},
      {"WAVES", "the number of waves to add", "Enter the number of waveforms to add --> "},
      {"WAVE",
       "each wave: its type (S, C, P or R), its amplitude and\n"
       "for S and C its frequency bin, for P its start and length:\n"
       "  S AMPLITUDE BIN, C AMPLITUDE BIN,\n"
       "  P AMPLITUDE START LENGTH, R AMPLITUDE",
       "\nWave #%d (S)ine, (C)osine, (P)ulse or (R)andom ? ", true},
  }};
  return questions;
}

// A script stops at a letter that names no wave. At a terminal the amplitude
// is asked for before the letter is looked at, so a wasted wave still asks
// for it.
void ask_wave(Run& run, const Question& type_question, int wave, std::int16_t points, std::string& formula) {
  const char letter = ask_letter(type_question.prompt, {wave});
  const WaveType* type = wave_type(letter);
  if (type == nullptr) refuse_unless_typed(type_question.prompt, {wave}, {&letter, 1}, "is not S, C, P or R");
  const double amplitude = ask_real("Wave #%d Enter amplitude ---------------> ", {wave});
  if (type == nullptr) {
    show("Not S,C,P or R. You wasted that wave\n");
    return;
  }
  std::array<double, kMostWaveQuestions> replies{};
  const std::span<const double> asked(replies.data(), type->after_amplitude.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const WaveQuestion& question = type->after_amplitude[i];
    const int highest = question.highest(points, asked.first(i));
    if (question.whole) {
      replies[i] = ask_integer(question.prompt, {wave, highest});
    } else {
      replies[i] = ask_real(question.prompt, {wave, highest});
    }
  }
  run.pass([&] { type->add(points, amplitude, asked); });
  const std::string term = type->term(points, shortest_text(static_cast<float>(amplitude)), asked);
  if (!term.empty()) formula += (formula.empty() ? "" : " + ") + term;
}

}  // namespace

std::optional<std::size_t> first_unasked_synthesis_reply(std::span<const std::string> replies) {
  std::size_t next = 2;  // after the number of points and the number of waves
  if (replies.size() <= next) return std::nullopt;
  const std::optional<std::int16_t> waves = integer_reply(replies[1]).value;
  if (!waves) return std::nullopt;
  for (int wave = 1; wave <= *waves && next < replies.size(); ++wave) {
    const std::string& letter = replies[next];
    const WaveType* type = letter.size() == 1 ? wave_type(letter[0]) : nullptr;
    if (type == nullptr) return std::nullopt;
    next += 2 + type->after_amplitude.size();  // the type, the amplitude and the rest
  }
  return next < replies.size() ? std::optional<std::size_t>(next) : std::nullopt;
}

SampleBuffer& sample_buffer() {
  static SampleBuffer samples{};
  return samples;
}

std::span<const Question> synthesis_questions() { return synthesis_question_list(); }

Signal synthesis_dialogue(Run& run) {
  const auto& [points_question, waves_question, wave_question] = synthesis_question_list();
  const std::int16_t points = ask_integer(points_question.prompt, {kSampleCapacity}, &kPointsRule);
  const std::int16_t waves = ask_integer(waves_question.prompt);
  run.pass([&] { std::ranges::fill(signal_of(points), 0.0); });
  // A wasted wave uses up its number too. The counter is wider than the
  // 16-bit count, so it passes a count of 32767 and the questions end.
  std::string formula;
  for (int wave = 1; wave <= waves; ++wave) ask_wave(run, wave_question, wave, points, formula);
  return {points, formula.empty() ? "0" : formula};
}

}  // namespace ophryx
