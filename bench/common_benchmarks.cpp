// Cost of the hot paths of a table pass: one value field, one sine, one cosine.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/trig.h"
#include "common/value_field.h"

namespace {

// The angles of a 32766-point twiddle pass, 0 to pi in 8191 steps.
std::vector<double> pass_angles() {
  std::vector<double> angles;
  for (int r = 0; r < 8191; ++r) angles.push_back(r * (2.0 * 3.141592653589793 / 16383));
  return angles;
}

template <typename Function>
void over_pass_angles(benchmark::State& state, Function function) {
  const std::vector<double> angles = pass_angles();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(function(angles[i]));
    i = (i + 1) % angles.size();
  }
}

void BM_format_value_only(benchmark::State& state) {
  const std::vector<double> angles = pass_angles();
  std::vector<double> values;
  for (double angle : angles) values.push_back(ophryx::sin(angle));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ophryx::format_value(values[i]));
    i = (i + 1) % values.size();
  }
}
void BM_sin(benchmark::State& state) { over_pass_angles(state, [](double a) { return ophryx::sin(a); }); }
void BM_cos(benchmark::State& state) { over_pass_angles(state, [](double a) { return ophryx::cos(a); }); }

}  // namespace

BENCHMARK(BM_format_value_only);
BENCHMARK(BM_sin);
BENCHMARK(BM_cos);
