// Cost of each way of adding a 4096-point wave: the steps (the reference)
// and the native x87 path, for the sine and the random wave (the cosine
// costs as the sine does). A native path that declines is reported as an
// error rather than timed as the steps.
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "testsignal/noise.h"
#include "testsignal/wave_paths.h"

namespace {

using namespace ophryx;

constexpr int kPoints = 4096;
constexpr double kAmplitude = 0.75, kBin = 17.25;

using SinusoidPath = bool (*)(Sinusoid, std::span<double>, double, double);
using RandomPath = bool (*)(std::span<double>, double, NoiseGenerator&);

bool sine_by_steps(Sinusoid wave, std::span<double> signal, double amplitude, double bin) {
  add_sinusoid_by_steps(wave, signal, amplitude, bin);
  return true;
}

bool random_by_steps(std::span<double> signal, double amplitude, NoiseGenerator& noise) {
  add_random_by_steps(signal, amplitude, noise);
  return true;
}

void BM_sine_wave(benchmark::State& state, SinusoidPath path) {
  std::vector<double> signal(kPoints, 0.0);
  for (auto _ : state) {
    if (!path(Sinusoid::sine, signal, kAmplitude, kBin)) {
      state.SkipWithError("declined");
      break;
    }
    benchmark::DoNotOptimize(signal.data());
  }
}

void BM_random_wave(benchmark::State& state, RandomPath path) {
  std::vector<double> signal(kPoints, 0.0);
  NoiseGenerator noise;
  for (auto _ : state) {
    if (!path(signal, 0.01, noise)) {
      state.SkipWithError("declined");
      break;
    }
    benchmark::DoNotOptimize(signal.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_sine_wave, steps, sine_by_steps)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_sine_wave, native, add_sinusoid_natively)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_random_wave, steps, random_by_steps)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_random_wave, native, add_random_natively)->Unit(benchmark::kMicrosecond);
