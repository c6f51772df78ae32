// The tables in use. MONOSIG writes a test signal of N points, and the table
// programs write their tables for the same N. A small real FFT below takes
// every twiddle factor and every coefficient from those files, as the DSP
// routines do, and its spectrum is compared with a direct DFT of the signal
// in long double; the inverse tables must then bring the spectrum back to the
// signal. Nothing but the programs' files goes into the FFT, so the test
// proves the formulas, orders, signs and scales that the README and the
// manual pages give for every table.
//
// The real FFT of N points works on M = N/2 complex points,
// z[n] = x[2n] + i x[2n+1]:
//
//   1. An M-point complex FFT of z gives Z[k]. Each twiddle factor
//      e^(-2 pi i r/M) is c - i s, with c and s from the same line of the
//      cosine and the sine twiddle tables (cos and sin of r * 2 pi/M); the
//      inverse FFT uses c + i s. Radix-2 (BINTAB, BINRTAB): bit-reversed order
//      in, natural order out, where a butterfly of span L takes the
//      twiddle of r = j * M/L, line r + 1: the table in natural order, N/4
//      lines. Radix-4 (QUADTAB, QUADRTAB): natural order in, bit-reversed
//      order out, where every butterfly of
//      group g in every stage takes the triple of table entry g, lines
//      3g + 1, 3g + 2 and 3g + 3: the twiddles of the angles r, 3r and 2r
//      times 2 pi/M for the legs at a quarter, three quarters and half the
//      group, r being g with its log2(M/4) bits reversed; 3N/8 lines.
//
//   2. The split into the real spectrum, for k = 0 .. M/2 - 1, with
//      A = line k + 1 of the half cosine table, 0.5 cos(k pi/M),
//      B = line k + 1 of the half sine table, 0.5 sin(k pi/M), and the
//      half itself taken from line 1 of the half cosine table (0.5 cos 0):
//        S = Z[k] + conj Z[M-k],  D = Z[k] - conj Z[M-k]   (Z[M] is Z[0])
//        X[k]   = half S - (B + i A) D
//        X[M-k] = conj(half S + (B + i A) D)
//      and X[M/2] = conj Z[M/2], for which no coefficient is needed. This is
//      X[k] = E[k] + e^(-i pi k/M) O[k], with E and O the M-point DFTs of the
//      even and the odd samples: N/4 lines in each half coefficient table.
//
//   3. The inverse split, from X[0 .. M], with C and Sn = line k + 1 of the
//      (1/N) cosine and sine conversion tables, cos(k pi/M)/N and
//      sin(k pi/M)/N, and 1/N itself from line 1 of the (1/N) cosine table:
//        S = X[k] + conj X[M-k],  D = X[k] - conj X[M-k]
//        Z[k]   = (1/N) S + (-Sn + i C) D
//        Z[M-k] = conj((1/N) S + (Sn - i C) D)
//      and Z[M/2] = (2/N) conj X[M/2]. This is Z[k]/M with
//      Z[k] = E[k] + i O[k]; the inverse M-point FFT (twiddles c + i s, no
//      scale of its own) then gives z[n], so x[2n] and x[2n+1] come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;

const std::string kMonosig = MONOSIG_PATH;
const std::string kBintab = BINTAB_PATH;
const std::string kBinrtab = BINRTAB_PATH;
const std::string kQuadtab = QUADTAB_PATH;
const std::string kQuadrtab = QUADRTAB_PATH;

// Largest error allowed, relative to the largest bin of the spectrum (or the
// largest sample of the signal). The tables hold 15 significant digits, and
// the FFTs below stay within about 1.5e-15 with them. A wrong sign, angle,
// order or scale in any one line gives an error of the size of a bin; even
// twiddles formed with the signal generators' pi of 3.14159265359 instead of
// the double nearest pi give 1.5e-13 to 6e-13, well above this bound.
constexpr double kBound = 2e-14;

enum class Radix { two, four };

// The values of a table file, line by line.
std::vector<double> values_of(const std::string& table) {
  std::vector<double> values;
  for (std::size_t at = 0; at + 24 <= table.size(); at += 24) {
    values.push_back(std::strtod(table.substr(at, 22).c_str(), nullptr));
  }
  return values;
}

