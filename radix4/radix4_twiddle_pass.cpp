#include "radix4/radix4_twiddle_pass.h"

#include <new>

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

void write_twiddle(TableFile& cosines, TableFile& sines, double angle) {
  write_value_line(cosines, cos(angle));
  write_value_line(sines, sin(angle));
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
  for (std::int16_t i = 0; i < count; ++i) {
    const Extended r(bitrev_kept_to_the_end[i]);
    write_twiddle(cosines, sines, (r * step1).to_double());
    write_twiddle(cosines, sines, (r * step3).to_double());
    write_twiddle(cosines, sines, (r * step2).to_double());
  }
  close_table_file(cosines);
  close_table_file(sines);
}

}  // namespace ophryx
