#include "testsignal/waves.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/native_extended.h"
#include "common/arithmetic/trig.h"
#include "testsignal/wave_paths.h"

namespace ophryx {
namespace {

struct Wave {
  enum Kind { sine, cosine, pulse, random } kind;
  double amplitude;
  double bin = 0.0;  // sine and cosine
  std::int16_t start = 0, length = 0;  // pulse
};

// Entries of `Buffer` outside [kFirst, kFirst + kSize) guard against writes
// beyond the buffer handed to a wave.
constexpr std::size_t kFirst = 2, kSize = 8;
using Buffer = std::array<double, kFirst + kSize + 2>;

// Adds the waves to a zeroed buffer of kSize entries whose first `points`
// entries are the signal; one fresh noise generator for the whole list.
Buffer synthesize(int points, const std::vector<Wave>& waves) {
  Buffer storage{};
  const std::span<double> buffer = std::span(storage).subspan(kFirst, kSize);
  const std::span<double> signal = buffer.first(static_cast<std::size_t>(points));
  NoiseGenerator noise;
  for (const Wave& wave : waves) {
    switch (wave.kind) {
      case Wave::sine: add_sine_wave(signal, wave.amplitude, wave.bin); break;
      case Wave::cosine: add_cosine_wave(signal, wave.amplitude, wave.bin); break;
      case Wave::pulse: add_pulse(buffer, wave.amplitude, wave.start, wave.length); break;
      case Wave::random: add_random_wave(signal, wave.amplitude, noise); break;
    }
  }
  return storage;
}

struct Case {
  const char* what;
  int points;
  std::vector<Wave> waves;
  std::vector<double> expected;  // buffer entries from 0; every later entry stays 0.0
};

void check(const Case& c) {
  SCOPED_TRACE(c.what);
  const Buffer storage = synthesize(c.points, c.waves);
  for (std::size_t i = 0; i < storage.size(); ++i) {
    const bool inside = i >= kFirst && i - kFirst < c.expected.size();
    const double expected = inside ? c.expected[i - kFirst] : 0.0;
    EXPECT_EQ(storage[i], expected) << "storage entry " << i << " (buffer entry " << int(i) - int(kFirst) << ")";
  }
}

constexpr double kFloatTenth = 0.100000001490116119384765625;  // 0.1f widened
const double kFloat23 = static_cast<double>(2.3f);
const double kFloat11 = static_cast<double>(1.1f);
const double kFloat03 = static_cast<double>(0.3f);
const double kFloat07 = static_cast<double>(0.7f);

TEST(Waves, SinesAndCosinesUseTheSignalPiAndSixtyFourBitArguments) {
  const Case cases[] = {
      // sin of the pi constant 3.14159265359 itself: -(pi constant - 4c) with the
      // reduction constant c, about -2.07e-13, not 0.
      {"sine of bin 1 on 4 points", 4, {{Wave::sine, 1.0, 1.0}}, {0.0, 1.0, -0x1.d1b96p-43, -1.0}},
      {"cosine of bin 0", 3, {{Wave::cosine, kFloatTenth, 0.0}}, {kFloatTenth, kFloatTenth, kFloatTenth}},
      {"one point", 1, {{Wave::sine, 2.0, 1.0}, {Wave::cosine, 2.0, 1.0}}, {2.0}},
      // Reference: the argument rounded to 64 bits at each step, the sine
      // of the reduced argument in 400-bit MPFR. Arguments formed in double
      // precision would change entries 1, 2 and 4 in the last bits.
      {"fractional bin", 5, {{Wave::sine, 1.0, kFloat23}},
       {0.0, 0.24868994520326246, -0.4817537791199421, 0.6845472369701217, -0.8443280539309599}},
      {"sine then cosine accumulate", 5, {{Wave::sine, kFloat03, kFloat23}, {Wave::cosine, kFloat07, kFloat11}},
       {0.699999988079071, 0.20577388390086473, -0.7953696839578631, -0.16971451772337418, 0.25697966168707714}},
      {"no points", 0, {{Wave::sine, 1.0, 1.0}, {Wave::cosine, 1.0, 1.0}}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Waves, PulsesAddToTheirRangeInsideTheBuffer) {
  const Case cases[] = {
      {"start 2, length 3", 8, {{Wave::pulse, 1.0, 0.0, 2, 3}}, {0.0, 0.0, 1.0, 1.0, 1.0}},
      {"length 0", 8, {{Wave::pulse, 1.0, 0.0, 2, 0}}, {}},
      {"negative length", 8, {{Wave::pulse, 1.0, 0.0, 2, -5}}, {}},
      {"past the signal", 5, {{Wave::pulse, 3.0, 0.0, 4, 2}}, {0.0, 0.0, 0.0, 0.0, 3.0, 3.0}},
      {"with no points", 0, {{Wave::pulse, 1.0, 0.0, 1, 1}}, {0.0, 1.0}},
      {"start below the buffer", 8, {{Wave::pulse, 1.0, 0.0, -2, 4}}, {1.0, 1.0}},
      {"beyond the buffer end", 8, {{Wave::pulse, 1.0, 0.0, 6, 32767}}, {0, 0, 0, 0, 0, 0, 1.0, 1.0}},
      {"entirely outside", 8, {{Wave::pulse, 1.0, 0.0, -32768, 100}, {Wave::pulse, 1.0, 0.0, 9, 1}}, {}},
      {"pulses stack", 4, {{Wave::pulse, 0.5, 0.0, 0, 2}, {Wave::pulse, -2.0, 0.0, 1, 2}}, {0.5, -1.5, -2.0}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Waves, RandomWavesDrawTwoNoiseValuesPerPoint) {
  const Case cases[] = {
      // ((41 - 16384) / 16384) × (18467 / 32767), then from 6334 and 26500.
      {"first random wave", 2, {{Wave::random, 1.0}}, {-0.5621749752662978, -0.49608410865447705}},
      // The second wave continues with 19169, 15724, 11478 and 29358.
      {"two random waves", 2, {{Wave::random, 1.0}, {Wave::random, 1.0}},
       {-0.48060475891152393, -0.7643697251259842}},
      // Reference: each step rounded to 64 bits; double steps would change
      // entries 0 and 3 in the last bit.
      {"scaled by the amplitude", 4, {{Wave::random, kFloat03}},
       {-0.1686524992815373, -0.14882523851012652, 0.024471065878824912, -0.08048568813966592}},
  };
  for (const Case& c : cases) check(c);

  // A random wave on no points leaves the sequence where it was.
  NoiseGenerator used, fresh;
  add_random_wave({}, 1.0, used);
  EXPECT_EQ(used.next(), fresh.next());
}

// --- The native path against the references ----------------------------

#ifdef OPHRYX_NATIVE_EXTENDED
bool native_built() { return native_extended_usable(); }
void allow_native(bool allowed) { allow_native_extended(allowed); }
void force_faults(bool forced) { force_native_faults(forced); }
#else
bool native_built() { return false; }
void allow_native(bool) {}
void force_faults(bool) {}
#endif

// Puts the native path's switches back however a test ends.
struct NativeSwitches {
  NativeSwitches() = default;
  NativeSwitches(const NativeSwitches&) = delete;
  NativeSwitches& operator=(const NativeSwitches&) = delete;
  ~NativeSwitches() {
    allow_native(true);
    force_faults(false);
  }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b, std::string& where) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
      where = "entry " + std::to_string(i);
      return false;
    }
  }
  return true;
}

// Random single-precision bins and amplitudes over a few point counts (powers
// of two and others), waves added in turn to one signal, with the native
// path on and off: every entry bit for bit as the steps give it. Among them
// entries that make the native path decline: a subnormal entry (a subnormal
// operand), amplitudes that are subnormal or zero, a bin of zero and
// negative bins, and 4097 points, one more than the native path's blocks
// hold. The seed is fixed.
TEST(WavesAgainstSteps, NativePathGivesTheSameBits) {
  const NativeSwitches switches;
  constexpr std::uint64_t kSeed = 4096;
  std::mt19937_64 random(kSeed);
  std::uniform_real_distribution<float> bins(-2100.0f, 2100.0f), amplitudes(-2.0f, 2.0f);
  for (const int points : {4096, 1000, 2047, 5, 2, 4097}) {
    for (const bool native : {true, false}) {
      allow_native(native);
      std::vector<double> got(static_cast<std::size_t>(points), 0.0), expected = got;
      if (points == 5) got[3] = expected[3] = DBL_MIN / 8;  // subnormal
      NoiseGenerator noise, reference_noise;
      for (int wave = 0; wave < 24; ++wave) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << points << " points, wave " << wave
                                        << (native ? ", native path allowed" : ", integer arithmetic"));
        double amplitude = amplitudes(random), bin = bins(random);
        if (wave == 5) amplitude = 0.0;
        if (wave == 6) amplitude = DBL_MIN / 3;
        if (wave == 7) bin = 0.0;
        if (wave % 8 == 3) bin = std::round(bin);  // whole bins
        switch (wave % 3) {
          case 0:
            add_sine_wave(got, amplitude, bin);
            add_sinusoid_by_steps(Sinusoid::sine, expected, amplitude, bin);
            break;
          case 1:
            add_cosine_wave(got, amplitude, bin);
            add_sinusoid_by_steps(Sinusoid::cosine, expected, amplitude, bin);
            break;
          default:
            add_random_wave(got, amplitude, noise);
            add_random_by_steps(expected, amplitude, reference_noise);
        }
        std::string where;
        ASSERT_TRUE(same_bits(got, expected, where)) << where;
      }
      EXPECT_EQ(noise.next(), reference_noise.next());
    }
  }
}

enum class Computation { sine, cosine, random };
constexpr Computation kComputations[] = {Computation::sine, Computation::cosine, Computation::random};
const char* name_of(Computation c) { return c == Computation::sine ? "sine" : c == Computation::cosine ? "cosine" : "random"; }

bool natively(Computation c, std::span<double> signal, double amplitude, double bin, NoiseGenerator& noise) {
  if (c == Computation::random) return add_random_natively(signal, amplitude, noise);
  return add_sinusoid_natively(c == Computation::sine ? Sinusoid::sine : Sinusoid::cosine, signal, amplitude, bin);
}

void by_steps(Computation c, std::span<double> signal, double amplitude, double bin, NoiseGenerator& noise) {
  if (c == Computation::random) return add_random_by_steps(signal, amplitude, noise);
  add_sinusoid_by_steps(c == Computation::sine ? Sinusoid::sine : Sinusoid::cosine, signal, amplitude, bin);
}

void dispatched(Computation c, std::span<double> signal, double amplitude, double bin, NoiseGenerator& noise) {
  switch (c) {
    case Computation::sine: return add_sine_wave(signal, amplitude, bin);
    case Computation::cosine: return add_cosine_wave(signal, amplitude, bin);
    case Computation::random: return add_random_wave(signal, amplitude, noise);
  }
}

// A noise generator `drawn` values on.
NoiseGenerator noise_after(int drawn) {
  NoiseGenerator noise;
  for (int k = 0; k < drawn; ++k) noise.next();
  return noise;
}

bool same_noise(NoiseGenerator a, NoiseGenerator b) {
  for (int k = 0; k < 4; ++k) {
    if (a.next() != b.next()) return false;
  }
  return true;
}

struct AcceleratorCase {
  std::string what;
  bool ordinary;  // the native path, where it is built, must take it
  int points;
  double amplitude, bin;
  int subnormal_entry = -1;  // the entry set to a subnormal, if any
};

// Ordinary cases drawn from a fixed seed (single-precision bins and
// amplitudes, as the programs read them, on signals already holding
// values), then the cases where the native path may or must decline.
std::vector<AcceleratorCase> accelerator_cases(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<float> bins(-2100.0f, 2100.0f), amplitudes(-2.0f, 2.0f);
  std::vector<AcceleratorCase> cases;
  for (const int points : {4096, 1000, 2047, 64, 5, 2, 1}) {
    for (int k = 0; k < 3; ++k) {
      cases.push_back({"ordinary, " + std::to_string(points) + " points", true, points, amplitudes(random), bins(random)});
    }
  }
  const AcceleratorCase hard[] = {
      {"bin 0.3 on 4096 points (a 53-bit odd part)", false, 4096, 0.75, 0.3},
      // 8 × 4096 × 65536 = 2^31
      {"bin 65536 on 4096 points (the native range bound)", false, 4096, 0.75, 65536.0},
      {"bin 0", false, 1000, 0.75, 0.0},
      {"zero amplitude", false, 1000, 0.0, 17.25},
      {"subnormal amplitude (a subnormal operand)", false, 1000, DBL_MIN / 3, 17.25},
      {"a subnormal entry (a raised flag after the work)", false, 5, 1.5, 1.0, 3},
      {"4097 points, past the native blocks", false, 4097, 0.75, 3.5},
  };
  cases.insert(cases.end(), std::begin(hard), std::end(hard));
  return cases;
}

// The signal a case starts from: values in (-1, 1) from the seed.
std::vector<double> starting_signal(const AcceleratorCase& c, std::uint64_t seed) {
  std::mt19937_64 random(seed + static_cast<std::uint64_t>(c.points));
  std::uniform_real_distribution<double> values(-1.0, 1.0);
  std::vector<double> signal(static_cast<std::size_t>(c.points));
  for (double& entry : signal) entry = values(random);
  if (c.subnormal_entry >= 0) signal[static_cast<std::size_t>(c.subnormal_entry)] = DBL_MIN / 8;
  return signal;
}

// The native path, called alone, against the steps: where it takes a
// case, the entries and the noise bit for bit as the steps leave them;
// where it declines, both as they were. Where it is built it must take
// every ordinary case (one that always declined would pass the bit checks
// alone). Then, with every native run made to report a fault, it must give
// its work back untouched and the waves as the programs add them must
// still come out as the steps give them.
TEST(WaveAccelerators, MatchTheReferencesTakeOrdinaryCasesAndFallBack) {
  const NativeSwitches switches;
  constexpr std::uint64_t kSeed = 20240917;
  const bool built = native_built();
  const std::vector<AcceleratorCase> cases = accelerator_cases(kSeed);
  struct Count {
    int taken = 0, declined = 0;
  };
  Count ordinary[std::size(kComputations)];

  for (const AcceleratorCase& c : cases) {
    const std::vector<double> start = starting_signal(c, kSeed);
    const NoiseGenerator noise_start = noise_after(c.points);
    for (std::size_t k = 0; k < std::size(kComputations); ++k) {
      const Computation computation = kComputations[k];
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << c.what << ", amplitude " << c.amplitude
                                      << ", bin " << c.bin << ", " << name_of(computation));
      std::vector<double> expected = start;
      NoiseGenerator expected_noise = noise_start;
      by_steps(computation, expected, c.amplitude, c.bin, expected_noise);
      std::vector<double> got = start;
      NoiseGenerator noise = noise_start;
      const bool taken = natively(computation, got, c.amplitude, c.bin, noise);
      std::string where;
      EXPECT_TRUE(same_bits(got, taken ? expected : start, where)) << where << (taken ? ", taken" : ", declined");
      EXPECT_TRUE(same_noise(noise, taken ? expected_noise : noise_start));
      if (c.ordinary) ++(taken ? ordinary[k].taken : ordinary[k].declined);
    }
  }
  for (std::size_t k = 0; k < std::size(kComputations); ++k) {
    const Count& n = ordinary[k];
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << name_of(kComputations[k]) << ": " << n.taken
                                    << " ordinary cases taken, " << n.declined << " declined");
    EXPECT_EQ(built ? n.declined : n.taken, 0);
  }

  force_faults(true);
  for (const AcceleratorCase& c : cases) {
    const std::vector<double> start = starting_signal(c, kSeed);
    const NoiseGenerator noise_start = noise_after(c.points);
    for (const Computation computation : kComputations) {
      SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", " << c.what << ", " << name_of(computation)
                                      << ", every native run reporting a fault");
      std::vector<double> expected = start;
      NoiseGenerator expected_noise = noise_start;
      by_steps(computation, expected, c.amplitude, c.bin, expected_noise);
      std::string where;

      std::vector<double> given_back = start;
      NoiseGenerator native_noise = noise_start;
      EXPECT_FALSE(natively(computation, given_back, c.amplitude, c.bin, native_noise));
      EXPECT_TRUE(same_bits(given_back, start, where)) << where << " of the native path's signal";
      EXPECT_TRUE(same_noise(native_noise, noise_start));

      std::vector<double> got = start;
      NoiseGenerator noise = noise_start;
      dispatched(computation, got, c.amplitude, c.bin, noise);
      EXPECT_TRUE(same_bits(got, expected, where)) << where;
      EXPECT_TRUE(same_noise(noise, expected_noise));
    }
  }
}

#if defined(OPHRYX_NATIVE_EXTENDED) && defined(__linux__)
// On x86-64 Linux, which starts programs with the x87 unit rounding to
// nearest at 64 bits, the checks at the start accept it (the programs would
// otherwise run without the native path, correct but slower). Under
// Valgrind, whose x87 keeps only 53 bits, they decline it, as they must.
TEST(WavesAgainstSteps, NativePathIsUsableHere) { EXPECT_TRUE(native_extended_usable()); }
#endif

}  // namespace
}  // namespace ophryx