struct Pair {
  std::vector<double> cosines, sines;
};

// Runs a table program for `points` in `folder` and reads its twiddle pair
// and its coefficient pair.
void write_tables(const std::string& program, int points, const TempFolder& folder, Pair& twiddles,
                  Pair& coefficients) {
  const ProgramRun run = run_program(program, std::to_string(points) + "\nct st cc sc\n", folder.path());
  ASSERT_EQ(run.status, 0) << program << ": " << run.errors;
  twiddles = {values_of(read_file(folder / "ct")), values_of(read_file(folder / "st"))};
  coefficients = {values_of(read_file(folder / "cc")), values_of(read_file(folder / "sc"))};
}

// The twiddle factor of one line: e^(-i angle) forward, e^(+i angle) inverse.
Complex twiddle(const Pair& table, std::size_t line_index, bool inverse) {
  return {table.cosines.at(line_index), inverse ? table.sines.at(line_index) : -table.sines.at(line_index)};
}

std::size_t reversed(std::size_t index, std::size_t points) {
  std::size_t result = 0;
  for (std::size_t bit = 1; bit < points; bit <<= 1) result = (result << 1) | ((index & bit) != 0 ? 1 : 0);
  return result;
}

void reorder_bit_reversed(Spectrum& z) {
  for (std::size_t i = 0; i < z.size(); ++i) {
    const std::size_t j = reversed(i, z.size());
    if (i < j) std::swap(z[i], z[j]);
  }
}

// Radix-2: bit-reversed input, natural output; the twiddle of butterfly j in
// a span of L is line j * M/L + 1.
void radix2_fft(Spectrum& z, const Pair& twiddles, bool inverse) {
  const std::size_t m = z.size();
  reorder_bit_reversed(z);
  for (std::size_t span = 2; span <= m; span *= 2) {
    for (std::size_t start = 0; start < m; start += span) {
      for (std::size_t j = 0; j < span / 2; ++j) {
        const Complex w = twiddle(twiddles, j * (m / span), inverse);
        const Complex a = z[start + j], b = w * z[start + j + span / 2];
        z[start + j] = a + b;
        z[start + j + span / 2] = a - b;
      }
    }
  }
}

// Radix-4: natural input, bit-reversed output, then put in natural order.
// Group g of every stage takes the triple of table entry g.
void radix4_fft(Spectrum& z, const Pair& twiddles, bool inverse) {
  const std::size_t m = z.size();
  const Complex quarter_turn = inverse ? Complex(0, 1) : Complex(0, -1);  // the twiddle of M/4
  for (std::size_t groups = 1, size = m; size >= 4; groups *= 4, size /= 4) {
    const std::size_t q = size / 4;
    for (std::size_t g = 0; g < groups; ++g) {
      const Complex w1 = twiddle(twiddles, 3 * g, inverse);      // angle r
      const Complex w3 = twiddle(twiddles, 3 * g + 1, inverse);  // angle 3r
      const Complex w2 = twiddle(twiddles, 3 * g + 2, inverse);  // angle 2r
      for (std::size_t j = g * size; j < g * size + q; ++j) {
        const Complex a0 = z[j], a1 = w1 * z[j + q], a2 = w2 * z[j + 2 * q], a3 = w3 * z[j + 3 * q];
        const Complex sum02 = a0 + a2, difference02 = a0 - a2;
        const Complex sum13 = a1 + a3, difference13 = quarter_turn * (a1 - a3);
        z[j] = sum02 + sum13;                        // output 0
        z[j + q] = sum02 - sum13;                    // output 2
        z[j + 2 * q] = difference02 + difference13;  // output 1
        z[j + 3 * q] = difference02 - difference13;  // output 3
      }
    }
  }
  reorder_bit_reversed(z);
}

void complex_fft(Radix radix, Spectrum& z, const Pair& twiddles, bool inverse) {
  if (radix == Radix::two) {
    radix2_fft(z, twiddles, inverse);
  } else {
    radix4_fft(z, twiddles, inverse);
  }
}

