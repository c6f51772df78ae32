#include "testsignal/synthesis.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/console/replies.h"
#include "common/console/run_state.h"
#include "common/dialogue/dialogue.h"
#include "testsignal/noise.h"
#include "testsignal/waves.h"

namespace ophryx {

namespace {

NoiseGenerator noise;  // never reset: each random wave continues the sequence

// A count shown in a prompt, as the 16-bit arithmetic of the counts gives it.
int shown(int count) { return static_cast<std::int16_t>(count); }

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

std::int16_t ask_points() {
  return ask_integer("Enter the number of points (max %d) -> ", {kSampleCapacity}, &kPointsRule);
}

// The samples change only in the real run, not in a dry run, which only
// takes the replies.
template <typename Change>
void change_samples(Change change) {
  if (!dry_run()) change();
}

bool is_wave_letter(char letter) {
  return std::string_view("sScCpPrR").find(letter) != std::string_view::npos;
}

double ask_bin(int wave, std::int16_t points) {
  return ask_real("Wave #%d Enter frequency bin (0 to %d) -> ", {wave, shown(points - 1)});
}

void ask_pulse(int wave, std::int16_t points, double amplitude) {
  const std::int16_t start = ask_integer("Wave #%d Enter pulse start bin (0 to %d) -> ", {wave, shown(points - 1)});
  const std::int16_t length = ask_integer("Wave #%d Enter pulse length (1 to %d) -> ", {wave, shown(points - start)});
  change_samples([&] { add_pulse(sample_buffer(), amplitude, start, length); });
}

// A script stops at a letter that names no wave. At a terminal the amplitude
// is asked for before the letter is looked at, so a wasted wave still asks
// for it.
void ask_wave(int wave, std::int16_t points) {
  constexpr std::string_view kTypePrompt = "\nWave #%d (S)ine, (C)osine, (P)ulse or (R)andom ? ";
  const char letter = ask_letter(kTypePrompt, {wave});
  if (!is_wave_letter(letter)) refuse_unless_typed(kTypePrompt, {wave}, {&letter, 1}, "is not S, C, P or R");
  const double amplitude = ask_real("Wave #%d Enter amplitude ---------------> ", {wave});
  switch (letter) {
    case 's':
    case 'S': {
      const double bin = ask_bin(wave, points);
      change_samples([&] { add_sine_wave(signal_of(points), amplitude, bin); });
      break;
    }
    case 'c':
    case 'C': {
      const double bin = ask_bin(wave, points);
      change_samples([&] { add_cosine_wave(signal_of(points), amplitude, bin); });
      break;
    }
    case 'p':
    case 'P': ask_pulse(wave, points, amplitude); break;
    case 'r':
    case 'R': change_samples([&] { add_random_wave(signal_of(points), amplitude, noise); }); break;
    default: show("Not S,C,P or R. You wasted that wave\n");
  }
}

// The questions of a wave after its type: amplitude and bin, amplitude,
// start and length, or the amplitude alone; none for a letter that names no
// wave.
std::size_t questions_after_type(char letter) {
  switch (letter) {
    case 's': case 'S': case 'c': case 'C': return 2;
    case 'p': case 'P': return 3;
    case 'r': case 'R': return 1;
    default: return 0;
  }
}

}  // namespace

std::optional<std::size_t> first_unasked_synthesis_reply(std::span<const std::string> replies) {
  std::size_t next = 2;  // after the number of points and the number of waves
  if (replies.size() <= next) return std::nullopt;
  const std::optional<std::int16_t> waves = integer_reply(replies[1]).value;
  if (!waves) return std::nullopt;
  for (int wave = 1; wave <= *waves && next < replies.size(); ++wave) {
    const std::string& type = replies[next];
    const std::size_t asked = type.size() == 1 ? questions_after_type(type[0]) : 0;
    if (asked == 0) return std::nullopt;
    next += 1 + asked;
  }
  return next < replies.size() ? std::optional<std::size_t>(next) : std::nullopt;
}

SampleBuffer& sample_buffer() {
  static SampleBuffer samples{};
  return samples;
}

std::int16_t synthesis_dialogue() {
  const std::int16_t points = ask_points();
  const std::int16_t waves = ask_integer("Enter the number of waveforms to add --> ");
  change_samples([&] { std::ranges::fill(signal_of(points), 0.0); });
  // A wasted wave uses up its number too. The counter is wider than the
  // 16-bit count, so it passes a count of 32767 and the questions end.
  for (int wave = 1; wave <= waves; ++wave) ask_wave(wave, points);
  return points;
}

}  // namespace ophryx
