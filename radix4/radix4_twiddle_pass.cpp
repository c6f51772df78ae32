#include "radix4/radix4_twiddle_pass.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <span>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "common/console/console.h"
#include "common/console/stop.h"
#include "radix4/fill_bitrev.h"

namespace ophryx {

namespace {

// Above this half length the wait is long enough to say so.
constexpr std::int16_t kHardThinking = 1024;

// The bitrev array: allocated by the pass and kept, never freed, until the
// program ends, so that the run's one block of memory has the life of the
// run. Static so that it outlives the pass; nothing reads it afterwards.
std::unique_ptr<std::int16_t[]> bitrev_kept_to_the_end;

// The twiddles are formed a block of entries at a time, each entry's three
// angles side by side, the cosines and sines of a block together (in lanes
// where the processor has them), then written in order; no angle lies
// beyond the range of `sin` and `cos`, so nothing of this shows.
constexpr std::int16_t kBlockEntries = 128;
constexpr std::size_t kBlockAngles = 3 * kBlockEntries;

void write_twiddles(TableFile& cosines, TableFile& sines, std::span<const double> angles) {
  std::array<double, kBlockAngles> cosine_values{}, sine_values{};
  const std::span<double> block_cosines = std::span(cosine_values).first(angles.size());
  const std::span<double> block_sines = std::span(sine_values).first(angles.size());
  std::ranges::copy(angles, block_cosines.begin());
  std::ranges::copy(angles, block_sines.begin());
  cos_in_place(block_cosines);
  sin_in_place(block_sines);
  for (std::size_t k = 0; k < angles.size(); ++k) {
    write_value_line(cosines, block_cosines[k]);
    write_value_line(sines, block_sines[k]);
  }
}

}  // namespace

std::unique_ptr<std::int16_t[]> allocate_bitrev(std::int16_t entries) {
  if (entries < 0) return nullptr;
  return std::unique_ptr<std::int16_t[]>(new (std::nothrow) std::int16_t[entries]());
}

void radix4_twiddle_pass(std::int16_t half, double pi, TableFile& cosines, TableFile& sines,
                         BitrevAllocation allocate) {
  bitrev_kept_to_the_end = allocate(half);
  if (!bitrev_kept_to_the_end) {
    show_early_end("\nUnable to allocate memory for bitrev. array.\n");
    stop_program(1);
  }
  show(half > kHardThinking ? "\n\n\t    Thinking hard . . ." : "\n\n\t    Thinking . . .");

  const std::int16_t count = static_cast<std::int16_t>(half / 4);
  plan_lines(cosines, 3 * count);
  plan_lines(sines, 3 * count);
  fill_bitrev(count, bitrev_kept_to_the_end.get());
  const double step1 = ((Extended(pi) * 2.0) / half).to_double();
  const double step2 = (Extended(step1) * 2.0).to_double();
  const double step3 = (Extended(step1) * 3.0).to_double();
  std::array<double, kBlockAngles> angles{};
  for (int first = 0; first < count; first += kBlockEntries) {
    const int entries = std::min<int>(kBlockEntries, count - first);
    for (int k = 0; k < entries; ++k) {
      const Extended r(bitrev_kept_to_the_end[first + k]);
      angles[3 * k] = (r * step1).to_double();
      angles[3 * k + 1] = (r * step3).to_double();
      angles[3 * k + 2] = (r * step2).to_double();
    }
    write_twiddles(cosines, sines, std::span(angles).first(3 * static_cast<std::size_t>(entries)));
  }
  close_table_file(cosines);
  close_table_file(sines);
}

}  // namespace ophryx