// Bins 0 .. N/2 of the real FFT of `signal`.
Spectrum real_fft(Radix radix, const std::vector<double>& signal, const Pair& twiddles, const Pair& half) {
  const std::size_t m = signal.size() / 2;
  Spectrum z(m);
  for (std::size_t n = 0; n < m; ++n) z[n] = {signal[2 * n], signal[2 * n + 1]};
  complex_fft(radix, z, twiddles, false);

  Spectrum x(m + 1);
  const double scale = half.cosines.at(0);  // 0.5 cos 0
  for (std::size_t k = 0; k < m / 2; ++k) {
    const Complex s = z[k] + std::conj(z[(m - k) % m]), d = z[k] - std::conj(z[(m - k) % m]);
    const Complex factor(half.sines.at(k), half.cosines.at(k));  // B + i A
    x[k] = scale * s - factor * d;
    x[m - k] = std::conj(scale * s + factor * d);
  }
  x[m / 2] = std::conj(z[m / 2]);
  return x;
}

// The N samples whose bins 0 .. N/2 are `x`.
std::vector<double> inverse_real_fft(Radix radix, const Spectrum& x, const Pair& twiddles, const Pair& conversion) {
  const std::size_t m = x.size() - 1;
  Spectrum z(m);
  const double scale = conversion.cosines.at(0);  // cos 0 / N
  for (std::size_t k = 0; k < m / 2; ++k) {
    const Complex s = x[k] + std::conj(x[m - k]), d = x[k] - std::conj(x[m - k]);
    const double c = conversion.cosines.at(k), sn = conversion.sines.at(k);
    z[k] = scale * s + Complex(-sn, c) * d;
    if (k > 0) z[m - k] = std::conj(scale * s + Complex(sn, -c) * d);
  }
  z[m / 2] = 2.0 * scale * std::conj(x[m / 2]);
  complex_fft(radix, z, twiddles, true);

  std::vector<double> signal(2 * m);
  for (std::size_t n = 0; n < m; ++n) {
    signal[2 * n] = z[n].real();
    signal[2 * n + 1] = z[n].imag();
  }
  return signal;
}

// Bins 0 .. N/2 by the definition, X[k] = sum of x[n] e^(-2 pi i nk/N), in
// long double.
std::vector<std::complex<long double>> direct_dft(const std::vector<double>& signal) {
  const std::size_t n_points = signal.size();
  std::vector<long double> cosines(n_points), sines(n_points);
  for (std::size_t j = 0; j < n_points; ++j) {
    const long double angle = 2 * std::numbers::pi_v<long double> * j / n_points;
    cosines[j] = std::cos(angle);
    sines[j] = std::sin(angle);
  }
  std::vector<std::complex<long double>> x(n_points / 2 + 1);
  for (std::size_t k = 0; k < x.size(); ++k) {
    long double re = 0, im = 0;
    for (std::size_t n = 0, j = 0; n < n_points; ++n, j = (j + k) % n_points) {
      re += signal[n] * cosines[j];
      im -= signal[n] * sines[j];
    }
    x[k] = {re, im};
  }
  return x;
}

struct Wave {
  char type;  // 's' or 'c'
  double amplitude;
  int bin;
};

// DC, a low sine, the middle bin N/4 (which the split forms without a
// coefficient), a high sine and the last bin N/2, with noise over them.
std::vector<Wave> waves_for(int points) {
  return {
      {'c', 0.125, 0}, {'s', 1.0, 3}, {'c', 0.5, points / 4}, {'s', 0.25, points / 2 - 5}, {'c', 0.375, points / 2}};
}
constexpr double kNoise = 0.01;

struct Case {
  Radix radix;
  int points;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.radix == Radix::two ? "radix 2, " : "radix 4, ") << c.points << " points";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.radix == Radix::two ? "Radix2_" : "Radix4_") + std::to_string(info.param.points);
}

