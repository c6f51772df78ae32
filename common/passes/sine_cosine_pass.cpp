#include "common/passes/sine_cosine_pass.h"

#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "common/console/console.h"

namespace ophryx {

void sine_cosine_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t count, double step,
                      std::optional<double> scale) {
  plan_lines(cosine_side, count);
  plan_lines(sine_side, count);
  for (int r = 0; r < count; ++r) {
    const double angle = (Extended(r) * step).to_double();
    double s = sin(angle);
    double c = cos(angle);
    if (scale) {
      s = (Extended(s) * *scale).to_double();
      c = (Extended(c) * *scale).to_double();
    }
    write_value_line(sine_side, s);
    write_value_line(cosine_side, c);
    show_progress(r, s, c);
  }
}

// 2 × half is exact (|half| is at most 16384), so 1 / (2 × half) is rounded
// once.
void coefficient_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t half, double pi,
                      CoefficientScale scale) {
  const double step = (Extended(pi) / half).to_double();
  const double factor = scale == CoefficientScale::half ? 0.5 : (Extended(1.0) / (Extended(half) * 2.0)).to_double();
  sine_cosine_pass(cosine_side, sine_side, static_cast<std::int16_t>(half / 2), step, factor);
  close_table_file(sine_side);
  close_table_file(cosine_side);
}

}  // namespace ophryx
