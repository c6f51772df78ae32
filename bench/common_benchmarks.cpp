// Cost of the hot paths of the passes: the 64-bit-significand operations,
// one sine, one cosine and one value field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/sin_cos_batch.h"
#include "common/arithmetic/trig.h"
#include "common/value_text/value_field.h"

namespace {

// The angles of a 32766-point twiddle pass, 0 to pi in 8191 steps (and
// one more, so that the index wraps by a mask).
constexpr std::size_t kAngles = 8192;

std::vector<double> pass_angles() {
  std::vector<double> angles;
  for (std::size_t r = 0; r < kAngles; ++r) angles.push_back(static_cast<double>(r) * (2.0 * 3.141592653589793 / 16383));
  return angles;
}

template <typename Function>
void over_pass_angles(benchmark::State& state, Function function) {
  const std::vector<double> angles = pass_angles();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(function(angles[i]));
    i = (i + 1) & (kAngles - 1);
  }
}

// The sines of the pass angles, as a pass writes them.
template <typename Function>
void over_pass_sines(benchmark::State& state, Function function) {
  std::vector<double> values;
  for (double angle : pass_angles()) values.push_back(ophryx::sin(angle));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(function(values[i]));
    i = (i + 1) & (kAngles - 1);
  }
}

void BM_format_value_only(benchmark::State& state) { over_pass_sines(state, ophryx::format_value); }
void BM_format_value_reference(benchmark::State& state) { over_pass_sines(state, ophryx::reference_value_field); }
// A whole line, value field and CR LF, as a table's writer lays it out.
void BM_value_line(benchmark::State& state) {
  char line[ophryx::kLineSize];
  over_pass_sines(state, [&line](double value) {
    ophryx::put_value_line(line, value);
    return line[5];
  });
}
void BM_sin(benchmark::State& state) { over_pass_angles(state, [](double a) { return ophryx::sin(a); }); }
void BM_cos(benchmark::State& state) { over_pass_angles(state, [](double a) { return ophryx::cos(a); }); }

// The sine of a block of the pass's angles in place, in the form given (the
// scalar loop for none): the time per value is the time per item.
void BM_sin_in_place(benchmark::State& state, ophryx::SinCosBatchForm form) {
  ophryx::allow_sin_cos_batch(form != ophryx::SinCosBatchForm::none, form != ophryx::SinCosBatchForm::lanes);
  if (ophryx::sin_cos_batch_form() != form) state.SkipWithError("this processor does not run that form");
  const std::vector<double> angles = pass_angles();
  std::vector<double> values(angles.size());
  for (auto _ : state) {
    values = angles;
    ophryx::sin_in_place(values);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * angles.size()));
  ophryx::allow_sin_cos_batch(true);
}

// Operands: doubles of the signals' size with full 53-bit significands, and
// their 64-bit products, so that every operation has to round.
struct Operands {
  std::vector<ophryx::Extended> wide;
  std::vector<double> plain;
};

constexpr std::size_t kOperands = 1024;  // a power of two: the index wraps by a mask

Operands operands() {
  std::mt19937_64 random(1991);
  std::uniform_real_distribution<double> value(-3000.0, 3000.0);
  Operands o;
  for (std::size_t i = 0; i < kOperands; ++i) {
    const double x = value(random), y = value(random);
    o.plain.push_back(x);
    o.wide.push_back(ophryx::Extended(x) * y);
  }
  return o;
}

template <typename Operation>
void over_operands(benchmark::State& state, Operation operation) {
  const Operands o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(o.wide[i], o.plain[i]));
    i = (i + 1) & (kOperands - 1);
  }
}

using ophryx::Extended;
void BM_extended_add(benchmark::State& state) {
  over_operands(state, [](const Extended& a, double b) { return a + b; });
}
void BM_extended_subtract(benchmark::State& state) {
  over_operands(state, [](const Extended& a, double b) { return a - b; });
}
void BM_extended_multiply(benchmark::State& state) {
  over_operands(state, [](const Extended& a, double b) { return a * b; });
}
void BM_extended_divide(benchmark::State& state) {
  over_operands(state, [](const Extended& a, double b) { return a / b; });
}
void BM_extended_to_double(benchmark::State& state) {
  over_operands(state, [](const Extended& a, double) { return a.to_double(); });
}
void BM_extended_from_double(benchmark::State& state) {
  over_operands(state, [](const Extended&, double b) { return Extended(b); });
}
// One sample's argument of a test signal wave: ((i * bin) * pi * 2.0) / N.
void BM_extended_wave_argument(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize((((Extended(i) * 17.25) * 3.14159265359) * 2.0 / 4096).to_double());
    i = (i + 1) % 4096;
  }
}

}  // namespace

BENCHMARK(BM_format_value_only);
BENCHMARK(BM_format_value_reference);
BENCHMARK(BM_value_line);
BENCHMARK(BM_sin);
BENCHMARK_CAPTURE(BM_sin_in_place, scalar, ophryx::SinCosBatchForm::none);
BENCHMARK_CAPTURE(BM_sin_in_place, lanes, ophryx::SinCosBatchForm::lanes);
BENCHMARK_CAPTURE(BM_sin_in_place, lanes_with_ifma, ophryx::SinCosBatchForm::lanes_with_ifma);
BENCHMARK(BM_cos);
BENCHMARK(BM_extended_add);
BENCHMARK(BM_extended_subtract);
BENCHMARK(BM_extended_multiply);
BENCHMARK(BM_extended_divide);
BENCHMARK(BM_extended_to_double);
BENCHMARK(BM_extended_from_double);
BENCHMARK(BM_extended_wave_argument);