class RealFft : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case c = GetParam();
    const std::vector<Wave> waves = waves_for(c.points);
    std::string replies = "signal\n" + std::to_string(c.points) + " " + std::to_string(waves.size() + 1) + "\n";
    for (const Wave& wave : waves) {
      const std::string amplitude = std::to_string(wave.amplitude), bin = std::to_string(wave.bin);
      replies += std::string(1, wave.type) + " " + amplitude + " " + bin + "\n";
    }
    replies += "r " + std::to_string(kNoise) + "\n";
    const ProgramRun run = run_program(kMonosig, replies, folder_.path());
    ASSERT_EQ(run.status, 0) << run.errors;
    signal_ = values_of(read_file(folder_ / "signal"));
    ASSERT_EQ(signal_.size(), static_cast<std::size_t>(c.points));

    const bool radix2 = c.radix == Radix::two;
    write_tables(radix2 ? kBintab : kQuadtab, c.points, forward_folder_, twiddles_, half_);
    write_tables(radix2 ? kBinrtab : kQuadrtab, c.points, inverse_folder_, inverse_twiddles_, conversion_);
    const std::size_t twiddle_lines = radix2 ? c.points / 4 : 3 * c.points / 8, coefficient_lines = c.points / 4;
    for (const Pair* pair : {&twiddles_, &inverse_twiddles_}) {
      ASSERT_EQ(pair->cosines.size(), twiddle_lines);
      ASSERT_EQ(pair->sines.size(), twiddle_lines);
    }
    for (const Pair* pair : {&half_, &conversion_}) {
      ASSERT_EQ(pair->cosines.size(), coefficient_lines);
      ASSERT_EQ(pair->sines.size(), coefficient_lines);
    }
  }

  TempFolder folder_, forward_folder_, inverse_folder_;
  std::vector<double> signal_;
  Pair twiddles_, half_, inverse_twiddles_, conversion_;
};

TEST_P(RealFft, SpectrumFromTheForwardTablesMatchesTheDirectDft) {
  const Spectrum x = real_fft(GetParam().radix, signal_, twiddles_, half_);
  const auto reference = direct_dft(signal_);
  long double largest = 0, error = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    largest = std::max(largest, std::abs(reference[k]));
    error = std::max(error, std::abs(std::complex<long double>(x[k]) - reference[k]));
  }
  const double relative = static_cast<double>(error / largest);
  RecordProperty("relative_error", std::to_string(relative));
  std::printf("forward error %.3g of the largest bin\n", relative);
  EXPECT_LE(relative, kBound);

  // Each wave shows at its bin as A N/2 (A N at bins 0 and N/2), a cosine
  // real and a sine negative imaginary; every other bin holds only noise.
  const double points = GetParam().points;
  std::vector<bool> requested(x.size());
  for (const Wave& wave : waves_for(GetParam().points)) {
    SCOPED_TRACE(wave.bin);
    const double size = wave.amplitude * (wave.bin == 0 || wave.bin == points / 2 ? points : points / 2);
    const Complex expected = wave.type == 'c' ? Complex(size, 0) : Complex(0, -size);
    EXPECT_LE(std::abs(x[wave.bin] - expected), 0.01 * size);
    requested[wave.bin] = true;
  }
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (!requested[k]) {
      EXPECT_LE(std::abs(x[k]), 0.01 * static_cast<double>(largest)) << "bin " << k;
    }
  }
}

TEST_P(RealFft, InverseTablesBringTheSpectrumBackToTheSignal) {
  Spectrum x;
  for (const auto& bin : direct_dft(signal_)) x.push_back(Complex(bin));
  const std::vector<double> restored = inverse_real_fft(GetParam().radix, x, inverse_twiddles_, conversion_);
  double largest = 0, error = 0;
  for (std::size_t n = 0; n < signal_.size(); ++n) {
    largest = std::max(largest, std::abs(signal_[n]));
    error = std::max(error, std::abs(restored[n] - signal_[n]));
  }
  const double relative = error / largest;
  RecordProperty("relative_error", std::to_string(relative));
  std::printf("inverse error %.3g of the largest sample\n", relative);
  EXPECT_LE(relative, kBound);
}

// QUADTAB and QUADRTAB take only 128, 512, 2048 and 8192 points, and MONOSIG
// writes at most 4096; BINTAB and BINRTAB also run for lengths that are not
// powers of four.
INSTANTIATE_TEST_SUITE_P(Tables, RealFft,
                         ::testing::Values(Case{Radix::two, 128}, Case{Radix::two, 256}, Case{Radix::two, 1024},
                                           Case{Radix::two, 4096}, Case{Radix::four, 128}, Case{Radix::four, 512},
                                           Case{Radix::four, 2048}),
                         case_name);

}  // namespace
}  // namespace ophryx::testing
