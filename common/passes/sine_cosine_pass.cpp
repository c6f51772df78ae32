#include "common/passes/sine_cosine_pass.h"

#include "common/console/console.h"
#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"

namespace ophryx {

void sine_cosine_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t count, double step,
                      std::optional<double> scale) {
  const std::int16_t last = static_cast<std::int16_t>(count - 1);
  plan_lines(cosine_side, count);
  plan_lines(sine_side, count);
  for (std::int16_t r = 0; r <= last; ++r) {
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

}  // namespace ophryx
