#include "common/passes/sine_cosine_pass.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/trig.h"
#include "common/console/console.h"
#include "common/passes/table_descriptions.h"

namespace ophryx {

namespace {

// The angles are taken in blocks, whose sines and cosines are formed together
// (in lanes where the processor has them) before the block's lines are
// written in order. Nothing of this shows: no angle of a pass lies beyond
// the range of `sin` and `cos`, whose values depend on the angle alone.
constexpr int kBlock = 256;

}  // namespace

void sine_cosine_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t count, double step,
                      std::optional<double> scale) {
  plan_lines(cosine_side, count);
  plan_lines(sine_side, count);
  std::array<double, kBlock> sines{}, cosines{};
  for (int first = 0; first < count; first += kBlock) {
    const auto size = static_cast<std::size_t>(std::min(kBlock, count - first));
    for (std::size_t k = 0; k < size; ++k) {
      sines[k] = cosines[k] = (Extended(first + static_cast<int>(k)) * step).to_double();
    }
    sin_in_place(std::span(sines).first(size));
    cos_in_place(std::span(cosines).first(size));
    for (std::size_t k = 0; k < size; ++k) {
      double s = sines[k];
      double c = cosines[k];
      if (scale) {
        s = (Extended(s) * *scale).to_double();
        c = (Extended(c) * *scale).to_double();
      }
      write_value_line(sine_side, s);
      write_value_line(cosine_side, c);
      show_progress(first + static_cast<int>(k), s, c);
    }
  }
}

// 2 × half is exact (|half| is at most 16384), so 1 / (2 × half) is rounded
// once.
namespace {

// "0.5*cos(pi*i/512), i = 0...255", or for the inverse programs
// "cos(pi*i/512)/1024, i = 0...255".
std::string coefficient_description(bool cosine, std::int16_t half, CoefficientScale scale) {
  const std::string function = std::string(cosine ? "cos" : "sin") + "(pi*i/" + std::to_string(half) + ")";
  const std::string scaled =
      scale == CoefficientScale::half ? "0.5*" + function : function + "/" + std::to_string(2 * half);
  return scaled + ", " + index_range(half / 2);
}

}  // namespace

void coefficient_pass(TableFile& cosine_side, TableFile& sine_side, std::int16_t half, double pi,
                      CoefficientScale scale) {
  cosine_side.describe(coefficient_description(true, half, scale));
  sine_side.describe(coefficient_description(false, half, scale));
  const double step = (Extended(pi) / half).to_double();
  const double factor = scale == CoefficientScale::half ? 0.5 : (Extended(1.0) / (Extended(half) * 2.0)).to_double();
  sine_cosine_pass(cosine_side, sine_side, static_cast<std::int16_t>(half / 2), step, factor);
  close_table_file(sine_side);
  close_table_file(cosine_side);
}

}  // namespace ophryx
